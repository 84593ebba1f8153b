/*
 * Tests the RAW decoding layer on generated DNG files: opening, reading metadata, half- and
 * full-size demosaic, extracting the embedded JPEG, early path checks, cancellation through a stop
 * token, and the shim's handling of null handles. The fixture writes each DNG into a temporary
 * folder from DngOptions, whose defaults give a 64 × 48 image without a preview. Two pure helpers
 * are also checked. raw_text_field turns fixed-size text fields into trimmed strings, and
 * raw_metadata_fields keeps numeric values only when they are finite and positive.
 */
#include "thumbnails/raw_decode.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "support/files.h"
#include "support/image_fixtures.h"
#include "support/temp_dir.h"
#include "thumbnails/jpeg_decode.h"

namespace lumvane::thumbnails {
namespace {

using testing::DngOptions;

class RawDecode : public ::testing::Test {
 protected:
  std::filesystem::path dng(const std::string& name, DngOptions options = {}) {
    auto path = dir_ / name;
    testing::write_dng(path, options);
    return path;
  }
  testing::TempDir dir_;
};

TEST_F(RawDecode, OpensADngAndReadsItsMetadata) {
  DngOptions o;
  o.make = "Lumvane";
  o.model = "Test Body";
  o.orientation = 6;
  o.artist = "  Ada  ";
  // The artist comes back without its surrounding spaces, and the flip reads the same through the
  // metadata record as through the shim call.
  auto handle = raw_open(dng("a.dng", o));
  ASSERT_TRUE(handle) << handle.message();
  auto meta = raw_metadata(*handle);
  ASSERT_TRUE(meta) << meta.message();
  EXPECT_EQ(meta->make, "Lumvane");
  EXPECT_EQ(meta->model, "Test Body");
  EXPECT_EQ(meta->artist, "Ada");
  EXPECT_EQ(meta->flip, 6);
  EXPECT_EQ(rawshim_flip(handle->get()), 6);
  EXPECT_EQ(meta->width, 64u);
  EXPECT_EQ(meta->height, 48u);
  // Fields the DNG does not carry come back as nullopt rather than zero.
  EXPECT_EQ(meta->iso, std::nullopt);
  EXPECT_EQ(meta->aperture, std::nullopt);
  EXPECT_EQ(meta->lens, std::nullopt);
}

TEST_F(RawDecode, ReadsExposureLensAndBodyFromExif) {
  DngOptions o;
  o.exif = {{"Exif.Photo.ISOSpeedRatings", "400"},   {"Exif.Photo.ExposureTime", "1/250"},
            {"Exif.Photo.FNumber", "28/10"},         {"Exif.Photo.FocalLength", "50/1"},
            {"Exif.Photo.LensMake", "Acme Optics"},  {"Exif.Photo.BodySerialNumber", "B123"}};
  auto handle = raw_open(dng("exif.dng", o));
  ASSERT_TRUE(handle) << handle.message();
  auto meta = raw_metadata(*handle);
  ASSERT_TRUE(meta) << meta.message();
  EXPECT_EQ(meta->iso, 400);
  // Rational EXIF values arrive as decimals: 28/10 becomes 2.8 and 1/250 becomes 0.004.
  EXPECT_NEAR(*meta->shutter, 1.0 / 250, 1e-6);
  EXPECT_NEAR(*meta->aperture, 2.8, 1e-6);
  EXPECT_NEAR(*meta->focal_length, 50.0, 1e-6);
  // No lens name: the lens maker stands in for it.
  EXPECT_EQ(meta->lens, "Acme Optics");
  EXPECT_EQ(meta->body_serial, "B123");
  // The file still demosaics after the metadata was written into it.
  EXPECT_TRUE(raw_half_size_rgb(*handle));
}

TEST_F(RawDecode, HalfSizeReportsTheSensorSize) {
  DngOptions o;
  o.width = 128;
  o.height = 96;
  auto handle = raw_open(dng("half.dng", o));
  ASSERT_TRUE(handle) << handle.message();
  auto half = raw_half_size_rgb(*handle);
  ASSERT_TRUE(half) << half.message();
  // full_width and full_height keep the sensor size while width and height are halved, so 128 × 96
  // gives 64 × 48 pixels of three bytes each.
  EXPECT_EQ(half->full_width, 128u);
  EXPECT_EQ(half->full_height, 96u);
  EXPECT_EQ(half->width, 64u);
  EXPECT_EQ(half->height, 48u);
  EXPECT_EQ(half->pixels.size(), 64u * 48u * 3u);
  // The gradient survives: red grows to the right.
  EXPECT_LT(half->pixels[0], half->pixels[(63) * 3]);
}

TEST_F(RawDecode, FullSizeDemosaicsEveryPixel) {
  auto handle = raw_open(dng("full.dng"));
  ASSERT_TRUE(handle) << handle.message();
  auto full = raw_full_size_rgb(*handle);
  ASSERT_TRUE(full) << full.message();
  EXPECT_EQ(full->width, 64u);
  EXPECT_EQ(full->height, 48u);
  EXPECT_EQ(full->pixels.size(), 64u * 48u * 3u);
}

TEST_F(RawDecode, EmbeddedJpegComesOutWhole) {
  DngOptions o;
  o.preview_jpeg = testing::make_jpeg(40, 30);
  auto handle = raw_open(dng("thumb.dng", o));
  ASSERT_TRUE(handle) << handle.message();
  auto thumb = raw_jpeg_thumb(*handle);
  ASSERT_TRUE(thumb) << thumb.message();
  // LibRaw puts an EXIF segment of the raw's own tags in front of the
  // preview's segments, which follow unchanged.
  ASSERT_EQ(thumb->bytes.substr(0, 2), "\xFF\xD8");
  // The tail of the thumbnail, as long as the preview minus its 2-byte start marker, must equal
  // that preview from byte 2 on.
  EXPECT_EQ(thumb->bytes.substr(thumb->bytes.size() - (o.preview_jpeg->size() - 2)), o.preview_jpeg->substr(2));
  EXPECT_EQ(read_image_dimensions(thumb->bytes), (std::pair<std::uint32_t, std::uint32_t>{40, 30}));
  EXPECT_EQ(thumb->width, 40);
  EXPECT_EQ(thumb->height, 30);
}

TEST_F(RawDecode, DngWithoutPreviewHasNoJpegThumb) {
  auto handle = raw_open(dng("nothumb.dng"));
  ASSERT_TRUE(handle) << handle.message();
  auto thumb = raw_jpeg_thumb(*handle);
  ASSERT_FALSE(thumb);
  EXPECT_TRUE(thumb.message() == "No thumbnail in file" || thumb.message() == "thumb is not JPEG")
      << thumb.message();
}

TEST_F(RawDecode, AJpegIsNotARawFile) {
  auto path = dir_ / "photo.dng";
  testing::write_file(path, testing::make_jpeg(64, 48));
  auto handle = raw_open(path);
  // A JPEG under a .dng name may be refused at open. If it does open, the demosaic must fail with
  // some message instead.
  if (!handle) {
    EXPECT_EQ(handle.message(), "libraw open failed");
    return;
  }
  auto half = raw_half_size_rgb(*handle);
  ASSERT_FALSE(half);
  EXPECT_FALSE(half.message().empty());
}

TEST_F(RawDecode, PathsThatCannotReachTheDecoderFailEarly) {
  // The length 7 keeps the embedded NUL, which is rejected before any decoder call, as is a path
  // with invalid UTF-8. A missing file reports the operating system's error text.
  EXPECT_EQ(raw_open(std::string("a\0b.dng", 7)).message(), "RAW path contains NUL");
  EXPECT_EQ(raw_open("bad\xFF.dng").message(), "RAW path is not valid UTF-8");
  EXPECT_EQ(raw_open(dir_ / "missing.dng").message(), "No such file or directory (os error 2)");
}

TEST_F(RawDecode, AStoppedTokenCancelsTheDemosaic) {
  auto handle = raw_open(dng("cancel.dng"));
  ASSERT_TRUE(handle);
  std::stop_source stop;
  handle->set_stop_token(stop.get_token());
  // Stop is requested before the demosaic starts, so the demosaic fails with the cancellation
  // message instead of producing pixels.
  stop.request_stop();
  auto half = raw_half_size_rgb(*handle);
  ASSERT_FALSE(half);
  EXPECT_EQ(half.message(), "Cancelled by user callback");
}

TEST(RawShim, NullHandlesAreHarmless) {
  // Each shim entry point accepts a null handle and gives an empty or zero result.
  rawshim_close(nullptr);
  EXPECT_STREQ(rawshim_last_error(nullptr), "");
  EXPECT_EQ(rawshim_flip(nullptr), 0);
  RawMetadata record{};
  EXPECT_EQ(rawshim_metadata(nullptr, &record), 0);
  std::uint8_t* px = nullptr;
  std::uint32_t w = 0, h = 0;
  EXPECT_EQ(rawshim_full_rgb(nullptr, &px, &w, &h), 0);
  EXPECT_EQ(rawshim_open(nullptr), nullptr);
}

TEST(RawShim, FreshHandleHasAnEmptyErrorText) {
  testing::TempDir dir;
  testing::write_dng(dir / "a.dng", {});
  RawShimHandle* h = rawshim_open((dir / "a.dng").c_str());
  ASSERT_NE(h, nullptr);
  EXPECT_STREQ(rawshim_last_error(h), "");
  rawshim_close(h);
}

TEST(RawTextField, TakesBytesBeforeNulTrimmedAndLossy) {
  struct Case {
    const char* name;
    std::string field;
    std::optional<std::string> want;
  };
  // Text stops at the first NUL, and Unicode white space such as no-break and ideographic spaces
  // is trimmed. Invalid bytes become the replacement character, and an empty result gives nullopt.
  const Case cases[] = {
      {"plain", std::string("Canon\0\0\0", 8), "Canon"},
      {"stops at first NUL", std::string("A\0B", 3), "A"},
      {"only spaces", std::string("   \0", 4), std::nullopt},
      {"empty", std::string(4, '\0'), std::nullopt},
      {"unicode white space", "\xC2\xA0Leica\xE3\x80\x80", "Leica"},
      {"invalid utf-8 kept as replacement", "Ni\xFFkon", "Ni\xEF\xBF\xBDkon"},
      {"no NUL at all", "Sony", "Sony"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(raw_text_field(std::string_view(c.field)), c.want);
  }
}

TEST(RawMetadataFields, NumbersArePresentOnlyWhenFiniteAndPositive) {
  struct Case {
    float iso;
    std::optional<std::int64_t> want;
  };
  const float inf = std::numeric_limits<float>::infinity();
  // Zero, negative, NaN and infinite ISO values are dropped, while 99.5 becomes 100.
  for (const Case& c : {Case{0, std::nullopt}, Case{-100, std::nullopt}, Case{std::nanf(""), std::nullopt},
                        Case{inf, std::nullopt}, Case{99.5f, 100}, Case{400, 400}}) {
    SCOPED_TRACE(c.iso);
    RawMetadata r{};
    r.iso = c.iso;
    EXPECT_EQ(raw_metadata_fields(r).iso, c.want);
  }
  // Fields left at zero in the record, width included, come back as nullopt.
  RawMetadata r{};
  r.aperture = 2.8f;
  RawMetadataFields f = raw_metadata_fields(r);
  EXPECT_NEAR(*f.aperture, 2.8, 1e-6);
  EXPECT_EQ(f.shutter, std::nullopt);
  EXPECT_EQ(f.focal_length, std::nullopt);
  EXPECT_EQ(f.width, std::nullopt);
}

}  // namespace
}  // namespace lumvane::thumbnails
