/*
 * AssetScope keeps its roots under a mutex. lookup rebuilds the allowed roots on every call from
 * the previews folder, the temporary paths and the album callback, and resolves each root. It then
 * canonicalises the requested path and allows only regular files under some root. Missing is
 * reported only for a path that lies inside the scope.
 */
#include "shell/asset_scope.h"
#include "base/no_destructor.h"

#include <algorithm>

namespace lumvane::shell {

namespace fs = std::filesystem;

namespace {

// The one folder of the data folder the page shows files from.
constexpr const char* kPreviewsFolder = "previews";

// Whole-component prefix: /a/bc is not within /a/b.
bool is_within(const fs::path& path, const fs::path& root) {
  if (root.empty()) return false;
  // The comparison is by path component. Requesting /a/b/c against root /a/b uses up the root, so
  // it is within. /a/bc differs at "bc" versus "b", so it is not.
  auto [root_end, path_it] = std::mismatch(root.begin(), root.end(), path.begin(), path.end());
  (void)path_it;
  return root_end == root.end();
}

fs::path real_or_normal(const fs::path& path) {
  std::error_code ec;
  fs::path real = fs::weakly_canonical(path, ec);
  // weakly_canonical resolves symbolic links in the existing prefix. On error it falls back to
  // lexical normalisation, so the path can still be compared.
  return ec ? path.lexically_normal() : real;
}

}  // namespace

void AssetScope::set_app_data_dir(const fs::path& dir) {
  std::lock_guard lock(mu_);
  app_data_dir_ = dir;
}

void AssetScope::set_album_folders(FolderSource source) {
  std::lock_guard lock(mu_);
  album_folders_ = std::move(source);
}

void AssetScope::allow_temp_path(const fs::path& path) {
  // Temporary paths are normalised the same way here and in forget_temp_path, so forgetting
  // matches what was stored. std::erase removes every equal entry.
  fs::path real = real_or_normal(path);
  std::lock_guard lock(mu_);
  temp_paths_.push_back(std::move(real));
}

void AssetScope::forget_temp_path(const fs::path& path) {
  fs::path real = real_or_normal(path);
  std::lock_guard lock(mu_);
  std::erase(temp_paths_, real);
}

std::vector<fs::path> AssetScope::roots() const {
  std::vector<fs::path> roots;
  FolderSource albums;
  {
    std::lock_guard lock(mu_);
    if (!app_data_dir_.empty()) roots.push_back(app_data_dir_ / kPreviewsFolder);
    roots.insert(roots.end(), temp_paths_.begin(), temp_paths_.end());
    albums = album_folders_;
  }
  // Asked outside the lock: the source may take locks of its own.
  if (albums) {
    for (fs::path& folder : albums()) roots.push_back(std::move(folder));
  }
  // Roots are resolved into the same form as the canonical requested path. Otherwise a root
  // reached through a symbolic link would never match.
  for (fs::path& root : roots) root = real_or_normal(root);
  return roots;
}

AssetLookup AssetScope::lookup(const fs::path& requested) const {
  // Relative paths and paths containing a NUL are Forbidden before any file-system call.
  if (!requested.is_absolute() || requested.native().find('\0') != std::string::npos) return {};
  const std::vector<fs::path> allowed = roots();
  auto in_scope = [&](const fs::path& p) {
    return std::any_of(allowed.begin(), allowed.end(),
                       [&](const fs::path& root) { return is_within(p, root); });
  };
  std::error_code ec;
  fs::path real = fs::canonical(requested, ec);
  if (ec) {
    // When canonical fails (for example, because the file does not exist), scope is judged on the
    // lexically normalised request. Only an in-scope path reveals that it is Missing.
    if (in_scope(requested.lexically_normal())) return {AssetAccess::Missing, {}};
    return {};
  }
  if (!in_scope(real)) return {};
  // A directory or other non-regular file inside the scope is answered as Missing.
  if (!fs::is_regular_file(real, ec)) return {AssetAccess::Missing, {}};
  return {AssetAccess::Allowed, real};
}

AssetScope& asset_scope() {
  static base::NoDestructor<AssetScope> scope;  // the shell may serve during exit
  return *scope;
}

}  // namespace lumvane::shell
