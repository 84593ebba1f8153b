/*
 * Prepares JPEG data for export without re-encoding. prepare_jpeg_passthrough reads the frame size
 * and EXIF orientation and returns upright data as it is. Turned data goes through
 * turn_jpeg_upright, which asks TurboJPEG for a perfect lossless transform and then rewrites the
 * copied EXIF orientation to 1 with reset_exif_orientation. That rewrite walks the JPEG markers to
 * the first EXIF segment and hands its TIFF block to TiffBlock, which checks each read and write
 * against the segment's bounds. When the tag cannot be rewritten, the transform is redone with no
 * markers copied.
 */
#include "export/jpeg_passthrough.h"

#include <cstring>
#include <tuple>

#include "thumbnails/decoded_image.h"
#include "thumbnails/jpeg_decode.h"
#include "thumbnails/orientation.h"
#include "thumbnails/turbojpeg_handle.h"

namespace lumvane::exporting {
namespace {

constexpr std::uint16_t kOrientationTag = 0x0112;

// Reads and writes of the TIFF structure inside an EXIF segment; every access
// is checked against the segment's bounds.
class TiffBlock {
 public:
  TiffBlock(std::string& bytes, std::size_t begin, std::size_t size) : bytes_(bytes), begin_(begin), size_(size) {}

  // Needs the 8-byte header: a byte-order mark, "II" for little-endian or "MM" for big-endian,
  // then the 16-bit value 42 read in that order. The order is kept in little_ for every later
  // access.
  bool read_header() {
    if (size_ < 8) return false;
    if (std::memcmp(&bytes_[begin_], "II", 2) == 0) {
      little_ = true;
    } else if (std::memcmp(&bytes_[begin_], "MM", 2) == 0) {
      little_ = false;
    } else {
      return false;
    }
    std::uint32_t magic = 0;
    return read(2, 2, magic) && magic == 42;
  }

  // The unsigned value of `width` bytes at `offset` from the TIFF start.
  bool read(std::size_t offset, std::size_t width, std::uint32_t& out) const {
    // Comparing offset > size_ and then size_ - offset < width means offset + width is never
    // formed, so it cannot wrap.
    if (offset > size_ || size_ - offset < width) return false;
    out = 0;
    for (std::size_t i = 0; i < width; ++i) {
      // Bytes are gathered most significant first. For little-endian width 2, the byte at offset+1
      // comes first, so "2A 00" reads 0x002A = 42.
      const auto b = static_cast<std::uint8_t>(bytes_[begin_ + offset + (little_ ? width - 1 - i : i)]);
      out = (out << 8) | b;
    }
    return true;
  }

  bool write(std::size_t offset, std::size_t width, std::uint32_t value) {
    if (offset > size_ || size_ - offset < width) return false;
    for (std::size_t i = 0; i < width; ++i) {
      // The inverse of read: byte i of value, lowest first, lands at offset+i for little-endian
      // and at offset+width-1-i for big-endian. Writing 1 with width 2 gives "01 00" or "00 01".
      const std::size_t at = little_ ? i : width - 1 - i;
      bytes_[begin_ + offset + at] = static_cast<char>((value >> (8 * i)) & 0xFF);
    }
    return true;
  }

 private:
  std::string& bytes_;
  std::size_t begin_;
  std::size_t size_;
  bool little_ = true;
};

bool reset_orientation_entry(std::string& bytes, std::size_t begin, std::size_t size) {
  TiffBlock tiff(bytes, begin, size);
  if (!tiff.read_header()) return false;
  std::uint32_t ifd = 0;
  std::uint32_t count = 0;
  // The IFD0 offset sits at bytes 4..7, and its entry count in the two bytes it points at. A count
  // running past the block ends the scan at the first unreadable entry.
  if (!tiff.read(4, 4, ifd) || !tiff.read(ifd, 2, count)) return false;
  for (std::uint32_t i = 0; i < count; ++i) {
    // Each entry is 12 bytes (tag, type, count, value or offset) after the 2-byte count. Entry 3
    // of an IFD at 8 starts at 8 + 2 + 36 = 46.
    const std::size_t entry = std::size_t{ifd} + 2 + std::size_t{i} * 12;
    std::uint32_t tag = 0;
    if (!tiff.read(entry, 2, tag)) return false;
    if (tag != kOrientationTag) continue;
    std::uint32_t type = 0;
    std::uint32_t values = 0;
    if (!tiff.read(entry + 2, 2, type) || !tiff.read(entry + 4, 4, values) || values == 0) return false;
    // Only BYTE (1), SHORT (3) and LONG (4) are accepted, with their widths; any other type fails.
    const std::size_t width = type == 1 ? 1 : type == 3 ? 2 : type == 4 ? 4 : 0;
    if (width == 0) return false;
    std::size_t value_at = entry + 8;
    // Values wider than the 4-byte field are stored at the offset held in that field. A single
    // SHORT (1 × 2 = 2 bytes) stays inline at entry + 8.
    if (std::uint64_t{values} * width > 4) {
      std::uint32_t offset = 0;
      if (!tiff.read(entry + 8, 4, offset)) return false;
      value_at = offset;
    }
    // Only the first value is set to 1, and the scan ends at the first Orientation entry whatever
    // the write returns.
    return tiff.write(value_at, width, 1);
  }
  return false;
}

// The TurboJPEG operation that undoes each EXIF orientation 2..8. Orientation 1 and unknown values
// give -1, which turn_jpeg_upright treats as no transform.
int transform_op(std::uint32_t orientation) {
  switch (orientation) {
    case 2: return TJXOP_HFLIP;
    case 3: return TJXOP_ROT180;
    case 4: return TJXOP_VFLIP;
    case 5: return TJXOP_TRANSPOSE;
    case 6: return TJXOP_ROT90;
    case 7: return TJXOP_TRANSVERSE;
    case 8: return TJXOP_ROT270;
    default: return -1;
  }
}

std::optional<std::string> transform(std::string_view jpeg, int op, int extra_options) {
  thumbnails::TurboJpegHandle handle = thumbnails::make_transformer();
  if (!handle) return std::nullopt;
  tjtransform xf{};
  xf.op = op;
  // Perfect or nothing: a trimmed or smeared edge would change the picture.
  xf.options = TJXOPT_PERFECT | extra_options;
  unsigned char* out = nullptr;
  unsigned long out_size = 0;
  // TurboJPEG allocates the output for this single transform. It is copied into a string only on
  // success, then released by tjFree either way.
  const int rc = tjTransform(handle.get(), reinterpret_cast<const unsigned char*>(jpeg.data()),
                             static_cast<unsigned long>(jpeg.size()), 1, &out, &out_size, &xf, 0);
  std::optional<std::string> result;
  if (rc == 0 && out != nullptr && out_size > 0) result.emplace(reinterpret_cast<const char*>(out), out_size);
  tjFree(out);
  return result;
}

// Data with no orientation tag counts as upright.
bool tagged_upright(std::string_view jpeg) { return thumbnails::find_exif_orientation(jpeg).value_or(1) == 1; }

}  // namespace

bool reset_exif_orientation(std::string& jpeg) {
  const std::size_t n = jpeg.size();
  auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(jpeg[i]); };
  // The data must start with the SOI marker FF D8.
  if (n < 4 || byte(0) != 0xFF || byte(1) != 0xD8) return false;
  std::size_t pos = 2;
  // Each step needs the marker and its two length bytes, four in all, so the length read below
  // stays inside the string.
  while (pos + 4 <= n) {
    if (byte(pos) != 0xFF) return false;
    const std::uint8_t marker = byte(pos + 1);
    if (marker == 0xFF) {  // fill byte
      ++pos;
      continue;
    }
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {  // no length field
      pos += 2;
      continue;
    }
    if (marker == 0xDA || marker == 0xD9) return false;  // the scan: no metadata after it
    const std::size_t length = (std::size_t{byte(pos + 2)} << 8) | byte(pos + 3);
    // The length counts its own two bytes, so a value below 2 is malformed; above n - pos - 2 the
    // segment would run past the data.
    if (length < 2 || length > n - pos - 2) return false;
    const std::size_t data = pos + 4;
    const std::size_t data_size = length - 2;
    // Only an APP1 segment that opens with the six-byte "Exif\0\0" identifier holds the TIFF
    // block, which starts right after it. The first such segment decides the result.
    if (marker == 0xE1 && data_size >= 6 && std::memcmp(&jpeg[data], "Exif\0\0", 6) == 0) {
      return reset_orientation_entry(jpeg, data + 6, data_size - 6);
    }
    // Skips the 2 marker bytes plus the segment length.
    pos += 2 + length;
  }
  return false;
}

std::optional<std::string> turn_jpeg_upright(std::string_view jpeg, std::uint32_t orientation) {
  const int op = transform_op(orientation);
  if (op < 0) return std::nullopt;
  std::optional<std::string> turned = transform(jpeg, op, 0);
  if (!turned) return std::nullopt;
  // The first transform copies the markers, so the EXIF still carries the old orientation and must
  // be set to 1. The return value is ignored because tagged_upright checks the outcome.
  reset_exif_orientation(*turned);
  if (tagged_upright(*turned)) return turned;
  // An orientation entry we could not rewrite: keep no metadata rather than
  // a tag that would turn the picture twice.
  return transform(jpeg, op, TJXOPT_COPYNONE);
}

std::variant<PassThroughJpeg, std::string> prepare_jpeg_passthrough(std::string bytes, std::uint32_t untagged) {
  const auto size = thumbnails::read_image_dimensions(bytes);
  if (!size) return bytes;
  const auto [width, height] = *size;
  if (!thumbnails::checked_image_bytes(width, height, 3)) return bytes;
  const std::uint32_t orientation = thumbnails::find_exif_orientation(bytes).value_or(untagged);
  // Orientation 0 is treated like 1: the data goes out unchanged with its own size.
  if (orientation == 0 || orientation == 1) return PassThroughJpeg{std::move(bytes), width, height};
  std::optional<std::string> turned = turn_jpeg_upright(bytes, orientation);
  if (!turned) return bytes;
  // Orientations 5..8 swap the edges, so a 6000x4000 frame tagged 6 becomes 4000x6000. The size
  // read from the turned data replaces this when it is readable.
  const bool swaps = orientation >= 5;
  const auto turned_size = thumbnails::read_image_dimensions(*turned);
  PassThroughJpeg out{std::move(*turned), swaps ? height : width, swaps ? width : height};
  if (turned_size) std::tie(out.width, out.height) = *turned_size;
  return out;
}

}  // namespace lumvane::exporting
