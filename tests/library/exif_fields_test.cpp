/*
 * Tests read_exif_fields_from_file and read_exif_fields_from_bytes, which fill the still-empty
 * fields of a PhotoMetadata from a photo's EXIF tags in their display forms. Each test writes a
 * JPEG with chosen tags through the fixture, reads it back and checks the stored forms. One test
 * cross-checks the values with the exiftool and exiv2 command-line tools. Others show that wrongly
 * typed tags and zero denominators count as absent, that second-choice tags fill gaps, that set
 * fields are kept and that damaged input leaves the record empty.
 */
#include "library/exif_fields.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "library/exif_fixture.h"
#include "support/tool_output.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace lumvane::library {
namespace {

using namespace std::string_literals;
using testing::set_ascii;
using testing::set_number;
using testing::set_urational;

// The JPEG always goes to the same name in dir, so each call replaces the previous photo.
PhotoMetadata read_jpeg(const testing::TempDir& dir, const std::function<void(Exiv2::ExifData&)>& set) {
  const auto path = dir / "photo.jpg";
  testing::write_jpeg_with_exif(path, set);
  PhotoMetadata m;
  read_exif_fields_from_file(path, m);
  return m;
}

TEST(ExifFields, ACameraJpegFillsEveryFieldInItsStoredForm) {
  testing::TempDir dir;
  const PhotoMetadata m = read_jpeg(dir, testing::set_camera_tags);
  EXPECT_EQ(m.capture_time, "2024-03-05 07:08:09");
  // Text tags come back quoted, while capture_time is the unquoted ISO-like form.
  EXPECT_EQ(m.camera_make, R"("Canon")");
  EXPECT_EQ(m.camera_model, R"("EOS R5")");
  EXPECT_EQ(m.artist, R"("Ann Smith")");
  EXPECT_EQ(m.body_serial, R"("0123456789")");
  EXPECT_EQ(m.lens, R"("RF24-70mm F2.8 L IS USM")");
  EXPECT_EQ(m.lens_serial, R"("LS42")");
  EXPECT_EQ(m.iso, 400);
  EXPECT_EQ(m.aperture, 2.8);
  EXPECT_EQ(m.shutter_speed, "1/250 s");
  EXPECT_EQ(m.focal_length, 50.0);
  // Orientation and the dimensions are stored as integers, while aperture and focal length are
  // stored as doubles.
  EXPECT_EQ(m.orientation, 6);
  EXPECT_EQ(m.width, 8192);
  EXPECT_EQ(m.height, 5464);
}

// Both tools read the same file independently: a tag read from the wrong
// directory, or a value misread, shows up as a difference.
TEST(ExifFields, NumbersAndTextsAgreeWithExiftoolAndExiv2) {
  testing::TempDir dir;
  const auto path = dir / "photo.jpg";
  testing::write_jpeg_with_exif(path, [](Exiv2::ExifData& exif) {
    testing::set_camera_tags(exif);
    // Overriding the exposure with 10/13 lets the 1/1.3 form be checked against the tool's
    // decimal.
    set_urational(exif, "Exif.Photo.ExposureTime", 10, 13);
    // This thumbnail orientation differs from IFD0's 6, so reading it by mistake would fail the
    // orientation check.
    set_number(exif, "Exif.Thumbnail.Orientation", Exiv2::unsignedShort, 3);
  });
  PhotoMetadata m;
  read_exif_fields_from_file(path, m);

  // -n gives numeric values and -j gives JSON with one object per file, so [0] is this photo.
  const auto tool = nlohmann::json::parse(testing::tool_output(
      {"/usr/bin/exiftool", "-n", "-j", "-IFD0:Make", "-IFD0:Orientation", "-ExifIFD:ISO", "-ExifIFD:FNumber",
       "-ExifIFD:FocalLength", "-ExifIFD:ExposureTime", "-ExifIFD:ExifImageWidth", path.string()}))[0];
  EXPECT_EQ(*m.camera_make, "\"" + tool["Make"].get<std::string>() + "\"");
  EXPECT_EQ(*m.orientation, tool["Orientation"].get<int>());
  EXPECT_EQ(*m.iso, tool["ISO"].get<int>());
  EXPECT_DOUBLE_EQ(*m.aperture, tool["FNumber"].get<double>());
  EXPECT_DOUBLE_EQ(*m.focal_length, tool["FocalLength"].get<double>());
  EXPECT_EQ(*m.width, tool["ExifImageWidth"].get<int>());
  EXPECT_EQ(*m.shutter_speed, "1/1.3 s");
  // exiftool reports the exposure as a decimal, and matching 1/1.3 shows both readers saw 10/13.
  EXPECT_NEAR(1.0 / 1.3, tool["ExposureTime"].get<double>(), 1e-9);

  const std::string listing =
      testing::tool_output({"/usr/bin/exiv2", "-pt", "-K", "Exif.Photo.DateTimeOriginal", path.string()});
  // exiv2 lists the raw colon-separated date behind the ISO-like capture_time.
  EXPECT_NE(listing.find("2024:03:05 07:08:09"), std::string::npos) << listing;
}

TEST(ExifFields, OddTypesAndZeroDenominatorsCountAsAbsent) {
  testing::TempDir dir;
  const PhotoMetadata m = read_jpeg(dir, [](Exiv2::ExifData& exif) {
    // Each tag here has an unaccepted type or a zero denominator, except PixelYDimension as
    // unsigned long, which is read.
    set_number(exif, "Exif.Photo.ISOSpeedRatings", Exiv2::unsignedByte, 200);
    set_urational(exif, "Exif.Photo.FNumber", 28, 0);
    set_urational(exif, "Exif.Photo.FocalLength", 0, 0);
    set_number(exif, "Exif.Image.Orientation", Exiv2::signedShort, 6);
    set_ascii(exif, "Exif.Photo.PixelXDimension", "4000");
    set_number(exif, "Exif.Photo.PixelYDimension", Exiv2::unsignedLong, 3000);
  });
  EXPECT_EQ(m.iso, std::nullopt);
  EXPECT_EQ(m.aperture, std::nullopt);
  EXPECT_EQ(m.focal_length, std::nullopt);
  EXPECT_EQ(m.orientation, std::nullopt);
  EXPECT_EQ(m.width, std::nullopt);
  EXPECT_EQ(m.height, 3000);
}

TEST(ExifFields, SecondChoiceTagsStandInForMissingOnes) {
  testing::TempDir dir;
  const PhotoMetadata m = read_jpeg(dir, [](Exiv2::ExifData& exif) {
    // None of the first-choice tags are set, so these second-choice tags fill capture time, lens
    // and dimensions.
    set_ascii(exif, "Exif.Image.DateTime", "2023:12:31 23:59:58");
    set_ascii(exif, "Exif.Photo.LensMake", "Sigma");
    set_number(exif, "Exif.Image.ImageWidth", Exiv2::unsignedShort, 640);
    set_number(exif, "Exif.Image.ImageLength", Exiv2::unsignedLong, 480);
    // Make holds a quote, a control byte and two strings, so tag text goes through the same
    // quoting as quoted_exif_text.
    set_ascii(exif, "Exif.Image.Make", "Bad \"Cam\"\x01\0Two\0"s);
  });
  EXPECT_EQ(m.capture_time, "2023-12-31 23:59:58");
  EXPECT_EQ(m.lens, R"("Sigma")");
  EXPECT_EQ(m.width, 640);
  EXPECT_EQ(m.height, 480);
  EXPECT_EQ(m.camera_make, R"("Bad \"Cam\"\x01", "Two")");
}

TEST(ExifFields, FieldsAlreadyPresentAreNeverOverwritten) {
  testing::TempDir dir;
  const auto path = dir / "photo.jpg";
  testing::write_jpeg_with_exif(path, testing::set_camera_tags);
  PhotoMetadata m;
  m.camera_make = "Nikon";
  m.iso = 100;
  read_exif_fields_from_file(path, m);
  // Fields set before the call stay as they were. Only camera_model, which was empty, is filled.
  EXPECT_EQ(m.camera_make, "Nikon");
  EXPECT_EQ(m.iso, 100);
  EXPECT_EQ(m.camera_model, R"("EOS R5")");
}

TEST(ExifFields, DamagedOrForeignFilesLeaveTheRecordEmpty) {
  testing::TempDir dir;
  const auto good = dir / "good.jpg";
  testing::write_jpeg_with_exif(good, testing::set_camera_tags);
  const std::string jpeg = testing::read_file(good);
  const std::size_t exif_at = jpeg.find("Exif");
  ASSERT_NE(exif_at, std::string::npos);

  std::string lying_ifd = jpeg;
  // The IFD 0 offset of the TIFF header, pointed far past the segment.
  lying_ifd.replace(exif_at + 6 + 4, 4, "\x7f\xff\xff\xf0"s.substr(0, 4));
  std::string huge_count = "II*\0\x08\0\0\0\x01\0\x0f\x01\x02\0\xff\xff\xff\x7f\x1a\0\0\0\0\0\0\0"s;

  struct Case {
    const char* name;
    std::string bytes;
  };
  // For every case, both the file reader and the byte reader must return normally and leave
  // camera_make empty.
  const Case cases[] = {
      {"empty file", ""},
      {"not an image", "hello, this is text and not a photo"},
      {"JPEG cut inside the EXIF block", jpeg.substr(0, exif_at + 40)},
      {"JPEG cut after its markers", jpeg.substr(0, jpeg.size() / 2)},
      {"IFD offset past the end", lying_ifd},
      {"TIFF whose Make claims 2 GB", huge_count},
      {"TIFF header only", "II*\0"s},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto path = dir / "damaged.jpg";
    testing::write_file(path, c.bytes);
    PhotoMetadata m;
    read_exif_fields_from_file(path, m);
    EXPECT_EQ(m.camera_make, std::nullopt);
    PhotoMetadata from_bytes;
    read_exif_fields_from_bytes({reinterpret_cast<const std::uint8_t*>(c.bytes.data()), c.bytes.size()},
                                from_bytes);
    EXPECT_EQ(from_bytes.camera_make, std::nullopt);
  }
  PhotoMetadata missing;
  read_exif_fields_from_file(dir / "no-such-file.jpg", missing);
  // A file that cannot be opened leaves the whole record empty.
  EXPECT_TRUE(missing.is_empty());
}

TEST(ExifFields, BytesInMemoryReadLikeAFile) {
  testing::TempDir dir;
  const auto path = dir / "photo.jpg";
  testing::write_jpeg_with_exif(path, testing::set_camera_tags);
  const std::string bytes = testing::read_file(path);
  PhotoMetadata from_file;
  read_exif_fields_from_file(path, from_file);
  PhotoMetadata from_bytes;
  read_exif_fields_from_bytes({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}, from_bytes);
  // Whole records are compared, so the byte reader must match the file reader field for field.
  EXPECT_EQ(from_bytes, from_file);
  EXPECT_FALSE(from_bytes.is_empty());
}

}  // namespace
}  // namespace lumvane::library
