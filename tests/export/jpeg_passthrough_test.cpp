/*
 * Checks lossless JPEG pass-through. reset_exif_orientation rewrites an EXIF orientation tag to
 * upright in place. prepare_jpeg_passthrough returns a PassThroughJpeg, turned without re-encoding
 * when its orientation asks, or hands the bytes back unchanged as a string when it cannot.
 * Hand-built TIFF blocks cover both byte orders, each value type and many kinds of damage, and
 * jpegtran's rotation is the reference for a quarter turn.
 */
#include "export/jpeg_passthrough.h"

#include <gtest/gtest.h>

#include "support/files.h"
#include "support/image_fixtures.h"
#include "support/temp_dir.h"
#include "support/tool_output.h"
#include "thumbnails/jpeg_decode.h"
#include "thumbnails/jpeg_encode.h"
#include "thumbnails/orientation.h"

namespace lumvane::exporting {
namespace {

using thumbnails::find_exif_orientation;

// TIFF bytes in either byte order, built field by field.
struct Tiff {
  bool big = false;
  std::string bytes;
  // Writes the low 16 bits of v, high byte first when big; u32 writes its halves in the same
  // order, so either byte order is built correctly.
  Tiff& u16(std::uint32_t v) {
    if (big) {
      bytes += static_cast<char>(v >> 8), bytes += static_cast<char>(v & 0xff);
    } else {
      bytes += static_cast<char>(v & 0xff), bytes += static_cast<char>(v >> 8);
    }
    return *this;
  }
  Tiff& u32(std::uint32_t v) { return big ? u16(v >> 16).u16(v & 0xffff) : u16(v & 0xffff).u16(v >> 16); }
};

// A TIFF block with one IFD 0 entry: the orientation of `type` and `count`,
// its value inline.
std::string orientation_tiff(bool big, std::uint32_t type, std::uint32_t value, std::uint32_t count = 1) {
  // Lays out the byte order mark, magic 42, offset 8 to IFD 0, and one entry with tag 0x0112,
  // type, count and a four-byte value. A zero next-IFD offset ends it.
  Tiff t{big, big ? "MM" : "II"};
  t.u16(42).u32(8).u16(1).u16(0x0112).u16(type).u32(count);
  // The inline value field is always four bytes: a short is padded with two zero bytes, a long
  // fills it, and any other type puts value in its first byte.
  if (type == 3) t.u16(value).u16(0);
  else if (type == 4) t.u32(value);
  else t.bytes += std::string{static_cast<char>(value), 0, 0, 0};
  t.u32(0);
  return t.bytes;
}

std::string with_app1(const std::string& jpeg, const std::string& payload, int length_delta = 0) {
  // The length field counts its own two bytes plus the payload; length_delta lets a test write a
  // wrong length.
  const auto len = static_cast<std::uint16_t>(payload.size() + 2 + length_delta);
  std::string segment = "\xFF\xE1";
  segment += static_cast<char>(len >> 8);
  segment += static_cast<char>(len & 0xff);
  // The segment goes right after the two-byte start-of-image marker.
  return jpeg.substr(0, 2) + segment + payload + jpeg.substr(2);
}

// The length-6 constructor keeps the header's two NUL bytes, which a C-string would cut off.
std::string exif(const std::string& tiff) { return std::string("Exif\0\0", 6) + tiff; }

TEST(ResetExifOrientation, RewritesTheEntryInEitherByteOrderAndType) {
  const std::string jpeg = testing::make_jpeg(32, 16);
  struct Case {
    const char* name;
    std::string tiff;
  };
  const Case cases[] = {
      {"little short", orientation_tiff(false, 3, 6)},
      {"big short", orientation_tiff(true, 3, 6)},
      {"little long", orientation_tiff(false, 4, 8)},
      {"big long", orientation_tiff(true, 4, 5)},
      {"byte", orientation_tiff(false, 1, 3)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes = with_app1(jpeg, exif(c.tiff));
    // Every case starts tagged as not upright, so the rewrite is seen to change something.
    ASSERT_NE(find_exif_orientation(bytes).value_or(1), 1u);
    EXPECT_TRUE(reset_exif_orientation(bytes));
    EXPECT_EQ(find_exif_orientation(bytes), 1u);
  }
}

// On any damage the call returns false and leaves the bytes exactly as they were.
TEST(ResetExifOrientation, LeavesDamagedOrUntaggedDataAlone) {
  const std::string jpeg = testing::make_jpeg(32, 16);
  std::string good = orientation_tiff(false, 3, 6);
  Tiff far_ifd{false, "II"};
  far_ifd.u16(42).u32(4000);
  Tiff many_entries{false, "II"};
  many_entries.u16(42).u32(8).u16(500);
  Tiff other_tag{false, "II"};
  other_tag.u16(42).u32(8).u16(1).u16(0x0110).u16(3).u32(1).u16(6).u16(0).u32(0);
  Tiff offset_out_of_bounds{false, "II"};
  // Four shorts are eight bytes, too many to fit inline, so the value sits at offset 9000, past
  // the end.
  offset_out_of_bounds.u16(42).u32(8).u16(1).u16(0x0112).u16(3).u32(4).u32(9000).u32(0);
  std::string bad_magic = good;
  // Byte 2 is the low byte of the little-endian magic 42.
  bad_magic[2] = 43;
  struct Case {
    const char* name;
    std::string bytes;
  };
  // For "segment length below 2", the payload is good.size() + 6 bytes, so the length becomes
  // good.size() + 8 - good.size() - 7 = 1.
  const Case cases[] = {
      {"empty", ""},
      {"not a JPEG", "GIF89a-----------"},
      {"no EXIF", jpeg},
      {"header cut short", with_app1(jpeg, exif("II*"))},
      {"byte order unknown", with_app1(jpeg, exif("XX" + good.substr(2)))},
      {"bad magic", with_app1(jpeg, exif(bad_magic))},
      {"IFD past the end", with_app1(jpeg, exif(far_ifd.bytes))},
      {"entries past the end", with_app1(jpeg, exif(many_entries.bytes))},
      {"no orientation entry", with_app1(jpeg, exif(other_tag.bytes))},
      {"ASCII orientation", with_app1(jpeg, exif(orientation_tiff(false, 2, '6')))},
      {"value offset past the end", with_app1(jpeg, exif(offset_out_of_bounds.bytes))},
      {"segment longer than the file", with_app1(jpeg, exif(good), 100000).substr(0, 40)},
      {"segment length below 2", with_app1(jpeg, exif(good), -(static_cast<int>(good.size()) + 7))},
      {"file cut inside the segment", with_app1(jpeg, exif(good)).substr(0, 20)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes = c.bytes;
    EXPECT_FALSE(reset_exif_orientation(bytes));
    EXPECT_EQ(bytes, c.bytes);
  }
}

TEST(JpegPassthrough, UprightBytesPassUnchanged) {
  const std::string plain = testing::make_jpeg(96, 64);
  const std::string tagged = testing::with_exif_orientation(plain, 1);
  for (const std::string& bytes : {plain, tagged}) {
    auto prepared = prepare_jpeg_passthrough(bytes);
    ASSERT_TRUE(std::holds_alternative<PassThroughJpeg>(prepared));
    const auto& ready = std::get<PassThroughJpeg>(prepared);
    EXPECT_EQ(ready.bytes, bytes);
    EXPECT_EQ(ready.width, 96u);
    EXPECT_EQ(ready.height, 64u);
  }
}

// Both sides are multiples of 16, so the turn has no partial edge blocks. The result must be
// 3072x4096, tagged upright, with exactly jpegtran's pixels.
TEST(JpegPassthrough, OrientationSixTurnsLikeJpegtranAndTagsTheResultUpright) {
  testing::TempDir dir;
  const std::string source = testing::with_exif_orientation(testing::make_jpeg(4096, 3072, 85), 6);
  testing::write_file(dir / "in.jpg", source);
  testing::tool_output({"/usr/bin/jpegtran", "-rotate", "90", "-outfile", (dir / "ref.jpg").string(), (dir / "in.jpg").string()});

  auto prepared = prepare_jpeg_passthrough(source);
  ASSERT_TRUE(std::holds_alternative<PassThroughJpeg>(prepared));
  const auto& ready = std::get<PassThroughJpeg>(prepared);
  EXPECT_EQ(ready.width, 3072u);
  EXPECT_EQ(ready.height, 4096u);
  EXPECT_EQ(find_exif_orientation(ready.bytes).value_or(1), 1u);
  auto ours = thumbnails::decode_jpeg_full_size(ready.bytes);
  auto reference = thumbnails::decode_jpeg_full_size(testing::read_file(dir / "ref.jpg"));
  ASSERT_TRUE(ours && reference);
  EXPECT_EQ(ours->width, reference->width);
  EXPECT_TRUE(ours->pixels == reference->pixels);
}

// The orientation argument applies only to a JPEG without a tag of its own, such as a raw file's
// preview.
TEST(JpegPassthrough, AnUntaggedPreviewTakesTheOrientationItIsGiven) {
  const std::string preview = testing::make_jpeg(96, 64);
  auto prepared = prepare_jpeg_passthrough(preview, 6);
  ASSERT_TRUE(std::holds_alternative<PassThroughJpeg>(prepared));
  EXPECT_EQ(std::get<PassThroughJpeg>(prepared).width, 64u);
  EXPECT_EQ(std::get<PassThroughJpeg>(prepared).height, 96u);
  // Its own tag wins over the one it would be given.
  auto own = prepare_jpeg_passthrough(testing::with_exif_orientation(preview, 1), 6);
  ASSERT_TRUE(std::holds_alternative<PassThroughJpeg>(own));
  EXPECT_EQ(std::get<PassThroughJpeg>(own).width, 96u);
}

TEST(JpegPassthrough, ImperfectTurnsAndUnreadableFilesComeBackUnchanged) {
  // 4:2:0 blocks are 16 px wide: a quarter turn of a 200 px wide frame would
  // drop or smear its partial edge blocks.
  auto coded = thumbnails::encode_jpeg(testing::gradient_image(200, 160), 90, thumbnails::ChromaSampling::k420);
  ASSERT_TRUE(coded);
  struct Case {
    const char* name;
    std::string bytes;
  };
  const Case cases[] = {
      {"orientation 8, partial blocks", testing::with_exif_orientation(*coded, 8)},
      {"orientation 9", testing::with_exif_orientation(testing::make_jpeg(64, 32), 9)},
      {"no frame header", std::string("\xFF\xD8\xFF\xD9", 4)},
  };
  // Each refusal hands the input back unchanged. Orientation 9 is outside the eight EXIF
  // orientations, and two bare markers have no frame header to give a size.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto prepared = prepare_jpeg_passthrough(c.bytes);
    ASSERT_TRUE(std::holds_alternative<std::string>(prepared));
    EXPECT_EQ(std::get<std::string>(prepared), c.bytes);
  }
}

}  // namespace
}  // namespace lumvane::exporting
