// A JPEG's frame size as read from its header, and the scaled decoders the
// thumbnails and the analysis use.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "thumbnails/jpeg_decode.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (!lumvane::thumbnails::read_image_dimensions(bytes)) return 0;
  (void)lumvane::thumbnails::decode_jpeg_scaled(bytes, 256);
  (void)lumvane::thumbnails::decode_jpeg_gray_scaled(bytes, 128);
  return 0;
}
