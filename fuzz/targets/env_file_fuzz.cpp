// An env file's text, as read at start-up and from the sealed settings.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/env_files.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)lumvane::base::parse_env_text(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
