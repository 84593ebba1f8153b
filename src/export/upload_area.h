// Where upload files are prepared and what of them the page may read: the
// folders this run made in the program's private temporary folder, and the
// files the user picked through a folder scan or a file inspection in this
// run. Nothing else is removed or read for an upload, so a page script can
// neither delete nor read other files through these commands.
#pragma once

#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace lumvane::exporting {

inline constexpr std::string_view kGalleryUploadPrefix = "lumvane-upload-";
inline constexpr std::string_view kDirectUploadPrefix = "lumvane-direct-upload-";

// Tells the window which paths its page may load (the asset scope), as
// they come and go; either may be empty.
struct PageShare {
  std::function<void(const std::filesystem::path&)> allow;
  std::function<void(const std::filesystem::path&)> forget;
};

// Thread-safe.
class UploadArea {
 public:
  // Folders go into the private folder inside `system_temp`; what may be
  // read is also handed to `share`.
  explicit UploadArea(std::filesystem::path system_temp, PageShare share = {});
  UploadArea(const UploadArea&) = delete;
  UploadArea& operator=(const UploadArea&) = delete;

  // A new owner-only folder "<prefix><pid>-<nanoseconds>", never one that
  // exists; "Could not create upload folder: " and the system's text.
  Result<std::filesystem::path> create_folder(std::string_view prefix);

  // Removes a folder this run made and has not removed yet, after the
  // checks of its kind: "Temp folder is not available: ", "Upload folder is
  // not available: " (each with the system's text), "Refusing to remove a
  // folder outside the temp directory.", "Refusing to remove an unrelated
  // folder.", "Could not remove prepared photos: " and the system's text.
  // Nothing is deleted on a refusal.
  Status remove_folder(const std::string& dir, std::string_view prefix);

  // Removes a folder of create_folder at once (a failure is ignored).
  void discard_folder(const std::filesystem::path& folder);

  // Notes a file the user picked; ignored when it cannot be resolved.
  void list_file(const std::filesystem::path& file);
  // Whether the file was picked in this run (compared by its real path).
  bool is_listed(const std::filesystem::path& file) const;
  // Whether a page may read the path: a picked file, or anything under a
  // folder of this run. A path that cannot be resolved may not.
  bool may_read(const std::filesystem::path& path) const;

 private:
  Result<std::filesystem::path> private_folder() const;
  void forget_folder(const std::filesystem::path& folder);

  const std::filesystem::path system_temp_;
  const PageShare share_;
  mutable std::mutex mu_;
  // Guarded by mu_ (real paths).
  std::vector<std::filesystem::path> folders_;
  std::vector<std::filesystem::path> files_;
};

}  // namespace lumvane::exporting
