/*
 * Tests the album store. insert_album_with_import_job adds an album together with its pending
 * import job, and fail_album_import marks both as failed. list_albums, get_album,
 * delete_albums_with_previews and user_album_ids act only on the given owner's albums. A cover
 * comes from the album's lowest-id photo. list_albums, which gets the previews folder, prefers a
 * view preview file for that photo, while get_album returns the stored path. Deletion removes an
 * album's photos, jobs and preview folder, and a failed delete keeps everything.
 */
#include "library/album_store.h"

#include <gtest/gtest.h>

#include <fstream>

#include "db/catalogue_fixture.h"
#include "library/album_commands.h"
#include "support/temp_dir.h"
#include "thumbnails/preview_cache.h"

namespace lumvane::library {
namespace {

namespace fs = std::filesystem;

class AlbumStoreTest : public ::testing::Test {
 protected:
  // The fields are the owner, the name, a root under /photos, the type, include_subfolders true
  // and generate_previews false, as the stored row below confirms.
  NewAlbum new_album(const std::string& name) { return {owner_, name, "/photos/" + name, "weddings", true, false}; }

  std::string count(const std::string& table) { return cat_.value("SELECT COUNT(*) FROM " + table); }

  fs::path write_view_preview(std::int64_t album, const std::string& file_path) {
    // preview_view_path gives where this album's view preview for the file lives. Its parent
    // folder is created so the write succeeds.
    const fs::path view = thumbnails::preview_view_path(previews_, album, file_path);
    fs::create_directories(view.parent_path());
    std::ofstream(view) << "jpeg";
    return view;
  }

  testing::TempDir dir_;
  const fs::path previews_ = dir_ / "previews";
  db::testing_fixture::Catalogue cat_;
  const std::int64_t owner_ = cat_.add_user();
  const std::int64_t stranger_ = cat_.add_user();
};

TEST_F(AlbumStoreTest, AnAlbumIsBornImportingWithAPendingImportJob) {
  auto created = insert_album_with_import_job(cat_.db(), new_album("Wedding"));
  ASSERT_TRUE(created) << created.error().text();
  // to_json of the creation result holds only the album and job ids.
  EXPECT_EQ(to_json(*created).dump(), R"({"albumId":)" + std::to_string(created->album_id) + R"(,"jobId":)" +
                                          std::to_string(created->job_id) + "}");
  EXPECT_EQ(cat_.rows("SELECT user_id, name, root_path, photography_type, include_subfolders, generate_previews, "
                      "status, created_at = updated_at FROM albums"),
            std::vector<std::string>{std::to_string(owner_) + "|Wedding|/photos/Wedding|weddings|1|0|importing|1|"});
  EXPECT_EQ(cat_.rows("SELECT album_id, job_type, status, total, processed, valid_count, invalid_count, "
                      "error_message, phase FROM jobs"),
            std::vector<std::string>{std::to_string(created->album_id) + "|import|pending|0|0|0|0|NULL|NULL|"});
}

TEST_F(AlbumStoreTest, AFailedJobInsertLeavesNoAlbumBehind) {
  // A temporary trigger aborts any job insert, so creation fails after the album row would have
  // been written.
  cat_.exec("CREATE TEMP TRIGGER refuse_jobs BEFORE INSERT ON jobs BEGIN SELECT RAISE(ABORT, 'jobs refused'); END");
  auto created = insert_album_with_import_job(cat_.db(), new_album("Wedding"));
  ASSERT_FALSE(created);
  EXPECT_EQ(created.error().text(), "sqlite: jobs refused");
  // No album row survives the failed job insert.
  EXPECT_EQ(count("albums"), "0");
}

TEST_F(AlbumStoreTest, AnImportThatNeverStartedFailsItsJobAndAlbum) {
  auto created = insert_album_with_import_job(cat_.db(), new_album("Wedding"));
  ASSERT_TRUE(created);
  ASSERT_TRUE(fail_album_import(cat_.db(), created->album_id, created->job_id, "spawn import pipeline: no threads"));
  EXPECT_EQ(cat_.value("SELECT status FROM albums"), "error");
  EXPECT_EQ(cat_.rows("SELECT status, error_message FROM jobs"),
            std::vector<std::string>{"failed|spawn import pipeline: no threads|"});
}

TEST_F(AlbumStoreTest, CoversFollowTheLowestIdPhotoAndOnlyTheListPrefersAViewPreview) {
  const auto empty = cat_.add_album(owner_);
  const auto with_thumb = cat_.add_album(owner_);
  const auto with_view = cat_.add_album(owner_);
  cat_.add_photo(with_thumb, "/a/first.jpg", "invalid");
  // Only first.jpg exists at this point, so it alone gets a stored preview_path.
  cat_.exec("UPDATE photos SET preview_path = '/thumbs/first.jpg'");
  cat_.add_photo(with_thumb, "/a/second.jpg");
  // Invalid and pending photos still count toward photoCount and can supply the cover.
  cat_.add_photo(with_view, "/b/first.jpg", "pending");
  const fs::path view = write_view_preview(with_view, "/b/first.jpg");
  write_view_preview(with_thumb, "/a/second.jpg");  // not the first photo: ignored

  struct Case {
    std::int64_t album;
    std::int64_t photo_count;
    nlohmann::ordered_json got_cover;   // get_album
    nlohmann::ordered_json list_cover;  // list_albums
  };
  // The empty album has a null cover. With a stored preview_path, both calls return that path.
  // Without one, get_album returns the photo's file path while list_albums returns the view
  // preview file.
  const Case cases[] = {{empty, 0, nullptr, nullptr},
                        {with_thumb, 2, "/thumbs/first.jpg", "/thumbs/first.jpg"},
                        {with_view, 1, "/b/first.jpg", view.string()}};
  // Listed once, and each case finds its album by id because the list is ordered by creation time.
  auto listed = list_albums(cat_.db(), previews_, owner_);
  ASSERT_TRUE(listed) << listed.message();
  ASSERT_EQ(listed->size(), 3u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.album);
    auto got = get_album(cat_.db(), owner_, c.album);
    ASSERT_TRUE(got) << got.message();
    EXPECT_EQ(to_json(*got)["photoCount"], c.photo_count);
    EXPECT_EQ(to_json(*got)["coverPath"], c.got_cover);
    auto in_list = std::find_if(listed->begin(), listed->end(), [&](const AlbumDto& a) { return a.id == c.album; });
    ASSERT_NE(in_list, listed->end());
    EXPECT_EQ(to_json(*in_list)["coverPath"], c.list_cover);
  }
}

TEST_F(AlbumStoreTest, AlbumsListNewestFirstAndOnlyTheOwnersAreReachable) {
  const auto old_album = cat_.add_album(owner_);
  const auto new_album = cat_.add_album(owner_);
  const auto foreign = cat_.add_album(stranger_);
  // Backdating created_at makes old_album older than the other two, whose timestamps are their
  // insert times.
  cat_.exec("UPDATE albums SET created_at = '2020-01-01 00:00:00' WHERE id = " + std::to_string(old_album));
  auto listed = list_albums(cat_.db(), previews_, owner_);
  ASSERT_TRUE(listed) << listed.message();
  ASSERT_EQ(listed->size(), 2u);
  EXPECT_EQ((*listed)[0].id, new_album);
  EXPECT_EQ((*listed)[1].id, old_album);
  // The key order itself is part of the expected output, so the keys are compared as a sequence.
  const auto json = to_json(*listed)[1];
  std::vector<std::string> keys;
  for (const auto& [key, value] : json.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "name", "rootPath", "photographyType", "includeSubfolders",
                                            "generatePreviews", "status", "photoCount", "createdAt", "updatedAt",
                                            "coverPath"}));
  // createdAt is the stored text, unchanged.
  EXPECT_EQ(json["createdAt"], "2020-01-01 00:00:00");

  // A user with no albums gets an empty array, not an error.
  auto none = list_albums(cat_.db(), previews_, cat_.add_user());
  ASSERT_TRUE(none);
  EXPECT_EQ(to_json(*none).dump(), "[]");
  for (std::int64_t missing : {foreign, foreign + 10}) {
    auto got = get_album(cat_.db(), owner_, missing);
    ASSERT_FALSE(got);
    // Another owner's album and an id that does not exist fail with the same message.
    EXPECT_EQ(got.message(), "sqlite: Query returned no rows");
  }
}

class AlbumDeletionTest : public AlbumStoreTest {
 protected:
  Result<std::vector<std::int64_t>> delete_albums(std::vector<std::int64_t> ids) {
    return delete_albums_with_previews(cat_.db(), {thumbnails_, loupe_, previews_}, owner_, ids);
  }
  thumbnails::ThumbnailWorkers thumbnails_;
  thumbnails::LoupeWorkers loupe_;
};

TEST_F(AlbumDeletionTest, OnlyTheOwnersAlbumsGoWithEverythingTheyHoldAndTheirPreviewFolders) {
  const auto mine = cat_.add_album(owner_);
  const auto foreign = cat_.add_album(stranger_);
  for (auto album : {mine, foreign}) {
    cat_.add_photo(album, "/p/" + std::to_string(album) + ".jpg");
    cat_.insert("INSERT INTO jobs (album_id, job_type, status) VALUES (?1, 'import', 'running')", {album});
    write_view_preview(album, "/p/x.jpg");
  }
  // The foreign id and the nonexistent id are left out without error, so only mine is reported as
  // deleted.
  auto deleted = delete_albums({foreign, mine, mine + 100});
  ASSERT_TRUE(deleted) << deleted.message();
  EXPECT_EQ(*deleted, std::vector<std::int64_t>{mine});
  EXPECT_EQ(cat_.rows("SELECT id FROM albums"), std::vector<std::string>{std::to_string(foreign) + "|"});
  EXPECT_EQ(count("photos"), "1");
  EXPECT_EQ(count("jobs"), "1");
  EXPECT_FALSE(fs::exists(thumbnails::album_preview_dir(previews_, mine)));
  // The foreign album keeps its preview folder.
  EXPECT_TRUE(fs::exists(thumbnails::album_preview_dir(previews_, foreign)));
}

TEST_F(AlbumDeletionTest, AFailedDeleteKeepsEveryAlbumAndFolder) {
  const auto first = cat_.add_album(owner_);
  const auto second = cat_.add_album(owner_);
  write_view_preview(first, "/p/x.jpg");
  // The trigger blocks only the second album. Since both albums survive, the first album's
  // deletion was undone too.
  cat_.exec("CREATE TEMP TRIGGER keep_second BEFORE DELETE ON albums WHEN old.id = " + std::to_string(second) +
            " BEGIN SELECT RAISE(ABORT, 'album locked'); END");
  auto deleted = delete_albums({first, second});
  ASSERT_FALSE(deleted);
  EXPECT_EQ(deleted.message(), "sqlite: album locked");
  EXPECT_EQ(count("albums"), "2");
  // The first album's preview folder also survives the failed call.
  EXPECT_TRUE(fs::exists(thumbnails::album_preview_dir(previews_, first)));
}

TEST_F(AlbumDeletionTest, UserAlbumIdsKeepsTheOwnersOnceEachInTheOrderGiven) {
  const auto a = cat_.add_album(owner_);
  const auto b = cat_.add_album(owner_);
  const auto foreign = cat_.add_album(stranger_);
  // The input mixes a duplicate of b, a foreign id and an id with no album.
  const std::vector<std::int64_t> ids{b, foreign, a, b, 999};
  auto owned = user_album_ids(cat_.db(), owner_, ids);
  ASSERT_TRUE(owned) << owned.error().text();
  // Duplicates collapse to their first occurrence, and foreign or missing ids drop out, while
  // input order is kept.
  EXPECT_EQ(*owned, (std::vector<std::int64_t>{b, a}));
}

}  // namespace
}  // namespace lumvane::library
