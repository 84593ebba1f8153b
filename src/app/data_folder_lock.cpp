// flock on a file in the folder: the lock belongs to the open file, so it
// ends with the process even after kill -9, and a stale file locks nothing.
#include "app/data_folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>

#include "base/utf8.h"

namespace lumvane::app {

std::string data_folder_in_use_text(const std::filesystem::path& app_data_dir) {
  return "Lumvane is already running with the data folder " + base::to_utf8_lossy(app_data_dir.native()) +
         "; only one instance can use it at a time.";
}

Result<DataFolderLock> DataFolderLock::acquire(const std::filesystem::path& app_data_dir) {
  const std::filesystem::path file = app_data_dir / kDataFolderLockName;
  base::UniqueFd fd(::open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600));
  if (fd.get() < 0) return base::io_error(errno);
  while (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK) return Error{data_folder_in_use_text(app_data_dir)};
    return base::io_error(errno);
  }
  return DataFolderLock(std::move(fd));
}

}  // namespace lumvane::app
