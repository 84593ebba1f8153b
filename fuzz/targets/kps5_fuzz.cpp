// A face's stored five landmark points.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "library/kps5_landmarks.h"

// Hands every input byte to the landmark parser as one view; the result is dropped, so only
// crashes count.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)lumvane::library::parse_kps5_landmarks(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
