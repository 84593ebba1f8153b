/*
 * Tests list_photos, which returns the photos of a user's album as JSON array text. Each photo is
 * joined with its metadata, quality flags and face rows, plus any view preview found on disk. The
 * fixture's list helper parses the answer or turns a failure into a JSON string, so one comparison
 * covers both outcomes. The tests pin the exact key order and number forms, the replacement of
 * invalid UTF-8, paging and status filtering, ownership, and failure of the whole list on a value
 * of the wrong type. A last test covers read_list_photos_request, which builds the request from
 * JSON.
 */
#include "library/photo_listing.h"

#include <gtest/gtest.h>

#include <fstream>

#include "base/json_reader.h"
#include "db/catalogue_fixture.h"
#include "support/temp_dir.h"
#include "thumbnails/preview_cache.h"

namespace lumvane::library {
namespace {

namespace fs = std::filesystem;

class PhotoListingTest : public ::testing::Test {
 protected:
  // The answer parsed back; a failure's text as a JSON string.
  nlohmann::json list(ListPhotosRequest request, std::int64_t user = 0) {
    // A user of 0 means the fixture's owner. Any other id is passed through, which lets tests ask
    // as a stranger.
    auto text = list_photos(cat_.db(), previews_, user ? user : owner_, request);
    if (!text) return text.message();
    return nlohmann::json::parse(*text);
  }

  void write_view_preview(const std::string& file_path) {
    // The preview path is derived from the previews root, the album and the file path. Any file at
    // that path is enough for the listing to report it as cropViewPath.
    const fs::path view = thumbnails::preview_view_path(previews_, album_, file_path);
    fs::create_directories(view.parent_path());
    std::ofstream(view) << "jpeg";
  }

  testing::TempDir dir_;
  const fs::path previews_ = dir_ / "previews";
  db::testing_fixture::Catalogue cat_;
  const std::int64_t owner_ = cat_.add_user();
  const std::int64_t album_ = cat_.add_album(owner_);
};

TEST_F(PhotoListingTest, APhotoCarriesItsMetadataFlagsAndViewPreviewInKeyOrder) {
  const auto full = cat_.add_photo(album_, "/shoot/a.cr2");
  // These columns are set directly so that each appears verbatim in the listing.
  cat_.exec("UPDATE photos SET file_size = 2048, format = 'cr2', preview_path = '/p/a.jpg', "
            "indexed_at = '2024-01-02 03:04:05', composition = 'duo' WHERE id = " + std::to_string(full));
  cat_.insert(
      "INSERT INTO photo_metadata (photo_id, capture_time, camera_make, camera_model, camera_serial, lens, "
      "lens_serial, photographer, orientation, width, height, iso, aperture, shutter_speed, focal_length) "
      "VALUES (?1, '2024-01-02 03:04:05', 'Canon', 'R5', 'S1', 'RF50', 'L1', 'Ann', 6, 8192, 5464, 400, 4, "
      "'1/250', 50.5)",
      {full});
  // One quality flag is enough for hasWarning, and a photo_faces row for the photo makes hasFaces
  // true.
  cat_.insert("INSERT INTO photo_quality (photo_id, is_white) VALUES (?1, 1)", {full});
  cat_.insert("INSERT INTO photo_faces (photo_id, album_id, face_idx, bbox_json) VALUES (?1, ?2, 0, '[]')",
              {full, album_});
  write_view_preview("/shoot/a.cr2");
  // Added second, so with ids ascending it is listed after full.
  const auto bare = cat_.add_photo(album_, "/shoot/b.jpg", "pending");

  // The request fields are album, limit, offset and status; the empty ones take their defaults.
  auto text = list_photos(cat_.db(), previews_, owner_, {album_, {}, {}, {}});
  ASSERT_TRUE(text) << text.message();
  const std::string view = thumbnails::preview_view_path(previews_, album_, "/shoot/a.cr2").string();
  const std::string first =
            R"({"id":)" + std::to_string(full) + R"(,"albumId":)" + std::to_string(album_) +
                R"(,"filePath":"/shoot/a.cr2","fileName":"/shoot/a.cr2","fileSize":2048,"format":"cr2",)"
                R"("status":"indexed","previewPath":"/p/a.jpg","cropViewPath":")" + view +
                R"(","indexedAt":"2024-01-02 03:04:05","captureTime":"2024-01-02 03:04:05","cameraMake":"Canon",)"
                R"("cameraModel":"R5","cameraSerial":"S1","lens":"RF50","lensSerial":"L1","photographer":"Ann",)"
                R"("orientation":6,"width":8192,"height":5464,"iso":400,"aperture":4.0,"shutterSpeed":"1/250",)"
                R"("focalLength":50.5,"hasWarning":true,"hasFaces":true,"composition":"duo"})";
  // Without metadata, quality row or view preview: nulls, false flags, and no
  // cropViewPath key at all.
  const std::string second =
            R"({"id":)" + std::to_string(bare) + R"(,"albumId":)" + std::to_string(album_) +
                R"(,"filePath":"/shoot/b.jpg","fileName":"/shoot/b.jpg","fileSize":0,"format":null,)"
                R"("status":"pending","previewPath":null,"indexedAt":null,"captureTime":null,"cameraMake":null,)"
                R"("cameraModel":null,"cameraSerial":null,"lens":null,"lensSerial":null,"photographer":null,)"
                R"("orientation":null,"width":null,"height":null,"iso":null,"aperture":null,"shutterSpeed":null,)"
                R"("focalLength":null,"hasWarning":false,"hasFaces":false,"composition":null})";
  // Compared as raw text, so key order, aperture written as 4.0, and the absent cropViewPath key
  // all matter.
  EXPECT_EQ(*text, "[" + first + "," + second + "]");
}

TEST_F(PhotoListingTest, TheTextIsWhatTheJsonLibraryWritesAndBadBytesAreReplaced) {
  const auto odd = cat_.add_photo(album_, "/shoot/\"quoted\"\\back\tslash\x01\x7f \xC3\xA9t\xC3\xA9 \xF0\x9F\x93\xB7.jpg");
  struct Numbers {
    const char* aperture;
    const char* focal;
  };
  const Numbers numbers[] = {{"2.8", "50"}, {"0.00001", "1e15"}, {"0", "-3.25"}, {"1.4142135623730951", "9.99e14"}};
  std::int64_t n = 0;
  for (const Numbers& v : numbers) {
    // The first pair reuses the odd-path photo, so the listing holds exactly four photos, one per
    // number pair.
    const auto id = ++n == 1 ? odd : cat_.add_photo(album_, "/shoot/n" + std::to_string(n));
    cat_.insert(std::string("INSERT INTO photo_metadata (photo_id, aperture, focal_length) VALUES (?1, ") + v.aperture +
                    ", " + v.focal + ")",
                {id});
  }
  auto text = list_photos(cat_.db(), previews_, owner_, {album_, {}, {}, {}});
  ASSERT_TRUE(text) << text.message();
  // The library writes back exactly the text it reads, so every escape and
  // every number is in its own form; the values are the catalogue's.
  const auto parsed = nlohmann::ordered_json::parse(*text);
  // Parsing with ordered_json and dumping again must reproduce the text. This shows the output
  // uses the library's own escapes, number forms and key order.
  EXPECT_EQ(*text, parsed.dump());
  ASSERT_EQ(parsed.size(), std::size(numbers));
  EXPECT_EQ(parsed[0]["filePath"], "/shoot/\"quoted\"\\back\tslash\x01\x7f \xC3\xA9t\xC3\xA9 \xF0\x9F\x93\xB7.jpg");
  for (std::size_t i = 0; i < std::size(numbers); ++i) {
    SCOPED_TRACE(numbers[i].aperture);
    EXPECT_EQ(parsed[i]["aperture"].get<double>(), std::stod(numbers[i].aperture));
    EXPECT_EQ(parsed[i]["focalLength"].get<double>(), std::stod(numbers[i].focal));
  }

  // This path contains two bytes that are not valid UTF-8. Each one is replaced with U+FFFD in the
  // JSON.
  const auto broken = cat_.add_photo(album_, "/shoot/bad\xFF\xC3.jpg");
  // Limit 1 with offset 4 skips the four earlier photos, so the only photo listed is broken.
  text = list_photos(cat_.db(), previews_, owner_, {album_, 1, 4, {}});
  ASSERT_TRUE(text) << text.message();
  EXPECT_EQ(nlohmann::json::parse(*text)[0]["id"], broken);
  EXPECT_EQ(nlohmann::json::parse(*text)[0]["filePath"], "/shoot/bad\uFFFD\uFFFD.jpg");
}

TEST_F(PhotoListingTest, EachQualityFlagAloneRaisesTheWarning) {
  // Each photo gets a quality row with one flag set to 1 and the rest left at their defaults.
  for (const char* flag : {"is_corrupted", "is_blurry", "is_extreme_exposure", "is_black", "is_white"}) {
    const auto id = cat_.add_photo(album_, std::string("/shoot/") + flag);
    cat_.insert(std::string("INSERT INTO photo_quality (photo_id, ") + flag + ") VALUES (?1, 1)", {id});
  }
  const auto clean = cat_.add_photo(album_, "/shoot/clean");
  // A quality row with only a sharpness score sets no flag, so it must not raise the warning.
  cat_.insert("INSERT INTO photo_quality (photo_id, sharpness_score) VALUES (?1, 0.9)", {clean});
  const auto photos = list({album_, {}, {}, {}});
  ASSERT_EQ(photos.size(), 6u) << photos.dump();
  for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(photos[i]["hasWarning"], true) << photos[i]["filePath"];
  EXPECT_EQ(photos[5]["hasWarning"], false);
}

TEST_F(PhotoListingTest, PagingAndStatusFilterFollowTheRequest) {
  // Seeds 600 photos in one statement. Each i divisible by 3 is invalid, giving 200 invalid and
  // 400 indexed photos.
  cat_.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 600) "
            "INSERT INTO photos (album_id, file_path, file_name, status) "
            "SELECT " + std::to_string(album_) + ", '/shoot/' || i, 'f' || i, "
            "CASE WHEN i % 3 = 0 THEN 'invalid' ELSE 'indexed' END FROM n");
  // Each case's want_first_offset is added to this id to get the expected first photo.
  const std::int64_t first = std::stoll(cat_.value("SELECT MIN(id) FROM photos"));
  struct Case {
    const char* name;
    ListPhotosRequest request;
    std::size_t want_count;
    std::int64_t want_first_offset;  // of the first photo listed, from the album's first
  };
  // An absent limit lists 500, and 0 or a negative limit becomes 1. 250000 is capped at 100000, so
  // all 600 come back. Offset 595 with limit 10 leaves 5 photos, and a negative offset is read as
  // 0. Status invalid matches i = 3, 6, and so on: 200 photos, the first at offset 2. An empty
  // status matches none.
  const Case cases[] = {
      {"no limit lists 500", {album_, {}, {}, {}}, 500, 0},
      {"limit 0 lists one", {album_, 0, {}, {}}, 1, 0},
      {"negative limit lists one", {album_, -7, {}, {}}, 1, 0},
      {"limit above the cap", {album_, 250000, {}, {}}, 600, 0},
      {"offset", {album_, 10, 595, {}}, 5, 595},
      {"negative offset counts as 0", {album_, 2, -3, {}}, 2, 0},
      {"status kept exactly", {album_, 1000, {}, std::string("invalid")}, 200, 2},
      {"empty status", {album_, 1000, {}, std::string()}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto photos = list(c.request);
    ASSERT_TRUE(photos.is_array()) << photos.dump();
    ASSERT_EQ(photos.size(), c.want_count);
    if (!photos.empty()) {
      EXPECT_EQ(photos[0]["id"], first + c.want_first_offset);
    }
    // Every page must come back in ascending id order.
    for (std::size_t i = 1; i < photos.size(); ++i) EXPECT_LT(photos[i - 1]["id"], photos[i]["id"]);
  }
  // The cap is checked directly, since 600 photos cannot reach it.
  EXPECT_EQ(normalised_photo_limit(250000), 100000);
  EXPECT_EQ(normalised_photo_limit(100000), 100000);
}

TEST_F(PhotoListingTest, AnotherUsersOrAMissingAlbumListsEmpty) {
  cat_.add_photo(album_, "/shoot/a.jpg");
  const std::int64_t stranger = cat_.add_user();
  for (const auto& [user, album] : {std::pair{stranger, album_}, std::pair{owner_, album_ + 9}}) {
    // Both cases give an empty array rather than an error.
    EXPECT_EQ(list({album, {}, {}, {}}, user), nlohmann::json::array());
  }
}

TEST_F(PhotoListingTest, AValueOfTheWrongStorageClassFailsTheWholeList) {
  cat_.add_photo(album_, "/shoot/a.jpg");
  const auto bad = cat_.add_photo(album_, "/shoot/b.jpg");
  cat_.insert("INSERT INTO photo_metadata (photo_id, iso) VALUES (?1, 'fast')", {bad});
  // One text value in the integer iso column fails the entire listing instead of dropping that
  // photo. The message names the column's index and name.
  EXPECT_EQ(list({album_, {}, {}, {}}), "sqlite: Invalid column type Text at index 19 (iso), expected Integer or Null");
}

TEST(ListPhotosRequestReader, ReadsObjectsAndArraysWithNullAsAbsent) {
  using nlohmann::json;
  // Null fields count as absent and unknown keys such as extra are ignored. The array form is
  // positional: album, limit, offset, status.
  const json forms[] = {json::parse(R"({"albumId":3,"limit":null,"offset":null,"status":null,"extra":1})"),
                        json::parse(R"({"albumId":3})"), json::parse(R"([3,null,null,null])")};
  for (const json& form : forms) {
    SCOPED_TRACE(form.dump());
    auto request = read_list_photos_request(form);
    EXPECT_EQ(request.album_id, 3);
    EXPECT_FALSE(request.limit || request.offset || request.status);
  }
  auto full = read_list_photos_request(json::parse(R"([3,20,40,"indexed"])"));
  EXPECT_EQ(full.limit, 20);
  EXPECT_EQ(full.offset, 40);
  EXPECT_EQ(full.status, "indexed");
  // The array form needs all four positions even when they are null, so three entries throw.
  EXPECT_THROW(read_list_photos_request(json::parse(R"([3,null,null])")), base::JsonReadError);
  try {
    read_list_photos_request(json("x"));
    FAIL();
  } catch (const base::JsonReadError& e) {
    // The message quotes the JSON value given and names the expected request type.
    EXPECT_EQ(std::string(e.what()), "invalid type: string \"x\", expected struct ListPhotosRequest");
  }
}

}  // namespace
}  // namespace lumvane::library
