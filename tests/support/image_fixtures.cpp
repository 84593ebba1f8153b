// Encoders of the test photos (TurboJPEG, libpng, libwebp, giflib, libtiff, exiv2) and
// byte patches that damage them.
#include "support/image_fixtures.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <vector>

#include <exiv2/exiv2.hpp>
#include <gif_lib.h>
#include <png.h>
#include <tiffio.h>
#include <turbojpeg.h>
#include <webp/encode.h>

namespace lumvane::testing {
namespace {

using thumbnails::RgbImage;

// Writes the value little-endian, low byte first: 0x0112 becomes the bytes 0x12, 0x01.
void put16(std::string& s, std::uint16_t v) {
  s.push_back(static_cast<char>(v & 0xff));
  s.push_back(static_cast<char>(v >> 8));
}
// Two put16 calls, low half first, so the four bytes come out little-endian as TIFF "II" and BMP
// headers expect.
void put32(std::string& s, std::uint32_t v) {
  put16(s, static_cast<std::uint16_t>(v & 0xffff));
  put16(s, static_cast<std::uint16_t>(v >> 16));
}

// Passing a null output buffer lets TurboJPEG allocate it. A pitch of 0 has TurboJPEG derive the
// row size from the width and pixel format.
std::string tj_compress(const std::uint8_t* pixels, std::uint32_t w, std::uint32_t h, int format,
                        int subsamp, int quality, int flags = 0) {
  tjhandle tj = tjInitCompress();
  unsigned char* out = nullptr;
  unsigned long size = 0;
  int rc = tjCompress2(tj, pixels, static_cast<int>(w), 0, static_cast<int>(h), format, &out, &size,
                       subsamp, quality, flags);
  // The bytes are copied out before tjFree, and both the buffer and the handle are released before
  // any throw, so a failed encode leaks neither.
  std::string bytes = rc == 0 ? std::string(reinterpret_cast<char*>(out), size) : std::string();
  tjFree(out);
  tjDestroy(tj);
  if (rc != 0) throw std::runtime_error("fixture JPEG encode failed");
  return bytes;
}

// The fields of a one-strip, chunky image every writer here sets.
void set_strip_fields(TIFF* tif, std::uint32_t width, std::uint32_t height, std::uint16_t bits,
                      std::uint16_t samples, std::uint16_t photometric, std::uint16_t compression) {
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, bits);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, samples);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, compression);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, photometric);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  // One strip holding every row, so strip 0 is the only strip the writers below fill.
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, height);
}

}  // namespace

// Each channel is scaled across its axis to 0..255. With width 5, x=4 gives 255 and x=2 gives 127.
// A one-pixel axis gets a flat 128 instead of dividing by zero.
RgbImage gradient_image(std::uint32_t width, std::uint32_t height) {
  RgbImage img{width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 3)};
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      std::uint8_t* p = &img.pixels[(std::size_t{y} * width + x) * 3];
      p[0] = static_cast<std::uint8_t>(width > 1 ? x * 255 / (width - 1) : 128);
      p[1] = static_cast<std::uint8_t>(height > 1 ? y * 255 / (height - 1) : 128);
      // The max keeps the divisor at least 1: for a 1x1 image, width + height - 2 is 0 and blue
      // comes out 0.
      p[2] = static_cast<std::uint8_t>((x + y) * 255 / std::max<std::uint32_t>(1, width + height - 2));
    }
  }
  return img;
}

RgbImage solid_image(std::uint32_t width, std::uint32_t height, std::uint8_t r, std::uint8_t g,
                     std::uint8_t b) {
  RgbImage img{width, height, {}};
  img.pixels.reserve(std::size_t{width} * height * 3);
  for (std::size_t i = 0; i < std::size_t{width} * height; ++i) {
    img.pixels.push_back(r);
    img.pixels.push_back(g);
    img.pixels.push_back(b);
  }
  return img;
}

// The fixed seed and linear congruential step make the noise identical on every run. px / 2 is at
// most 127 and the top seven seed bits add at most 127, so each byte stays at or below 254 and
// never wraps.
RgbImage textured_image(std::uint32_t width, std::uint32_t height) {
  RgbImage img = gradient_image(width, height);
  std::uint32_t seed = 12345;
  for (auto& px : img.pixels) {
    seed = seed * 1664525u + 1013904223u;
    px = static_cast<std::uint8_t>(px / 2 + (seed >> 25));
  }
  return img;
}

std::string make_jpeg(const RgbImage& image, int quality) {
  // TJSAMP_444 keeps chroma at full resolution, so colours survive the round trip more closely
  // than with subsampling.
  return tj_compress(image.pixels.data(), image.width, image.height, TJPF_RGB, TJSAMP_444, quality);
}

std::string make_jpeg(std::uint32_t width, std::uint32_t height, int quality) {
  return make_jpeg(gradient_image(width, height), quality);
}

std::string make_progressive_jpeg(const RgbImage& image) {
  return tj_compress(image.pixels.data(), image.width, image.height, TJPF_RGB, TJSAMP_420, 90, TJFLAG_PROGRESSIVE);
}

std::string make_gray_jpeg(std::uint32_t width, std::uint32_t height) {
  RgbImage rgb = gradient_image(width, height);
  std::vector<std::uint8_t> gray(std::size_t{width} * height);
  // The green byte of each RGB pixel becomes the single grey sample.
  for (std::size_t i = 0; i < gray.size(); ++i) gray[i] = rgb.pixels[i * 3 + 1];
  return tj_compress(gray.data(), width, height, TJPF_GRAY, TJSAMP_GRAY, 90);
}

std::string with_exif_orientation(const std::string& jpeg, std::uint32_t orientation, ExifFieldType type) {
  // TIFF header, IFD 0 with one entry, no next IFD; values fit the entry.
  std::string tiff = "II";
  put16(tiff, 42);
  put32(tiff, 8);
  put16(tiff, 1);
  // The entry is tag, type, count, then a four-byte value field. Every case below fills that field
  // completely, so the entry stays 12 bytes and the next-IFD word lands at the right offset.
  put16(tiff, 0x0112);
  put16(tiff, static_cast<std::uint16_t>(type));
  switch (type) {
    case ExifFieldType::kByte:
      put32(tiff, 1);
      put32(tiff, orientation & 0xff);
      break;
    case ExifFieldType::kAscii:
      // ASCII needs a count of 2, the digit plus its NUL. The three zero bytes are that NUL and
      // padding up to four bytes.
      put32(tiff, 2);
      tiff += static_cast<char>('0' + orientation % 10);
      tiff += std::string(3, '\0');
      break;
    case ExifFieldType::kShort:
      put32(tiff, 1);
      put16(tiff, static_cast<std::uint16_t>(orientation));
      put16(tiff, 0);
      break;
    case ExifFieldType::kLong:
      put32(tiff, 1);
      put32(tiff, orientation);
      break;
  }
  // Next-IFD offset 0 ends the chain after IFD 0.
  put32(tiff, 0);
  std::string payload = std::string("Exif\0\0", 6) + tiff;
  std::string segment = "\xFF\xE1";
  // The APP1 length is big-endian and counts its own two bytes but not the marker. For the SHORT
  // case, tiff is 26 bytes (8 header, 2 count, 12 entry, 4 next), so the payload is 32 bytes and
  // len is 34.
  const auto len = static_cast<std::uint16_t>(payload.size() + 2);
  segment.push_back(static_cast<char>(len >> 8));
  segment.push_back(static_cast<char>(len & 0xff));
  segment += payload;
  // Splices the segment right after the two-byte start-of-image marker, so APP1 is the first
  // segment a reader meets.
  return jpeg.substr(0, 2) + segment + jpeg.substr(2);
}

std::string make_png(const RgbImage& image) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  png.width = image.width;
  png.height = image.height;
  png.format = PNG_FORMAT_RGB;
  png_alloc_size_t size = 0;
  // The first call, with a null buffer, only reports the needed size; the second call encodes into
  // a buffer of that size. A row stride of 0 lets libpng compute it from width and format.
  if (!png_image_write_to_memory(&png, nullptr, &size, 0, image.pixels.data(), 0, nullptr)) {
    throw std::runtime_error("fixture PNG size failed");
  }
  std::string out(size, '\0');
  if (!png_image_write_to_memory(&png, out.data(), &size, 0, image.pixels.data(), 0, nullptr)) {
    throw std::runtime_error("fixture PNG encode failed");
  }
  // Trims the string to the size libpng actually wrote, which the second call reports back through
  // `size`.
  out.resize(size);
  return out;
}

std::string make_webp(const RgbImage& image) {
  std::uint8_t* out = nullptr;
  // The stride is width * 3 because RgbImage rows are packed RGB. libwebp allocates `out`, which
  // is copied and then released with WebPFree; a returned size of 0 signals failure.
  std::size_t size = WebPEncodeLosslessRGB(image.pixels.data(), static_cast<int>(image.width),
                                           static_cast<int>(image.height), static_cast<int>(image.width * 3),
                                           &out);
  if (size == 0) throw std::runtime_error("fixture WebP encode failed");
  std::string bytes(reinterpret_cast<char*>(out), size);
  WebPFree(out);
  return bytes;
}

namespace {

int gif_write(GifFileType* gif, const GifByteType* data, int n) {
  // UserData is the std::string handed to EGifOpen, so every byte giflib emits is appended to
  // make_gif's `out`. Returning n reports the whole block as written.
  static_cast<std::string*>(gif->UserData)->append(reinterpret_cast<const char*>(data), static_cast<std::size_t>(n));
  return n;
}

}  // namespace

std::string make_gif(const std::vector<RgbImage>& frames, bool interlace, bool transparent_corner) {
  std::string out;
  int err = 0;
  // `frames` must not be empty: the canvas size is taken from frames.front().
  GifFileType* gif = EGifOpen(&out, gif_write, &err);
  if (!gif) throw std::runtime_error("EGifOpen failed");
  // True selects the GIF89 version, which the graphics control extension written below belongs to.
  EGifSetGifVersion(gif, true);
  const int w = static_cast<int>(frames.front().width);
  const int h = static_cast<int>(frames.front().height);
  // No global colour map is given; each frame carries its own local map.
  if (EGifPutScreenDesc(gif, w, h, 8, 0, nullptr) != GIF_OK) throw std::runtime_error("EGifPutScreenDesc failed");
  for (std::size_t f = 0; f < frames.size(); ++f) {
    const RgbImage& frame = frames[f];
    std::vector<GifColorType> colours;
    std::vector<GifPixelType> indices(std::size_t{frame.width} * frame.height);
    // Builds the palette in order of first appearance by linear search, so each pixel's index is
    // its colour's position in `colours`.
    for (std::size_t i = 0; i < indices.size(); ++i) {
      const GifColorType c{frame.pixels[i * 3], frame.pixels[i * 3 + 1], frame.pixels[i * 3 + 2]};
      auto it = std::find_if(colours.begin(), colours.end(), [&](const GifColorType& k) {
        return k.Red == c.Red && k.Green == c.Green && k.Blue == c.Blue;
      });
      if (it == colours.end()) {
        colours.push_back(c);
        it = colours.end() - 1;
      }
      indices[i] = static_cast<GifPixelType>(it - colours.begin());
    }
    if (colours.size() > 256) throw std::runtime_error("make_gif: more than 256 colours");
    while (colours.size() < 2 || (colours.size() & (colours.size() - 1)) != 0) colours.push_back({0, 0, 0});
    ColorMapObject* map = GifMakeMapObject(static_cast<int>(colours.size()), colours.data());
    if (f == 0 && transparent_corner) {
      // A graphics control block: the low bit of the first byte is the transparency flag, the next
      // two bytes are the delay, and the last is the transparent index. Here that index is the
      // top-left pixel's colour.
      const GifByteType gcb[4] = {0x01, 0, 0, indices[0]};
      EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, gcb);
    }
    EGifPutImageDesc(gif, 0, 0, static_cast<int>(frame.width), static_cast<int>(frame.height), interlace, map);
    std::vector<int> rows;
    if (interlace) {
      // Lines are fed in the four interlace passes. For a height of 5 the order is 0, then 4, then
      // 2, then 1 and 3.
      for (auto [start, step] : {std::pair{0, 8}, {4, 8}, {2, 4}, {1, 2}}) {
        for (int y = start; y < static_cast<int>(frame.height); y += step) rows.push_back(y);
      }
    } else {
      for (int y = 0; y < static_cast<int>(frame.height); ++y) rows.push_back(y);
    }
    for (int y : rows) {
      EGifPutLine(gif, indices.data() + static_cast<std::size_t>(y) * frame.width, static_cast<int>(frame.width));
    }
    GifFreeMapObject(map);
  }
  EGifCloseFile(gif, &err);
  return out;
}

std::string make_bmp(const RgbImage& image, bool top_down) {
  // Each BMP row is padded to a multiple of four bytes: width 5 gives 15 bytes, rounded up to 16.
  const std::uint32_t row_bytes = (image.width * 3 + 3) / 4 * 4;
  const std::uint32_t data = row_bytes * image.height;
  std::string b = "BM";
  // File size is the 14-byte file header plus the 40-byte info header plus the pixel data. The
  // pixel offset is 54, and the info header size is 40.
  put32(b, 54 + data);
  put32(b, 0);
  put32(b, 54);
  put32(b, 40);
  put32(b, image.width);
  // A negative height in two's complement marks a top-down bitmap; a positive one means rows run
  // bottom first.
  put32(b, top_down ? static_cast<std::uint32_t>(-static_cast<std::int32_t>(image.height)) : image.height);
  put16(b, 1);
  put16(b, 24);
  // Compression, image size, both resolutions, colours used and important colours, all left 0 for
  // uncompressed 24-bit data.
  for (int i = 0; i < 6; ++i) put32(b, 0);
  for (std::uint32_t r = 0; r < image.height; ++r) {
    const std::uint32_t y = top_down ? r : image.height - 1 - r;
    std::string row;
    for (std::uint32_t x = 0; x < image.width; ++x) {
      const std::uint8_t* p = &image.pixels[(std::size_t{y} * image.width + x) * 3];
      // BMP stores each pixel as blue, green, red, the reverse of RgbImage's order.
      row.push_back(static_cast<char>(p[2]));
      row.push_back(static_cast<char>(p[1]));
      row.push_back(static_cast<char>(p[0]));
    }
    row.resize(row_bytes, '\0');
    b += row;
  }
  return b;
}

void write_tiff(const std::filesystem::path& path, const RgbImage& image) {
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  if (!tif) throw std::runtime_error("fixture TIFF open failed");
  set_strip_fields(tif, image.width, image.height, 8, 3, PHOTOMETRIC_RGB, COMPRESSION_NONE);
  // A single strip carries every pixel, matching the one strip set_strip_fields declares.
  TIFFWriteEncodedStrip(tif, 0, const_cast<std::uint8_t*>(image.pixels.data()),
                        static_cast<tmsize_t>(image.pixels.size()));
  TIFFClose(tif);
}

void write_dng(const std::filesystem::path& path, const DngOptions& o) {
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  if (!tif) throw std::runtime_error("fixture DNG open failed");

  // IFD 0: the raw mosaic, with the camera tags.
  const RgbImage rgb = gradient_image(o.width, o.height);
  std::vector<std::uint16_t> mosaic(std::size_t{o.width} * o.height);
  for (std::uint32_t y = 0; y < o.height; ++y) {
    for (std::uint32_t x = 0; x < o.width; ++x) {
      // RGGB: red at even/even, blue at odd/odd, green elsewhere.
      int c = (y % 2 == 0) ? (x % 2 == 0 ? 0 : 1) : (x % 2 == 0 ? 1 : 2);
      mosaic[std::size_t{y} * o.width + x] =
          static_cast<std::uint16_t>(rgb.pixels[(std::size_t{y} * o.width + x) * 3 + c] * 257);
    }
  }
  TIFFSetField(tif, TIFFTAG_SUBFILETYPE, 0);
  set_strip_fields(tif, o.width, o.height, 16, 1, PHOTOMETRIC_CFA, COMPRESSION_NONE);
  TIFFSetField(tif, TIFFTAG_ORIENTATION, o.orientation);
  TIFFSetField(tif, TIFFTAG_MAKE, o.make.c_str());
  TIFFSetField(tif, TIFFTAG_MODEL, o.model.c_str());
  if (!o.artist.empty()) TIFFSetField(tif, TIFFTAG_ARTIST, o.artist.c_str());
  const std::uint16_t repeat[2] = {2, 2};
  TIFFSetField(tif, TIFFTAG_CFAREPEATPATTERNDIM, repeat);
  const std::uint8_t pattern[4] = {0, 1, 1, 2};
  // {0, 1, 1, 2} names red, green, green, blue over the 2x2 repeat, the same layout the loop above
  // samples.
  TIFFSetField(tif, TIFFTAG_CFAPATTERN, 4, pattern);
  const std::uint8_t version[4] = {1, 4, 0, 0};
  TIFFSetField(tif, TIFFTAG_DNGVERSION, version);
  const std::uint8_t backward[4] = {1, 1, 0, 0};
  TIFFSetField(tif, TIFFTAG_DNGBACKWARDVERSION, backward);
  const std::string unique = o.make + " " + o.model;
  TIFFSetField(tif, TIFFTAG_UNIQUECAMERAMODEL, unique.c_str());
  const float matrix[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  TIFFSetField(tif, TIFFTAG_COLORMATRIX1, 9, matrix);
  TIFFSetField(tif, TIFFTAG_CALIBRATIONILLUMINANT1, 21);
  const float neutral[3] = {1, 1, 1};
  TIFFSetField(tif, TIFFTAG_ASSHOTNEUTRAL, 3, neutral);
  const std::uint32_t white[1] = {65535};
  TIFFSetField(tif, TIFFTAG_WHITELEVEL, 1, white);
  if (o.preview_jpeg) {
    toff_t sub[1] = {0};
    // libtiff writes the next directory as the sub-IFD declared here and fills in its offset, so
    // the placeholder 0 does not stay.
    TIFFSetField(tif, TIFFTAG_SUBIFD, 1, sub);
  }
  const std::size_t raw_bytes = mosaic.size() * 2;
  TIFFWriteRawStrip(tif, 0, mosaic.data(),
                    static_cast<tmsize_t>(o.raw_strip_bytes ? std::min(*o.raw_strip_bytes, raw_bytes) : raw_bytes));
  TIFFWriteDirectory(tif);

  // Sub-IFD: the embedded preview, its JPEG stored as the one strip.
  if (o.preview_jpeg) {
    int w = 0, h = 0, subsamp = 0, cs = 0;
    tjhandle tj = tjInitDecompress();
    // The preview's own width and height come from its JPEG header, so the sub-IFD's size fields
    // agree with the embedded image.
    tjDecompressHeader3(tj, reinterpret_cast<const unsigned char*>(o.preview_jpeg->data()),
                        static_cast<unsigned long>(o.preview_jpeg->size()), &w, &h, &subsamp, &cs);
    tjDestroy(tj);
    TIFFSetField(tif, TIFFTAG_SUBFILETYPE, FILETYPE_REDUCEDIMAGE);
    set_strip_fields(tif, static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h), 8, 3, PHOTOMETRIC_YCBCR,
                     COMPRESSION_JPEG);
    TIFFWriteRawStrip(tif, 0, const_cast<char*>(o.preview_jpeg->data()),
                      static_cast<tmsize_t>(o.preview_jpeg->size()));
    TIFFWriteDirectory(tif);
  }
  TIFFClose(tif);

  // EXIF goes in only after TIFFClose, because exiv2 reopens and rewrites the finished file.
  if (!o.exif.empty()) write_exif(path, o.exif);
}

void write_exif(const std::filesystem::path& path, const std::vector<std::pair<std::string, std::string>>& fields) {
  auto image = Exiv2::ImageFactory::open(path.string());
  image->readMetadata();
  Exiv2::ExifData& exif = image->exifData();
  // exiv2 parses the text value according to the key's type; a key the file lacks is added.
  for (const auto& [key, value] : fields) exif[key] = value;
  image->writeMetadata();
}

bool patch_tiff_tag(std::string& tiff, std::uint16_t tag, std::uint32_t value) {
  auto rd16 = [&](std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<std::uint8_t>(tiff[at]) |
                                      static_cast<std::uint8_t>(tiff[at + 1]) << 8);
  };
  auto rd32 = [&](std::size_t at) {
    return static_cast<std::uint32_t>(rd16(at)) | static_cast<std::uint32_t>(rd16(at + 2)) << 16;
  };
  if (tiff.size() < 8 || tiff.compare(0, 2, "II") != 0) return false;
  // IFD 0's offset sits at byte 4. Entries are 12 bytes each after a two-byte count, and the value
  // field is 8 bytes into an entry: with the IFD at 8, the first value is at 18.
  std::size_t ifd = rd32(4);
  if (ifd + 2 > tiff.size()) return false;
  const std::uint16_t count = rd16(ifd);
  for (std::uint16_t i = 0; i < count; ++i) {
    std::size_t e = ifd + 2 + std::size_t{i} * 12;
    if (e + 12 > tiff.size()) return false;
    if (rd16(e) != tag) continue;
    std::string v;
    // Type 3 is SHORT: two value bytes plus two zero bytes. Any other type gets a four-byte value.
    if (rd16(e + 2) == 3) {
      put16(v, static_cast<std::uint16_t>(value));
      put16(v, 0);
    } else {
      put32(v, value);
    }
    tiff.replace(e + 8, 4, v);
    return true;
  }
  return false;
}

std::string with_jpeg_frame_size(std::string jpeg, std::uint16_t width, std::uint16_t height) {
  // The bound keeps i + 8 inside the string. Markers C0, C1 and C2 are the baseline, extended and
  // progressive frame headers. After the marker come length (2), precision (1), then height and
  // width big-endian, so height starts at i + 5 and width at i + 7. Only the first match is
  // patched.
  for (std::size_t i = 2; i + 9 < jpeg.size(); ++i) {
    auto m = static_cast<std::uint8_t>(jpeg[i + 1]);
    if (static_cast<std::uint8_t>(jpeg[i]) == 0xFF && (m == 0xC0 || m == 0xC1 || m == 0xC2)) {
      jpeg[i + 5] = static_cast<char>(height >> 8);
      jpeg[i + 6] = static_cast<char>(height & 0xff);
      jpeg[i + 7] = static_cast<char>(width >> 8);
      jpeg[i + 8] = static_cast<char>(width & 0xff);
      return jpeg;
    }
  }
  throw std::runtime_error("fixture JPEG has no frame header");
}

namespace {

std::uint32_t crc32_of(std::string_view bytes) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (char ch : bytes) {
    crc ^= static_cast<std::uint8_t>(ch);
    // The mask 0u - (crc & 1u) is all ones when the low bit is set and zero otherwise, so the
    // polynomial is applied without a branch.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

void put_be32(std::string& b, std::size_t at, std::uint32_t v) {
  // Big-endian, as PNG stores its integers.
  for (int i = 0; i < 4; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<char>(v >> (24 - 8 * i));
}

}  // namespace

std::string with_png_size(std::string png, std::uint32_t width, std::uint32_t height) {
  // Signature, then the IHDR chunk: length, type, 13 bytes of data, CRC.
  if (png.size() < 33 || png.substr(12, 4) != "IHDR") throw std::runtime_error("fixture PNG has no IHDR");
  put_be32(png, 16, width);
  put_be32(png, 20, height);
  put_be32(png, 29, crc32_of(std::string_view(png).substr(12, 17)));
  return png;
}

std::string with_webp_lossless_size(std::string webp, std::uint32_t width, std::uint32_t height) {
  // RIFF header (12), chunk "VP8L" and its size (8), signature 0x2f, then
  // width - 1 and height - 1 in 14 bits each, little-endian bit order.
  if (webp.size() < 25 || webp.substr(12, 4) != "VP8L") throw std::runtime_error("fixture WebP is not lossless");
  std::uint32_t bits = 0;
  for (int i = 0; i < 4; ++i) bits |= std::uint32_t{static_cast<std::uint8_t>(webp[21 + static_cast<std::size_t>(i)])} << (8 * i);
  // Only the low 28 bits change; the top four bits of the word are kept. A width of 0 wraps to
  // 0x3FFF and so claims 16384.
  bits = (bits & ~0x0FFFFFFFu) | ((width - 1) & 0x3FFFu) | (((height - 1) & 0x3FFFu) << 14);
  for (int i = 0; i < 4; ++i) webp[21 + static_cast<std::size_t>(i)] = static_cast<char>(bits >> (8 * i));
  return webp;
}

}  // namespace lumvane::testing
