// Per-album JSON-lines process logs under logs/: the table of known albums and
// their files, one compact record a line, and the calling thread's current
// album for the copying of debug lines. Best effort and silent: nothing here
// reports a failure (a report through the debug log would feed back in).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace lumvane::db {

// Creates the folder (failure ignored) and makes it the folder of the album
// logs, replacing an earlier one; albums already registered keep their paths.
void init_album_process_log(const std::filesystem::path& logs_dir);

// Makes sure the album has a log file (created empty) and returns its path.
// The first registration in the process fixes the path and the name; later
// ones return the same path. Returns nullopt while no logs folder is set.
// Thread-safe.
std::optional<std::filesystem::path> register_album_log(std::int64_t album_id,
                                                        const std::string& album_name);

// Appends one record {tsMs, albumId, albumName, stage, event, data} to the
// album's file with a single append, so records from concurrent writers never
// mix within a line. Does nothing for an album not registered in this process.
// Thread-safe; never fails.
void append_album_log(std::int64_t album_id, std::string_view stage, std::string_view event,
                      const nlohmann::ordered_json& data);

// The calling thread's current album, whose log receives its debug lines.
void set_album_log_context(std::int64_t album_id, const std::string& album_name);
void clear_album_log_context();
// Makes a registered album current on this thread; leaves the thread's album
// unchanged when the id is not registered.
void enter_album_log_context(std::int64_t album_id);

// Writes the debug line into the calling thread's current album log as stage
// "debug", event "line". Never fails; a thread without an album writes nothing.
void mirror_debug_line_to_album_log(const std::string& line);

// The file name of an album's log: the sanitised name (ASCII letters, digits,
// "-", "." and "_" kept, other runs folded to one "_", outer "_" trimmed,
// "album" when empty, at most 80 characters), "_", the id, ".jsonl".
std::string album_log_file_name(std::string_view album_name, std::int64_t album_id);

}  // namespace lumvane::db
