// The fast grid thumbnail ("<key>_fast.jpg"), cut from a JPEG embedded in the
// photo. Writers of one file take turns through a process-wide lock table;
// writers of different files run in parallel. None of these report errors.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace lumvane::thumbnails {

// Where a decode writes the photo's fast preview on the way.
struct PreviewSink {
  std::filesystem::path previews_dir;
  std::int64_t album_id = 0;
  std::filesystem::path source_path;
};

// The bytes to store: the embedded JPEG itself when it is upright and at most
// 480 px; else re-encoded upright, fitted to 480 x 480, quality 75, 4:2:0.
// A JPEG that does not decode is stored as it is.
std::string prepare_fast_preview_bytes(std::string_view jpeg);

// Writes through "<name>.jpg.tmp" and a rename, creating missing parent
// folders, so a reader never meets half a file. False on any failure (the
// temporary file is removed).
bool write_file_atomic(const std::filesystem::path& path, std::string_view bytes);

// Writes the photo's fast preview from embedded JPEG bytes (at least 32 bytes,
// starting FF D8) unless one longer than 32 bytes exists. The path, or none.
std::optional<std::filesystem::path> write_preview_jpeg(const std::filesystem::path& previews_dir,
                                                        std::int64_t album_id,
                                                        const std::filesystem::path& source_path,
                                                        std::string_view jpeg);

// The fast preview of a raw photo from its embedded JPEG: the existing file
// when there is one, else written now. The path, or none.
std::optional<std::filesystem::path> preview_from_raw_thumb(const std::filesystem::path& previews_dir,
                                                            std::int64_t album_id,
                                                            const std::filesystem::path& source_path);

}  // namespace lumvane::thumbnails
