// Model files on disk: their SHA-256 and ".sha256" sidecar, the checks that
// decide whether a file can be used, the move of a finished file into place,
// and the look-up of an installed model (moving one from its earlier flat
// place). Everything blocks the calling thread and takes no lock.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "base/result.h"
#include "cull/models/model_paths.h"

namespace lumvane::models {

// F's path text followed by ".sha256".
std::filesystem::path sidecar_path(const std::filesystem::path& file);

// 64 lower-case hex digits of the file's SHA-256, read in 64 KiB chunks; the
// I/O error text otherwise.
Result<std::string> sha256_file_hex(const std::filesystem::path& path);

// Writes the file's digest (64 characters, no line end) to its sidecar.
Status write_sha256_sidecar(const std::filesystem::path& path);

// True when the file (links followed) has at least `min_size` bytes and its
// digest equals `expected` ignoring case; with `expected` empty, true unless
// a readable sidecar disagrees with the file's digest. Never fails.
bool verify_model_file(const std::filesystem::path& path, const std::string& expected, uint64_t min_size);

// verify_model_file, and false unless `path` is a regular file.
bool verify_installed_model(const std::filesystem::path& path, const std::string& expected, uint64_t min_size);

// A regular file of at least `min_size` bytes; no digest is computed.
bool model_file_present(const std::filesystem::path& path, uint64_t min_size);

// Deletes the file (when regular) and its sidecar, ignoring errors.
void remove_model_file(const std::filesystem::path& path);

// Moves `source` over `dest` (folders created) by rename, so a reader sees the
// old file or the new one and never neither; across file systems it copies to
// a temporary name beside `dest` and renames that. Same path: nothing to do.
Status install_downloaded_model(const std::filesystem::path& source, const std::filesystem::path& dest);

// The alias path when it holds a verified file; else the earlier flat file,
// when it verifies, moved to the alias path (its sidecar removed); else none.
// An error only when that move fails.
Result<std::optional<std::filesystem::path>> resolve_installed_model(const std::filesystem::path& app_data_dir,
                                                                     const ModelAlias& alias,
                                                                     const std::string& expected, uint64_t min_size);

// True for exactly 64 hex digits (either case).
bool is_sha256_hex(const std::string& text);

}  // namespace lumvane::models
