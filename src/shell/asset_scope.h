// The files the local-file ("asset") protocol may serve to the page: under the
// application data folder's previews/, under the folders of the signed-in
// user's albums, and the temporary files and folders the program itself made.
// Any other path is refused, so a script in the page cannot read the user's
// other files, nor the catalogue or the signing secret beside the previews.
#pragma once

#include <filesystem>
#include <functional>
#include <mutex>
#include <vector>

namespace lumvane::shell {

enum class AssetAccess { Allowed, Forbidden, Missing };

struct AssetLookup {
  AssetAccess access = AssetAccess::Forbidden;
  std::filesystem::path file;  // canonical; set when Allowed
};

// Thread-safe. One process-wide instance serves the window (asset_scope()).
class AssetScope {
 public:
  // The album folders of the signed-in user; asked at every lookup, from the
  // shell's thread, so it must be cheap. Empty when nobody is signed in.
  using FolderSource = std::function<std::vector<std::filesystem::path>()>;

  // Serves the previews/ folder of the application data folder `dir`.
  void set_app_data_dir(const std::filesystem::path& dir);
  void set_album_folders(FolderSource source);
  // A temporary file or folder the program made; a folder admits what is under it.
  void allow_temp_path(const std::filesystem::path& path);
  void forget_temp_path(const std::filesystem::path& path);

  // Resolves a requested absolute path through its symbolic links and checks
  // the real file against the scope. A missing path outside the scope is
  // Forbidden, so the page learns nothing about files it may not read.
  AssetLookup lookup(const std::filesystem::path& requested) const;

 private:
  std::vector<std::filesystem::path> roots() const;

  mutable std::mutex mu_;
  // Guarded by mu_.
  std::filesystem::path app_data_dir_;
  FolderSource album_folders_;
  std::vector<std::filesystem::path> temp_paths_;
};

AssetScope& asset_scope();

}  // namespace lumvane::shell
