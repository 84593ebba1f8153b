#include "agent/helper_path.h"

#include <filesystem>

#include "base/file_io.h"
#include "shell/app_folders.h"

namespace lumvane::agent {

namespace fs = std::filesystem;

std::optional<std::string> agent_helper_path() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return std::nullopt;
  if (!exe.has_parent_path()) return std::nullopt;
  fs::path source = exe.parent_path() / kHelperFileName;
  if (!fs::is_regular_file(source, ec)) return std::nullopt;
  std::string fallback = source.string();

  auto root = shell::user_data_root();
  if (!root) return fallback;
  fs::path mirror_dir = *root / "lumvane";
  fs::create_directories(mirror_dir, ec);
  if (ec) return fallback;
  fs::path target = mirror_dir / source.filename();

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
  if (copy) {
    // Under a temporary name, then renamed: an assistant starting the helper
    // never runs half a copy.
    if (base::copy_file_atomically(source, target)) {
      // Keep the source's time so the next start sees an up-to-date copy.
      fs::last_write_time(target, fs::last_write_time(source, ec), ec);
    } else if (!fs::is_regular_file(target, ec)) {
      return fallback;
    }
  }
  return target.string();
}

}  // namespace lumvane::agent
