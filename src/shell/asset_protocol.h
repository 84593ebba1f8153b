// The request side of the local-file ("asset") protocol: which file a URL
// names and which bytes of it a Range header asks for.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

namespace lumvane::shell {

// The file a request path names: the front-end puts the whole
// percent-encoded path after "asset://localhost/".
std::filesystem::path asset_file_path(std::string_view url_path);

struct ByteRange {
  std::uint64_t first = 0;
  std::uint64_t last = 0;  // inclusive
  std::uint64_t length() const { return last - first + 1; }
};

struct RangeRequest {
  enum class Kind { Whole, Partial, Unsatisfiable };
  Kind kind = Kind::Whole;
  ByteRange range;
};

// Reads a "Range" header against a file of `size` bytes. No header, another
// unit, a malformed value or several ranges answer the whole file; one range
// that starts past the end is Unsatisfiable; a range is cut to the file and
// to at most `max_length` bytes.
RangeRequest parse_range_header(std::string_view header, std::uint64_t size,
                                std::uint64_t max_length);

}  // namespace lumvane::shell
