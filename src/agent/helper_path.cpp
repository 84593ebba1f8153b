#include "agent/helper_path.h"

#include <filesystem>

#include "base/file_io.h"
#include "shell/app_folders.h"

namespace lumvane::agent {

namespace fs = std::filesystem;

namespace {

// The helper beside the program, and where its mirror goes (none without a
// data folder).
struct HelperPlaces {
  fs::path source;
  std::optional<fs::path> mirror;
};

std::optional<HelperPlaces> helper_places() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return std::nullopt;
  if (!exe.has_parent_path()) return std::nullopt;
  fs::path source = exe.parent_path() / kHelperFileName;
  if (!fs::is_regular_file(source, ec)) return std::nullopt;
  HelperPlaces places{source, std::nullopt};
  if (auto root = shell::user_data_root()) places.mirror = *root / "lumvane" / source.filename();
  return places;
}

}  // namespace

void mirror_agent_helper() {
  const auto places = helper_places();
  if (!places || !places->mirror) return;
  const fs::path& source = places->source;
  const fs::path& target = *places->mirror;
  std::error_code ec;
  fs::create_directories(target.parent_path(), ec);
  if (ec) return;

  bool copy = true;
  if (fs::is_regular_file(target, ec)) {
    std::error_code se, te;
    auto source_size = fs::file_size(source, se);
    auto source_time = fs::last_write_time(source, se);
    auto target_size = fs::file_size(target, te);
    auto target_time = fs::last_write_time(target, te);
    if (se) copy = false;
    else if (te) copy = true;
    else copy = !(source_size == target_size && target_time >= source_time);
  }
  if (!copy) return;
  // Under a temporary name, then renamed: an assistant starting the helper
  // never runs half a copy.
  if (!base::copy_file_atomically(source, target)) return;
  // Keep the source's time so the next start sees an up-to-date copy.
  fs::last_write_time(target, fs::last_write_time(source, ec), ec);
}

std::optional<std::string> agent_helper_path() {
  const auto places = helper_places();
  if (!places) return std::nullopt;
  std::error_code ec;
  if (places->mirror && fs::is_regular_file(*places->mirror, ec)) return places->mirror->string();
  return places->source.string();
}

}  // namespace lumvane::agent
