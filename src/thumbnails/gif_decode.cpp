/*
 * Decodes the first frame of a GIF held in memory through giflib, which pulls its input through a
 * callback over a byte cursor. decode_gif checks the screen size against the pixel limit and
 * against what the file's length could code. It then walks the records: a graphics control
 * extension sets the transparent index, and the first image descriptor is drawn onto a white
 * canvas and returned. Frame rows are read in the file's order, including interlaced passes, and
 * clipped to the canvas.
 */
#include "thumbnails/gif_decode.h"

#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "thumbnails/jpeg_decode.h"

namespace lumvane::thumbnails {
namespace {

// LZW codes are at least 3 bits and one code stands for at most 4096
// pixels, so a file of n bytes codes fewer than n * 8 / 3 * 4096 pixels.
constexpr std::uint64_t kMaxPixelsPerByte = 8 * 4096 / 3 + 1;

// pos is the read cursor; read_from_memory advances it and never moves it past the end.
struct GifSource {
  std::string_view bytes;
  std::size_t pos = 0;
};

// Copies at most what remains, and nothing for a negative request. Near the end it returns fewer
// bytes than asked.
int read_from_memory(GifFileType* gif, GifByteType* buf, int wanted) {
  auto* src = static_cast<GifSource*>(gif->UserData);
  const std::size_t left = src->bytes.size() - src->pos;
  const std::size_t n = std::min(left, static_cast<std::size_t>(std::max(wanted, 0)));
  std::memcpy(buf, src->bytes.data() + src->pos, n);
  src->pos += n;
  return static_cast<int>(n);
}

// The close status is discarded.
struct GifCloser {
  void operator()(GifFileType* gif) const {
    int err = 0;
    DGifCloseFile(gif, &err);
  }
};

// The text is checked for null before use, falling back to a generic message.
Error gif_error(int code) {
  const char* text = GifErrorString(code);
  return Error{std::string("gif: ") + (text ? text : "unknown error")};
}

// An index of -1 matches no pixel, whose indexes are never negative.
struct Transparency {
  bool present = false;
  int index = -1;
};

// The frame's rows, in the order the file codes them.
std::vector<int> row_order(int height, bool interlaced) {
  std::vector<int> rows;
  rows.reserve(static_cast<std::size_t>(height));
  if (!interlaced) {
    for (int y = 0; y < height; ++y) rows.push_back(y);
    return rows;
  }
  constexpr int kStart[] = {0, 4, 2, 1};
  constexpr int kStep[] = {8, 8, 4, 2};
  for (int pass = 0; pass < 4; ++pass) {
    for (int y = kStart[pass]; y < height; y += kStep[pass]) rows.push_back(y);
  }
  return rows;
}

Status draw_frame(GifFileType* gif, const Transparency& transparency, RgbImage& canvas) {
  const GifImageDesc& desc = gif->Image;
  // The frame's local colour map wins over the global one.
  const ColorMapObject* map = desc.ColorMap ? desc.ColorMap : gif->SColorMap;
  if (!map || !map->Colors) return Error{"gif: no colour map"};
  if (desc.Width <= 0 || desc.Height <= 0) return Error{"gif: frame has no pixels"};
  const auto frame_bytes = checked_image_bytes(static_cast<std::uint64_t>(desc.Width),
                                               static_cast<std::uint64_t>(desc.Height), 1);
  if (!frame_bytes) return image_too_large_error(static_cast<std::uint32_t>(desc.Width),
                                                 static_cast<std::uint32_t>(desc.Height));
  std::vector<GifPixelType> line(static_cast<std::size_t>(desc.Width));
  for (int row : row_order(desc.Height, desc.Interlace)) {
    // Each line is read before the off-canvas test, so the decoder stays in step with the stream
    // even when the row is skipped.
    if (DGifGetLine(gif, line.data(), desc.Width) != GIF_OK) return gif_error(gif->Error);
    const long y = static_cast<long>(desc.Top) + row;
    if (y < 0 || y >= static_cast<long>(canvas.height)) continue;
    for (int i = 0; i < desc.Width; ++i) {
      const long x = static_cast<long>(desc.Left) + i;
      const int index = line[static_cast<std::size_t>(i)];
      if (x < 0 || x >= static_cast<long>(canvas.width)) continue;
      // Transparent pixels and indexes beyond the colour map leave the canvas white.
      if ((transparency.present && index == transparency.index) || index >= map->ColorCount) continue;
      const GifColorType& c = map->Colors[index];
      std::uint8_t* px = &canvas.pixels[(static_cast<std::size_t>(y) * canvas.width + static_cast<std::size_t>(x)) * 3];
      px[0] = c.Red;
      px[1] = c.Green;
      px[2] = c.Blue;
    }
  }
  return Status::ok();
}

}  // namespace

Result<RgbImage> decode_gif(std::string_view bytes) {
  GifSource src{bytes};
  int err = 0;
  std::unique_ptr<GifFileType, GifCloser> gif(DGifOpen(&src, &read_from_memory, &err));
  if (!gif) return gif_error(err);
  if (gif->SWidth <= 0 || gif->SHeight <= 0) return Error{"gif: image has no pixels"};
  const auto w = static_cast<std::uint32_t>(gif->SWidth);
  const auto h = static_cast<std::uint32_t>(gif->SHeight);
  const auto size = checked_image_bytes(w, h, 3);
  if (!size) return image_too_large_error(w, h);
  // One byte codes at most 10923 pixels: a 100-byte file may declare up to 1,092,300, so a 2000 x
  // 1000 screen is refused.
  if (std::uint64_t{w} * h > bytes.size() * kMaxPixelsPerByte) return Error{"gif: image data missing"};

  Transparency transparency;
  for (;;) {
    GifRecordType record = UNDEFINED_RECORD_TYPE;
    // The loop ends at the first image, the terminator or an error.
    if (DGifGetRecordType(gif.get(), &record) != GIF_OK) return gif_error(gif->Error);
    if (record == TERMINATE_RECORD_TYPE) return Error{"gif: no image"};
    if (record == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* block = nullptr;
      if (DGifGetExtension(gif.get(), &code, &block) != GIF_OK) return gif_error(gif->Error);
      // The graphics control block before the first frame names its
      // transparent colour.
      if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= 4) {
        // block[0] is the block length, bit 0 of block[1] flags transparency, and block[4] is the
        // index.
        transparency.present = (block[1] & 0x01) != 0;
        transparency.index = block[4];
      }
      // Remaining sub-blocks are drained until giflib returns null.
      while (block) {
        if (DGifGetExtensionNext(gif.get(), &block) != GIF_OK) return gif_error(gif->Error);
      }
      continue;
    }
    if (record == IMAGE_DESC_RECORD_TYPE) {
      if (DGifGetImageDesc(gif.get()) != GIF_OK) return gif_error(gif->Error);
      RgbImage canvas{w, h, std::vector<std::uint8_t>(*size, 255)};
      if (Status s = draw_frame(gif.get(), transparency, canvas); !s) return s.error();
      return canvas;
    }
  }
}

}  // namespace lumvane::thumbnails
