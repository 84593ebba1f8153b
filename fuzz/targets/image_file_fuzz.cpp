// The PNG, TIFF, WebP, BMP and GIF readers; the first byte picks the format
// so one corpus feeds all five.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "thumbnails/image_file_decode.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static constexpr std::array<std::string_view, 5> kExts = {"png", "tif", "webp", "bmp", "gif"};
  if (size == 0) return 0;
  std::string_view ext = kExts[data[0] % kExts.size()];
  (void)lumvane::thumbnails::decode_image_bytes(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1),
                                                ext);
  return 0;
}
