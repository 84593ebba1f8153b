// The request head of the browser's sign-in callback: its target, then the
// code, state or error in the query.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "auth/oauth_listener.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view head(reinterpret_cast<const char*>(data), size);
  (void)lumvane::auth::parse_oauth_callback(lumvane::auth::request_target(head));
  return 0;
}
