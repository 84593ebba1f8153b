// Writing a whole buffer to a file descriptor.
#pragma once

#include <cstddef>

namespace lumvane::base {

// Writes all `size` bytes, retrying interrupted and partial writes. Returns
// false when the descriptor fails first. Async-signal-safe (write and errno only).
bool write_all_to_fd(int fd, const char* data, std::size_t size);

}  // namespace lumvane::base
