/*
 * Exercises backfill_album_photo_metadata, which reads the EXIF of each photo file in a user's
 * album and writes the values into photo_metadata. The fixture creates a catalogue with one owner
 * and album, plus a temporary directory for JPEGs written with camera tags. Results are checked
 * through the returned counts, their JSON form, and the stored rows read back as pipe-joined text.
 */
#include "library/metadata_backfill.h"

#include <gtest/gtest.h>

#include "db/catalogue_fixture.h"
#include "library/exif_fixture.h"
#include "support/temp_dir.h"

namespace lumvane::library {
namespace {

class MetadataBackfillTest : public ::testing::Test {
 protected:
  std::string metadata_row(std::int64_t photo_id) {
    const auto rows = cat_.rows(
        "SELECT capture_time, camera_make, camera_model, lens, iso, aperture, shutter_speed, orientation, width "
        "FROM photo_metadata WHERE photo_id = " +
        std::to_string(photo_id));
    return rows.empty() ? "<none>" : rows.front();
  }

  // Writes a JPEG carrying the fixture's full camera tag set into the temp directory and returns
  // its path, ready for add_photo.
  std::string camera_jpeg(const std::string& name) {
    const auto path = dir_ / name;
    testing::write_jpeg_with_exif(path, testing::set_camera_tags);
    return path.string();
  }

  testing::TempDir dir_;
  db::testing_fixture::Catalogue cat_;
  const std::int64_t owner_ = cat_.add_user();
  const std::int64_t album_ = cat_.add_album(owner_);
};

TEST_F(MetadataBackfillTest, FillsMissingValuesAndKeepsStoredOnesTheFileLacks) {
  const auto photo = cat_.add_photo(album_, camera_jpeg("a.jpg"));
  // This row already holds a make, a lens and an iso. The expectations below show the file's
  // values replace all three.
  cat_.insert("INSERT INTO photo_metadata (photo_id, camera_make, lens, iso) VALUES (?1, 'Old', 'Stored lens', 50)",
              {photo});
  const auto fresh = cat_.add_photo(album_, camera_jpeg("b.jpg"));
  testing::write_jpeg_with_exif(dir_ / "bare.jpg", [](Exiv2::ExifData& exif) {
    testing::set_ascii(exif, "Exif.Image.Make", "Nikon");
  });
  const auto bare = cat_.add_photo(album_, (dir_ / "bare.jpg").string());
  // bare.jpg carries only a make tag. The stored lens must survive, make is filled, width comes
  // from the file itself, and the other columns stay NULL.
  cat_.insert("INSERT INTO photo_metadata (photo_id, lens) VALUES (?1, 'Kept 35mm')", {bare});

  auto r = backfill_album_photo_metadata(cat_.db(), owner_, album_);
  ASSERT_TRUE(r) << r.message();
  // All three photos gain at least one value, so all three count as updated.
  EXPECT_EQ(to_json(*r).dump(), R"({"updated":3,"scanned":3})");
  EXPECT_EQ(metadata_row(photo),
            R"(2024-03-05 07:08:09|"Canon"|"EOS R5"|"RF24-70mm F2.8 L IS USM"|400|2.8|1/250 s|6|8192|)");
  // fresh had no row before the run and ends with the same values as the photo whose row was
  // overwritten.
  EXPECT_EQ(metadata_row(fresh), metadata_row(photo));
  EXPECT_EQ(metadata_row(bare), R"(NULL|"Nikon"|NULL|Kept 35mm|NULL|NULL|NULL|NULL|64|)");
}

TEST_F(MetadataBackfillTest, CountsOnlyRowsWhoseValuesChanged) {
  const auto photo = cat_.add_photo(album_, camera_jpeg("a.jpg"));
  // No file is ever written at deleted.jpg. The photo is still scanned, but its row keeps the
  // stored lens and does not count as updated.
  const auto gone = cat_.add_photo(album_, (dir_ / "deleted.jpg").string());
  cat_.insert("INSERT INTO photo_metadata (photo_id, lens) VALUES (?1, 'Stored lens')", {gone});
  // A photo added with status pending is left out of the scan, which is why scanned is 2 of the 3
  // photos.
  cat_.add_photo(album_, camera_jpeg("pending.jpg"), "pending");

  auto first = backfill_album_photo_metadata(cat_.db(), owner_, album_);
  ASSERT_TRUE(first) << first.message();
  EXPECT_EQ(first->updated, 1u);
  EXPECT_EQ(first->scanned, 2u);

  // A second run finds every value already in place, so nothing counts as updated although the
  // same two photos are scanned.
  auto again = backfill_album_photo_metadata(cat_.db(), owner_, album_);
  ASSERT_TRUE(again) << again.message();
  EXPECT_EQ(again->updated, 0u);
  EXPECT_EQ(again->scanned, 2u);
  EXPECT_EQ(metadata_row(gone), "NULL|NULL|NULL|Stored lens|NULL|NULL|NULL|NULL|NULL|");
  EXPECT_NE(metadata_row(photo), "<none>");
}

TEST_F(MetadataBackfillTest, AnotherUsersOrAnUnknownAlbumLooksEmpty) {
  const auto photo = cat_.add_photo(album_, camera_jpeg("a.jpg"));
  const std::int64_t stranger = cat_.add_user();
  // A stranger asking for album_ and the owner asking for a nonexistent album both succeed with
  // zero counts instead of failing.
  for (const auto& [user, album] : {std::pair{stranger, album_}, std::pair{owner_, album_ + 100}}) {
    auto r = backfill_album_photo_metadata(cat_.db(), user, album);
    ASSERT_TRUE(r) << r.message();
    EXPECT_EQ(to_json(*r).dump(), R"({"updated":0,"scanned":0})");
  }
  EXPECT_EQ(metadata_row(photo), "<none>");
}

TEST_F(MetadataBackfillTest, ACatalogueErrorFailsWithItsText) {
  cat_.add_photo(album_, camera_jpeg("a.jpg"));
  // Dropping the table makes the backfill's own SQL fail, and the sqlite message passes through
  // unchanged.
  cat_.exec("DROP TABLE photo_metadata");
  auto r = backfill_album_photo_metadata(cat_.db(), owner_, album_);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.message(), "sqlite: no such table: photo_metadata");
}

}  // namespace
}  // namespace lumvane::library
