// Pixel mappings of the eight EXIF orientations. Each writes a fresh buffer;
// the two-step orientations are done as their net mapping in one pass.
#include "thumbnails/orientation.h"

#include <array>
#include <cstring>
#include <mutex>

#include <exiv2/exiv2.hpp>

#include "base/file_io.h"

namespace lumvane::thumbnails {
namespace {

enum class Turn { kRotate90, kRotate180, kRotate270, kMirrorLeftRight, kMirrorTopBottom, kTranspose, kTransverse };

// Where source pixel (x, y) of a w x h image lands, and the result's size.
template <class Image>
Image remap(const Image& src, Turn turn) {
  constexpr std::uint32_t ch = Image::kChannels;
  const std::uint32_t w = src.width;
  const std::uint32_t h = src.height;
  const bool swaps = turn == Turn::kRotate90 || turn == Turn::kRotate270 ||
                     turn == Turn::kTranspose || turn == Turn::kTransverse;
  Image out;
  out.width = swaps ? h : w;
  out.height = swaps ? w : h;
  out.pixels.resize(src.pixels.size());
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint32_t nx = x;
      std::uint32_t ny = y;
      switch (turn) {
        case Turn::kRotate90: nx = h - 1 - y; ny = x; break;
        case Turn::kRotate180: nx = w - 1 - x; ny = h - 1 - y; break;
        case Turn::kRotate270: nx = y; ny = w - 1 - x; break;
        case Turn::kMirrorLeftRight: nx = w - 1 - x; break;
        case Turn::kMirrorTopBottom: ny = h - 1 - y; break;
        case Turn::kTranspose: nx = y; ny = x; break;
        case Turn::kTransverse: nx = h - 1 - y; ny = w - 1 - x; break;
      }
      std::memcpy(&out.pixels[(std::size_t{ny} * out.width + nx) * ch],
                  &src.pixels[(std::size_t{y} * w + x) * ch], ch);
    }
  }
  return out;
}

template <class Image>
Image orient(Image image, std::uint32_t orientation) {
  if (image.pixels.size() != std::size_t{image.width} * image.height * Image::kChannels) return image;
  switch (orientation) {
    case 2: return remap(image, Turn::kMirrorLeftRight);
    case 3: return remap(image, Turn::kRotate180);
    case 4: return remap(image, Turn::kMirrorTopBottom);
    case 5: return remap(image, Turn::kTranspose);
    case 6: return remap(image, Turn::kRotate90);
    case 7: return remap(image, Turn::kTransverse);
    case 8: return remap(image, Turn::kRotate270);
    default: return image;
  }
}

// The flips LibRaw reports map onto the EXIF operations with the same effect.
std::uint32_t flip_operation(std::int32_t flip) {
  switch (flip) {
    case 3: return 3;
    case 5: return 8;
    case 6: return 6;
    default: return 1;
  }
}

}  // namespace

void init_exif_reader() {
  static std::once_flag once;
  std::call_once(once, [] {
    // The XMP toolkit must be set up before threads parse at once; warnings
    // about damaged files are ours to report, not the library's to print.
    Exiv2::XmpParser::initialize();
    Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
  });
}

RgbImage apply_exif_orientation(RgbImage image, std::uint32_t orientation) {
  return orient(std::move(image), orientation);
}

GrayImage apply_exif_orientation(GrayImage image, std::uint32_t orientation) {
  return orient(std::move(image), orientation);
}

RgbImage apply_libraw_flip(RgbImage image, std::int32_t flip) {
  return orient(std::move(image), flip_operation(flip));
}

GrayImage apply_libraw_flip(GrayImage image, std::int32_t flip) {
  return orient(std::move(image), flip_operation(flip));
}

namespace {

// The Orientation tag of IFD 0 as the reader found it; none without one.
// Throws what the reader throws on damaged data.
std::optional<std::uint32_t> orientation_of(Exiv2::Image::AutoPtr image) {
  if (image.get() == nullptr) return std::nullopt;
  image->readMetadata();
  const Exiv2::ExifData& exif = image->exifData();
  auto it = exif.findKey(Exiv2::ExifKey("Exif.Image.Orientation"));
  if (it == exif.end() || it->count() == 0) return std::nullopt;
  switch (it->typeId()) {
    case Exiv2::unsignedByte:
    case Exiv2::unsignedShort:
    case Exiv2::unsignedLong:
      return static_cast<std::uint32_t>(it->toLong(0));
    default:
      return std::nullopt;
  }
}

}  // namespace

std::uint32_t read_exif_orientation(std::string_view bytes) { return find_exif_orientation(bytes).value_or(1); }

std::optional<std::uint32_t> find_exif_orientation(std::string_view bytes) {
  if (bytes.empty()) return std::nullopt;
  init_exif_reader();
  try {
    return orientation_of(Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte*>(bytes.data()),
                                                    static_cast<long>(bytes.size())));
  } catch (...) {
    // Damaged or unknown data reads as "no orientation".
    return std::nullopt;
  }
}

std::uint32_t read_exif_orientation_of_file(const std::filesystem::path& path) {
  auto file = base::open_regular_file(path);
  if (!file) return 1;
  init_exif_reader();
  try {
    return orientation_of(Exiv2::ImageFactory::open(file->name_of_descriptor())).value_or(1);
  } catch (...) {
    return 1;
  }
}

std::uint32_t flip_to_exif_orientation(std::int32_t flip) {
  constexpr std::array<std::uint32_t, 4> kTable = {3, 1, 8, 6};
  if (flip >= 3 && flip <= 6) return kTable[static_cast<std::size_t>(flip - 3)];
  return 1;
}

}  // namespace lumvane::thumbnails
