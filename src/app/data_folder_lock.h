// One running program per application data folder: two processes on one
// catalogue would each end the other's running jobs at start-up and run the
// same album's work twice.
#pragma once

#include <filesystem>
#include <string>

#include "base/file_io.h"
#include "base/result.h"

namespace lumvane::app {

// The lock file inside the data folder.
inline constexpr const char* kDataFolderLockName = "lumvane.lock";

// The text a second start on a data folder in use ends with.
std::string data_folder_in_use_text(const std::filesystem::path& app_data_dir);

// An exclusive lock on the data folder, held until this object goes (the
// kernel drops it when the process ends, however it ends). An empty lock
// holds nothing.
class DataFolderLock {
 public:
  DataFolderLock() = default;

  // Takes the lock without waiting. Errors: data_folder_in_use_text when
  // another process (or another lock of this one) holds it, else the I/O
  // error of creating or locking the lock file.
  static Result<DataFolderLock> acquire(const std::filesystem::path& app_data_dir);

  bool held() const { return fd_.get() >= 0; }

 private:
  explicit DataFolderLock(base::UniqueFd fd) : fd_(std::move(fd)) {}
  base::UniqueFd fd_{-1};
};

}  // namespace lumvane::app
