// Writing a JPEG's own coded data as the export: upright as it is, or turned
// upright by a lossless transform of the coded blocks, never re-encoded.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace lumvane::exporting {

// JPEG bytes to be written unchanged, with their frame size.
struct PassThroughJpeg {
  std::string bytes;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// Takes the bytes over. Orientation 1 (or the `untagged` value when the bytes
// carry no orientation tag; 1 for a JPEG file, a raw's flip for its preview)
// gives them back as they are; 2..8 turn them losslessly. Any other case
// (unreadable size, another orientation, a turn that cannot be perfect
// because of partial edge blocks, a failed transform) hands the same bytes
// back unchanged as a std::string, for the caller to decode. Thread-safe.
std::variant<PassThroughJpeg, std::string> prepare_jpeg_passthrough(std::string bytes,
                                                                    std::uint32_t untagged = 1);

// The coded data turned upright for EXIF orientation 2..8 without decoding
// the pixels, the orientation tag of the result set to 1 (its other markers
// kept) or, when that entry cannot be rewritten, every marker dropped: a
// viewer must not turn the result again. None when the transform would drop
// partial edge blocks or fails.
std::optional<std::string> turn_jpeg_upright(std::string_view jpeg, std::uint32_t orientation);

// Sets the value of the Orientation entry of IFD 0 in the first EXIF segment
// before the scan to 1, in place, with every offset checked against the
// bytes. False (nothing changed) when no such entry is found.
bool reset_exif_orientation(std::string& jpeg);

}  // namespace lumvane::exporting
