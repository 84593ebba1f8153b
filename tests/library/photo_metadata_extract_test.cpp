/*
 * Tests photo metadata extraction. fill_from_raw_metadata merges raw decoder fields into an EXIF
 * result, and extract_photo_metadata reads EXIF, raw files, embedded previews and image headers.
 * Helpers build a DNG whose embedded JPEG carries tags the DNG itself lacks, so each source's
 * contribution can be seen. EXIF strings come back wrapped in double quotes while raw decoder
 * strings do not, which shows which source supplied a field. Whether the raw decoder runs depends
 * on the file extension or the stored format.
 */
#include "library/photo_metadata_extract.h"

#include <gtest/gtest.h>

#include "library/exif_fixture.h"
#include "support/files.h"
#include "support/image_fixtures.h"
#include "support/temp_dir.h"
#include "thumbnails/fast_preview.h"
#include "thumbnails/raw_decode.h"

namespace lumvane::library {
namespace {

using testing::set_ascii;

// The JPEG a camera embeds in its raw file, with the tags raw decoders often
// lack. Its EXIF segment comes first, as in camera previews: LibRaw hands out
// such a JPEG unchanged (it puts its own EXIF segment before any other).
std::string embedded_preview(const testing::TempDir& dir) {
  const auto path = dir / "embedded.jpg";
  testing::write_jpeg_with_exif(path, [](Exiv2::ExifData& exif) {
    set_ascii(exif, "Exif.Photo.LensModel", "Embedded 50mm");
    set_ascii(exif, "Exif.Photo.BodySerialNumber", "B-7");
    set_ascii(exif, "Exif.Image.Make", "Preview maker");
  });
  // The file is read back so its segments can be edited in memory.
  std::string jpeg = testing::read_file(path);
  if (static_cast<std::uint8_t>(jpeg[3]) == 0xE0) {  // drop the JFIF segment
    // Bytes 4 and 5 hold the big-endian segment length, which counts the two length bytes but not
    // the marker. Erasing 2 + length from offset 2 removes marker and segment together; for
    // example, length 16 drops 18 bytes right after the start marker.
    const std::size_t length = (static_cast<std::uint8_t>(jpeg[4]) << 8) | static_cast<std::uint8_t>(jpeg[5]);
    jpeg.erase(2, 2 + length);
  }
  return jpeg;
}

// Writes a small DNG with a fixed make and model, the given orientation and the embedded preview,
// and returns its path.
std::filesystem::path write_test_dng(const testing::TempDir& dir, const std::string& name, std::uint16_t orientation) {
  testing::DngOptions o;
  o.make = "Lumvane";
  o.model = "Test Body";
  o.orientation = orientation;
  o.preview_jpeg = embedded_preview(dir);
  const auto path = dir / name;
  testing::write_dng(path, o);
  return path;
}

TEST(PhotoMetadataExtract, RawDecoderFillsOnlyWhatExifLacks) {
  thumbnails::RawMetadataFields raw;
  raw.make = "RawMake";
  raw.model = "RawModel";
  raw.lens = "Raw lens";
  raw.lens_serial = "RLS";
  raw.body_serial = "RBS";
  raw.artist = "Raw artist";
  raw.width = 6000;
  raw.height = 4000;
  raw.iso = 800;
  raw.aperture = 4.0;
  raw.focal_length = 85.0;
  raw.shutter = 1.0 / 250;
  raw.flip = 6;

  PhotoMetadata from_exif;
  from_exif.camera_make = R"("Canon")";
  from_exif.iso = 100;
  from_exif.orientation = 3;
  from_exif.shutter_speed = "1/60 s";
  // Only fields still empty take raw values, so the make, iso, orientation and shutter already set
  // from EXIF stay.
  fill_from_raw_metadata(raw, from_exif);
  EXPECT_EQ(from_exif.camera_make, R"("Canon")");
  EXPECT_EQ(from_exif.iso, 100);
  EXPECT_EQ(from_exif.orientation, 3);
  EXPECT_EQ(from_exif.shutter_speed, "1/60 s");
  EXPECT_EQ(from_exif.camera_model, "RawModel");
  EXPECT_EQ(from_exif.lens, "Raw lens");
  EXPECT_EQ(from_exif.lens_serial, "RLS");
  EXPECT_EQ(from_exif.body_serial, "RBS");
  EXPECT_EQ(from_exif.artist, "Raw artist");
  EXPECT_EQ(from_exif.width, 6000);
  EXPECT_EQ(from_exif.height, 4000);
  EXPECT_EQ(from_exif.aperture, 4.0);
  EXPECT_EQ(from_exif.focal_length, 85.0);
  // Nothing supplies a capture time, so it stays empty.
  EXPECT_EQ(from_exif.capture_time, std::nullopt);

  struct Case {
    std::int32_t flip;
    float shutter;
    std::int64_t orientation;
    const char* shutter_text;
  };
  // flip maps to orientation as 6 to 6, 5 to 8, 0 to 1 and 3 to 3. A shutter below one second is
  // written as 1/N and longer ones as decimal text, both without the " s" suffix that EXIF text
  // carries.
  const Case cases[] = {{6, 1.0f / 250, 6, "1/250"}, {5, 0.8f, 8, "0.8000"}, {0, 2.0f, 1, "2.000"},
                        {3, 30.0f, 3, "30.000"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flip);
    thumbnails::RawMetadataFields r;
    r.flip = c.flip;
    r.shutter = c.shutter;
    PhotoMetadata m;
    fill_from_raw_metadata(r, m);
    EXPECT_EQ(m.orientation, c.orientation);
    EXPECT_EQ(m.shutter_speed, c.shutter_text);
  }
}

TEST(PhotoMetadataExtract, ADngTakesExifFirstThenTheEmbeddedJpegsTags) {
  testing::TempDir dir;
  const auto path = write_test_dng(dir, "shot.dng", 6);
  const PhotoMetadataResult r = extract_photo_metadata(path, "", nullptr);
  // Make comes from the DNG's own EXIF rather than the embedded JPEG's, since EXIF is read first.
  // Lens and body serial, which the DNG lacks, come from the JPEG.
  EXPECT_EQ(r.metadata.camera_make, R"("Lumvane")");
  EXPECT_EQ(r.metadata.camera_model, R"("Test Body")");
  EXPECT_EQ(r.metadata.orientation, 6);
  EXPECT_EQ(r.metadata.width, 64);
  EXPECT_EQ(r.metadata.height, 48);
  EXPECT_EQ(r.metadata.lens, R"("Embedded 50mm")");
  EXPECT_EQ(r.metadata.body_serial, R"("B-7")");
  EXPECT_EQ(r.metadata.capture_time, std::nullopt);
  // Without a sink, no fast preview is written.
  EXPECT_EQ(r.fast_preview_path, std::nullopt);
}

TEST(PhotoMetadataExtract, ASinkReceivesTheRawFilesFastPreview) {
  testing::TempDir dir;
  const auto path = write_test_dng(dir, "shot.dng", 1);
  const thumbnails::PreviewSink sink{dir / "previews", 7, path};
  const PhotoMetadataResult r = extract_photo_metadata(path, "", &sink);
  ASSERT_TRUE(r.fast_preview_path);
  EXPECT_TRUE(std::filesystem::exists(*r.fast_preview_path));
  // The fast preview lands as a real file whose name ends in _fast.jpg.
  EXPECT_TRUE(r.fast_preview_path->string().ends_with("_fast.jpg"));
}

TEST(PhotoMetadataExtract, TheStoredFormatStandsInForAMissingExtension) {
  testing::TempDir dir;
  const auto dng = write_test_dng(dir, "shot.dng", 1);
  const auto bare = dir / "shot";
  std::filesystem::copy_file(dng, bare);
  // EXIF already knows make, model and size: only a raw type opens the
  // decoder, whose embedded JPEG brings the lens.
  EXPECT_EQ(extract_photo_metadata(bare, " NEF ", nullptr).metadata.lens, R"("Embedded 50mm")");
  EXPECT_EQ(extract_photo_metadata(bare, "", nullptr).metadata.lens, std::nullopt);
  EXPECT_EQ(extract_photo_metadata(bare, "jpg", nullptr).metadata.lens, std::nullopt);
}

TEST(PhotoMetadataExtract, StandardImagesWithoutExifSizeReadItFromTheirHeader) {
  testing::TempDir dir;
  const auto image = testing::gradient_image(37, 21);
  testing::write_file(dir / "a.png", testing::make_png(image));
  testing::write_file(dir / "a.webp", testing::make_webp(image));
  testing::write_file(dir / "a.jpg", testing::make_jpeg(image));
  testing::write_tiff(dir / "a.tif", image);
  // PNG bytes under a .heic name get no size, so the header reader is chosen by extension.
  testing::write_file(dir / "a.heic", testing::make_png(image));
  // A 54-byte header with no pixel rows.
  std::string bmp(54, '\0');
  bmp[0] = 'B';
  bmp[1] = 'M';
  bmp[14] = 40;
  bmp[18] = 37;
  bmp[22] = static_cast<char>(-21);  // rows stored top first
  bmp[23] = bmp[24] = bmp[25] = static_cast<char>(0xFF);
  testing::write_file(dir / "a.bmp", bmp);
  // Truncated to 20 bytes, so the size cannot be read.
  testing::write_file(dir / "cut.png", testing::make_png(image).substr(0, 20));
  testing::write_file(dir / "zero.bmp", std::string("BM") + std::string(52, '\0'));

  struct Case {
    const char* name;
    std::optional<std::int64_t> width, height;
  };
  // Each readable standard format gives 37 by 21. The misnamed, truncated, zero-filled and missing
  // files give no size, and none of these cases raises an error.
  const Case cases[] = {
      {"a.png", 37, 21},  {"a.webp", 37, 21},           {"a.jpg", 37, 21},
      {"a.tif", 37, 21},  {"a.bmp", 37, 21},            {"a.heic", std::nullopt, std::nullopt},
      {"cut.png", std::nullopt, std::nullopt}, {"zero.bmp", std::nullopt, std::nullopt},
      {"missing.png", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PhotoMetadata m = extract_photo_metadata(dir / c.name, "", nullptr).metadata;
    EXPECT_EQ(m.width, c.width);
    EXPECT_EQ(m.height, c.height);
  }
}

TEST(PhotoMetadataExtract, ExifSizeWinsOverTheHeader) {
  testing::TempDir dir;
  const auto path = dir / "camera.jpg";
  testing::write_jpeg_with_exif(path, testing::set_camera_tags);
  const PhotoMetadata m = extract_photo_metadata(path, "", nullptr).metadata;
  // The camera tags' 8192 by 5464 wins over the encoded image's own pixel size.
  EXPECT_EQ(m.width, 8192);
  EXPECT_EQ(m.height, 5464);
  EXPECT_EQ(m.camera_make, R"("Canon")");
  EXPECT_EQ(m.shutter_speed, "1/250 s");
}

}  // namespace
}  // namespace lumvane::library
