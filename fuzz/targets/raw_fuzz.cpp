// A raw file through the shim over the raw decoder: open, metadata, the
// embedded preview and the half-size picture, as the previews ask for them.
#include <cstddef>
#include <cstdint>

#include "fuzz_file.h"
#include "thumbnails/raw_decode.h"

namespace thumbnails = lumvane::thumbnails;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto handle = thumbnails::raw_open(lumvane::fuzz::input_file(data, size, ".dng"));
  if (!handle) return 0;
  (void)thumbnails::raw_metadata(*handle);
  (void)thumbnails::raw_jpeg_thumb(*handle);
  (void)thumbnails::raw_half_size_rgb(*handle);
  return 0;
}
