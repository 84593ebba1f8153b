#include "db/album_process_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <mutex>
#include <unordered_map>
#include <utility>

#include <nlohmann/json.hpp>

#include "base/fd_write.h"
#include "base/time_text.h"
#include "base/no_destructor.h"

namespace lumvane::db {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMaxFileStemChars = 80;

struct AlbumLogEntry {
  std::string album_name;
  fs::path path;
};

struct AlbumLogState {
  std::mutex mu;
  // Guarded by mu.
  fs::path logs_dir;
  std::unordered_map<std::int64_t, AlbumLogEntry> albums;
};

AlbumLogState& state() {
  static base::NoDestructor<AlbumLogState> s;
  return *s;
}

struct AlbumContext {
  std::int64_t album_id = 0;
  std::string album_name;
};

thread_local std::optional<AlbumContext> t_album;

bool is_kept_char(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_';
}


void create_empty_file(const fs::path& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd >= 0) ::close(fd);
}

// One write for the whole record on an append handle: the kernel places it at
// the end of the file, so concurrent writers cannot split each other's lines.
void append_to_file(const fs::path& path, const std::string& bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  (void)base::write_all_to_fd(fd, bytes.data(), bytes.size());
  ::close(fd);
}

}  // namespace

std::string album_log_file_name(std::string_view album_name, std::int64_t album_id) {
  // Byte by byte: every byte of a multi-byte character is replaced, and the
  // run folds to one "_", as one replaced character would.
  std::string out;
  for (char ch : album_name) {
    auto c = static_cast<unsigned char>(ch);
    if (is_kept_char(c)) {
      out.push_back(ch);
    } else if (out.empty() || out.back() != '_') {
      out.push_back('_');
    }
  }
  auto first = out.find_first_not_of('_');
  if (first == std::string::npos) {
    out = "album";
  } else {
    out = out.substr(first, out.find_last_not_of('_') - first + 1);
    if (out.size() > kMaxFileStemChars) out.resize(kMaxFileStemChars);
  }
  return out + "_" + std::to_string(album_id) + ".jsonl";
}

void init_album_process_log(const fs::path& logs_dir) {
  std::error_code ec;
  fs::create_directories(logs_dir, ec);
  AlbumLogState& s = state();
  std::lock_guard lock(s.mu);
  s.logs_dir = logs_dir;
}

std::optional<fs::path> register_album_log(std::int64_t album_id, const std::string& album_name) {
  AlbumLogState& s = state();
  fs::path path;
  {
    std::lock_guard lock(s.mu);
    if (s.logs_dir.empty()) return std::nullopt;
    if (auto it = s.albums.find(album_id); it != s.albums.end()) return it->second.path;
    path = s.logs_dir / album_log_file_name(album_name, album_id);
  }
  // The file is made outside the lock so that a slow disk never holds up the
  // logging of every other album; records append with O_CREAT anyway.
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  create_empty_file(path);
  std::lock_guard lock(s.mu);
  auto [it, inserted] = s.albums.emplace(album_id, AlbumLogEntry{album_name, path});
  return it->second.path;
}

void append_album_log(std::int64_t album_id, std::string_view stage, std::string_view event,
                      const nlohmann::ordered_json& data) {
  AlbumLogEntry entry;
  {
    AlbumLogState& s = state();
    std::lock_guard lock(s.mu);
    auto it = s.albums.find(album_id);
    if (it == s.albums.end()) return;
    entry = it->second;
  }
  try {
    nlohmann::ordered_json record{{"tsMs", base::now_ms()},     {"albumId", album_id},
                                  {"albumName", entry.album_name}, {"stage", stage},
                                  {"event", event},       {"data", data}};
    // Invalid UTF-8 (say, from a file path) is replaced rather than losing the record.
    std::string line = record.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    line.push_back('\n');
    append_to_file(entry.path, line);
  } catch (...) {
    // Best effort: the record is lost, the state is unchanged.
  }
}

void set_album_log_context(std::int64_t album_id, const std::string& album_name) {
  t_album = AlbumContext{album_id, album_name};
}

void clear_album_log_context() { t_album.reset(); }

void enter_album_log_context(std::int64_t album_id) {
  std::string name;
  {
    AlbumLogState& s = state();
    std::lock_guard lock(s.mu);
    auto it = s.albums.find(album_id);
    if (it == s.albums.end()) return;
    name = it->second.album_name;
  }
  t_album = AlbumContext{album_id, std::move(name)};
}

void mirror_debug_line_to_album_log(const std::string& line) {
  if (!t_album) return;
  try {
    AlbumContext current = *t_album;
    (void)register_album_log(current.album_id, current.album_name);
    append_album_log(current.album_id, "debug", "line", nlohmann::ordered_json{{"message", line}});
  } catch (...) {
    // push_debug_log never fails: a lost mirror line is acceptable.
  }
}

}  // namespace lumvane::db
