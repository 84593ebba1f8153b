/*
 * Builds a random version-4 UUID string from sixteen getrandom bytes.
 */
#include "manual_edit/session_id.h"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>

#include "base/file_io.h"
#include "base/hex.h"

namespace lumvane::manual_edit {

Result<std::string> random_session_id() {
  std::array<std::uint8_t, 16> bytes{};
  std::size_t filled = 0;
  // getrandom may return fewer bytes than asked or be interrupted by a signal, so the loop retries
  // until all 16 are filled.
  while (filled < bytes.size()) {
    const ssize_t n = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return base::io_error(errno);
    }
    filled += static_cast<std::size_t>(n);
  }
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0f) | 0x40);  // version 4
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3f) | 0x80);  // RFC 4122 variant
  std::string id = base::to_hex({reinterpret_cast<const char*>(bytes.data()), bytes.size()});
  // 32 hex digits become 8-4-4-4-12 groups; each offset already counts the hyphens inserted before
  // it.
  for (std::size_t at : {8, 13, 18, 23}) id.insert(at, 1, '-');
  return id;
}

}  // namespace lumvane::manual_edit
