// How the edit sessions write files that others read (edit records, preview
// JPEGs, live frames, crop views): the bytes go to a fresh temporary file in
// the target's folder, which is then renamed over the target, so a reader
// never meets half a file and a failed write leaves the old file in place.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace lumvane::manual_edit {

// Synced files survive a power cut once the call returns; derived images that
// are rendered again anyway skip the flush.
enum class Durability { kSynced, kUnsynced };

// The step that failed, in the edit record's words ("create_dir_all
// <folder>", "write <temporary path>", "rename <temporary path> -> <path>"),
// and the system's error text.
struct ReplaceFailure {
  std::string step;
  Error os_error;

  std::string text() const { return step + ": " + os_error.message; }
};

// "<file name>.<process id>.<nanoseconds since 1970>.tmp" beside `path`;
// `fallback_name` stands in for a file name that is empty or not UTF-8.
std::filesystem::path temporary_path_for(const std::filesystem::path& path, std::string_view fallback_name);

// Creates the missing folders above `path`, writes `bytes` to a temporary
// file (never one that exists already) and renames it over `path`. The
// temporary file never outlives a failure. Thread-safe: writers of one
// target each use their own temporary file, and the last rename wins.
[[nodiscard]] std::optional<ReplaceFailure> replace_file(const std::filesystem::path& path, std::string_view bytes,
                                                         Durability durability,
                                                         std::string_view fallback_name = "file");

}  // namespace lumvane::manual_edit
