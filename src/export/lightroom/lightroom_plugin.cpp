/*
 * Installs the shipped plug-in folder into the host program's Modules folder, removes the
 * plug-in's lines from its preference files, and passes it import requests through a file. Every
 * path starts from LightroomHost. lightroom_plugin_dir joins the Modules folder with the
 * identifier, and install, write_import_request and wait_for_import_request_consumed each fail or
 * give false when that folder is unknown. The source folder is the first entry of
 * LightroomSystem::plugin_sources that holds both Lua entry files. A request is written atomically
 * and the import link is opened; the caller then polls until the plug-in deletes the request file.
 */
#include "export/lightroom/lightroom_plugin.h"

#include <sys/stat.h>

#include <string_view>
#include <system_error>

#include "base/file_io.h"

namespace lumvane::exporting::lightroom {

namespace fs = std::filesystem;

namespace {

// Gap between checks of the request file; a 3 s limit gives about ten sleeps.
constexpr std::chrono::milliseconds kRequestPoll{300};
// Shared by the two calls that need the installed plug-in folder and fail when the host gives no
// Modules folder.
constexpr const char* kModulesNotFound = "Lightroom Modules folder not found on this OS";

// The error_code overload never throws, so any error, including a missing path, reads as "not a
// regular file".
bool is_file(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

// Builds the message from the code's numeric value through base::io_error.
std::string io_text(const std::error_code& ec) { return base::io_error(ec.value()).message; }

// The text cut after every line feed, each piece keeping its ending; the
// last piece may have none.
std::vector<std::string_view> lines_with_endings(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t begin = 0;
  while (begin < text.size()) {
    const std::size_t nl = text.find('\n', begin);
    // A line feed at index nl ends its piece at nl + 1, so the feed stays with its line. Example:
    // "a\nb" gives "a\n" and "b", "a\n" gives only "a\n", and an empty text gives no pieces.
    const std::size_t end = nl == std::string_view::npos ? text.size() : nl + 1;
    out.push_back(text.substr(begin, end - begin));
    begin = end;
  }
  return out;
}

// Rewrites one preference file without the lines that mention the plug-in identifier; a file that
// cannot be read as UTF-8 or has no mention is left untouched.
void drop_plugin_lines(const fs::path& file) {
  auto text = base::read_utf8_file(file);
  // The whole-text search skips splitting and rewriting for files that never mention the plug-in.
  if (!text || text->find(kPluginIdentifier) == std::string::npos) return;
  std::string kept;
  for (std::string_view line : lines_with_endings(*text)) {
    // Each kept piece carries its own ending, so joining them restores the other lines byte for
    // byte, carriage returns included.
    if (line.find(kPluginIdentifier) == std::string_view::npos) kept.append(line);
  }
  if (kept == *text) return;
  struct stat st {};
  // Keeps the file's permission bits (the 07777 mask covers setuid, setgid, sticky and rwx) across
  // the rewrite. If stat fails, the new file gets owner read and write only.
  const mode_t mode = ::stat(file.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0600;
  // Lightroom reads these whole: never leave one half written.
  (void)base::write_file_atomically(file, kept, mode);
}

}  // namespace

// Example: a Modules folder /m gives /m/<identifier>.lrplugin. A host with no Modules folder, such
// as LinuxLightroomHost, gives none.
std::optional<fs::path> lightroom_plugin_dir(const LightroomHost& host) {
  std::optional<fs::path> modules = host.modules_folder();
  if (!modules) return std::nullopt;
  return *modules / (std::string(kPluginIdentifier) + ".lrplugin");
}

// A missing source tree or executable, or an executable path without a parent, adds no entries, so
// the list may be empty.
std::vector<fs::path> bundled_plugin_candidates(const std::optional<fs::path>& source_tree,
                                                const std::optional<fs::path>& executable) {
  std::vector<fs::path> out;
  if (source_tree) out.push_back(*source_tree / "resources" / kShippedPluginFolderName);
  if (executable && executable->has_parent_path()) {
    const fs::path dir = executable->parent_path();
    out.push_back(dir / kShippedPluginFolderName);
    out.push_back(dir / "resources" / kShippedPluginFolderName);
    out.push_back(dir / ".." / "Resources" / kShippedPluginFolderName);
  }
  return out;
}

// An empty list gives none, and a folder holding only one of the two Lua files is passed over.
std::optional<fs::path> find_bundled_plugin_source(const std::vector<fs::path>& candidates) {
  for (const fs::path& c : candidates) {
    if (is_file(c / "Info.lua") && is_file(c / "Init.lua")) return c;
  }
  return std::nullopt;
}

// Walks one level with a non-throwing iterator and recurses for subfolders, so errors return as
// Status rather than exceptions. The first failure stops the copy and leaves what was already
// copied in place.
Status copy_dir_recursive(const fs::path& source, const fs::path& destination) {
  std::error_code ec;
  fs::create_directories(destination, ec);
  if (ec) return Error{"create plugin dir: " + io_text(ec)};
  fs::directory_iterator it(source, ec);
  if (ec) return Error{"read plugin source: " + io_text(ec)};
  // increment(ec) sets ec instead of throwing. It is checked at the top of the next pass, and once
  // more after the loop when the failing increment ended the iteration.
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) return Error{io_text(ec)};
    const fs::directory_entry& entry = *it;
    const fs::path target = destination / entry.path().filename();
    // A symlink to a folder is not walked into: is_directory follows the link but is_symlink does
    // not, so the link is handed to the file copy.
    const bool is_folder = entry.is_directory(ec) && !entry.is_symlink(ec);
    if (ec) return Error{io_text(ec)};
    if (is_folder) {
      if (Status s = copy_dir_recursive(entry.path(), target); !s) return s;
      continue;
    }
    if (Status s = base::copy_file_atomically(entry.path(), target); !s) {
      return Error{"copy plugin file: " + s.message()};
    }
  }
  if (ec) return Error{io_text(ec)};
  return Status::ok();
}

// The Modules folder is checked before the source is searched, so on a host without one the
// missing-folder error wins.
Result<fs::path> install_lightroom_plugin(const LightroomSystem& system) {
  const std::optional<fs::path> installed = lightroom_plugin_dir(system.host);
  if (!installed) return Error{kModulesNotFound};
  const std::optional<fs::path> source = find_bundled_plugin_source(system.plugin_sources);
  if (!source) return Error{"Bundled Lightroom plugin is missing from the app."};
  if (Status s = copy_dir_recursive(*source, *installed); !s) return s.error();
  return *installed;
}

// The extension comparison is exact and case-sensitive, so "x.AGPREFS" is skipped. An iteration
// error ends the list with what was found so far.
std::vector<fs::path> list_lightroom_preference_files(const fs::path& folder) {
  std::vector<fs::path> out;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return out;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    if (it->path().extension() == ".agprefs") out.push_back(it->path());
  }
  return out;
}

// Each file is handled on its own, and a failure on one does not stop the others.
void clear_plugin_preference_lines(const LightroomHost& host) {
  const std::optional<fs::path> folder = host.preference_folder();
  if (!folder) return;
  for (const fs::path& file : list_lightroom_preference_files(*folder)) drop_plugin_lines(file);
}

// Nothing here creates the plug-in folder; only the request file inside it is written.
Status write_import_request(const LightroomHost& host, const std::string& import_path) {
  const std::optional<fs::path> dir = lightroom_plugin_dir(host);
  if (!dir) return Error{kModulesNotFound};
  // Whole or not at all: the plug-in may read it the moment it appears.
  if (Status s = base::write_private_file_atomically(*dir / kImportRequestFileName, import_path + "\n"); !s) {
    return Error{"Could not ask Lightroom to import: " + s.message()};
  }
  return Status::ok();
}

// Two failures are told apart: the handler could not start, and its error text is kept, or it ran
// and exited non-zero.
Status open_lightroom_import_ui(ShellOpener& opener) {
  Result<int> exit_code = opener.open_link(kImportUiLink);
  if (!exit_code) return Error{"Couldn't open Lightroom Import: " + exit_code.message()};
  if (*exit_code != 0) return Error{"Couldn't open Lightroom Import."};
  return Status::ok();
}

bool wait_for_import_request_consumed(const LightroomHost& host, Clock& clock, std::chrono::seconds limit) {
  const std::optional<fs::path> dir = lightroom_plugin_dir(host);
  if (!dir) return false;
  const fs::path request = *dir / kImportRequestFileName;
  // A request file already gone counts as consumed at once, without reading the clock.
  if (!is_file(request)) return true;
  const auto start = clock.now();
  for (;;) {
    // At the limit a last check decides, so a file removed during the final sleep still counts.
    // Example: a 1 s limit checks at 0, 0.3, 0.6 and 0.9 s, and finally at 1.2 s.
    if (clock.now() - start >= limit) return !is_file(request);
    if (!is_file(request)) return true;
    clock.sleep_for(kRequestPoll);
  }
}

}  // namespace lumvane::exporting::lightroom
