// The request target of the browser's sign-in callback.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "auth/oauth_listener.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)lumvane::auth::parse_oauth_callback(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
