// The head of a request to the agent endpoint: request line and headers.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "agent/loopback_http.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view head(reinterpret_cast<const char*>(data), size);
  (void)lumvane::agent::parse_http_request_head(head);
  return 0;
}
