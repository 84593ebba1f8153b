#include "shell/update_install.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "base/debug_log.h"
#include "base/file_io.h"
#include "base/http_download.h"
#include "shell/update_package.h"

namespace lumvane::shell {

namespace fs = std::filesystem;

namespace {

constexpr std::chrono::milliseconds kConnectTimeout{15'000};

// Removes a temporary file or folder of this installation unless it was
// moved into place.
class RemoveUnlessKept {
 public:
  RemoveUnlessKept() = default;
  ~RemoveUnlessKept() {
    if (path_.empty()) return;
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  RemoveUnlessKept(const RemoveUnlessKept&) = delete;
  RemoveUnlessKept& operator=(const RemoveUnlessKept&) = delete;

  void watch(fs::path path) { path_ = std::move(path); }
  void keep() { path_.clear(); }

 private:
  fs::path path_;
};

nlohmann::ordered_json progress_message(const char* event, nlohmann::ordered_json data = nullptr) {
  nlohmann::ordered_json message = {{"event", event}};
  if (!data.is_null()) message["data"] = std::move(data);
  return message;
}

Error beside_versions_error(int err) {
  return Error{"cannot write beside the installed versions: " + base::io_error(err).message};
}

// Streams the package into a new temporary file beside the versions.
Result<fs::path> download_package(const InstallLayout& layout, const UpdateManifest& manifest,
                                  const InstallProgressSink& progress, RemoveUnlessKept& cleanup) {
  std::string name = (layout.versions_dir / ".download-XXXXXX").string();
  base::UniqueFd fd(::mkostemp(name.data(), O_CLOEXEC));
  if (fd.get() < 0) return beside_versions_error(errno);
  cleanup.watch(name);

  progress(progress_message("Started", {{"contentLength", manifest.package_size}}));
  std::uint64_t received = 0;
  base::HttpBodySink sink{
      [] { return Status::ok(); },
      [&](std::string_view chunk) -> Status {
        if (received + chunk.size() > manifest.package_size)
          return Error{"the update package is larger than its manifest says (" +
                       std::to_string(manifest.package_size) + " bytes)"};
        if (Status s = base::write_all(fd.get(), chunk); !s) return s;
        received += chunk.size();
        progress(progress_message("Progress", {{"chunkLength", chunk.size()}}));
        return Status::ok();
      }};
  base::HttpDownloadRequest request;
  request.url = manifest.package_url;
  request.connect_timeout = kConnectTimeout;
  if (Status allowed = base::check_network_address(request.url); !allowed) return allowed.error();
  if (auto failure = base::http_download(request, sink)) return Error{failure->text};
  if (received != manifest.package_size)
    return Error{"the update package ended after " + std::to_string(received) + " of " +
                 std::to_string(manifest.package_size) + " bytes"};
  if (Status s = fd.close(); !s) return s.error();
  progress(progress_message("Finished"));
  return fs::path(name);
}

Status check_package_signature(const fs::path& package, const UpdateManifest& manifest, const UpdatePublicKey& key) {
  const MinisignSignature& signature = manifest.package_signature;
  if (Status verified = verify_minisign_file(key, signature, package); !verified) return verified;
  const std::string expected = package_trusted_comment(manifest.version);
  if (signature.trusted_comment != expected)
    return Error{"update signature's trusted comment reads \"" + signature.trusted_comment + "\", expected \"" +
                 expected + "\""};
  return Status::ok();
}

// Unpacks into a new temporary folder and syncs it to the disk, so the
// switch never names a version whose files are not there after a crash.
Result<fs::path> unpack_beside_versions(const InstallLayout& layout, const fs::path& package,
                                        RemoveUnlessKept& cleanup) {
  std::string name = (layout.versions_dir / ".unpack-XXXXXX").string();
  if (!::mkdtemp(name.data())) return beside_versions_error(errno);
  cleanup.watch(name);
  if (::chmod(name.c_str(), 0755) != 0) return base::io_error(errno);
  if (Status s = unpack_update_package(package, name); !s) return s.error();
  base::UniqueFd dir(::open(name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0 || ::syncfs(dir.get()) != 0) return base::io_error(errno);
  return fs::path(name);
}

// Renames the unpacked folder to the version's name. A folder of that name
// left by an earlier attempt is swapped out whole and then removed.
Status move_into_place(const fs::path& unpacked, const fs::path& target, RemoveUnlessKept& cleanup) {
  if (::renameat2(AT_FDCWD, unpacked.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) {
    cleanup.keep();
    return Status::ok();
  }
  if (errno == EINVAL) {
    // A file system without renameat2's flags: the plain way.
    std::error_code ec;
    fs::remove_all(target, ec);
    if (ec) return base::io_error(ec.value());
    if (::rename(unpacked.c_str(), target.c_str()) != 0) return base::io_error(errno);
    cleanup.keep();
    return Status::ok();
  }
  if (errno != EEXIST) return base::io_error(errno);
  if (::renameat2(AT_FDCWD, unpacked.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) != 0)
    return base::io_error(errno);
  return Status::ok();  // the old folder now has the temporary name, which the cleanup removes
}

// Points `current` at `version` by renaming a new link over it: a reader
// sees the old link or the new one, never none.
Status switch_current(const InstallLayout& layout, const std::string& version) {
  const fs::path staged = layout.versions_dir / (".current-" + std::to_string(::getpid()));
  ::unlink(staged.c_str());
  if (::symlink(version.c_str(), staged.c_str()) != 0) return base::io_error(errno);
  if (::rename(staged.c_str(), layout.current_link.c_str()) != 0) {
    const int err = errno;
    ::unlink(staged.c_str());
    return base::io_error(err);
  }
  base::UniqueFd dir(::open(layout.versions_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0) ::fsync(dir.get());
  return Status::ok();
}

// Removes every version folder but the new and the previous one. A folder
// that cannot go stays, and the log says so.
void remove_older_versions(const InstallLayout& layout, const std::string& current, const std::string& previous) {
  std::error_code ec;
  for (const fs::directory_entry& entry : fs::directory_iterator(layout.versions_dir, ec)) {
    const std::string name = entry.path().filename().string();
    if (name == current || name == previous || !is_version_folder_name(name)) continue;
    std::error_code type_ec;
    if (entry.is_symlink(type_ec) || !entry.is_directory(type_ec)) continue;
    std::error_code remove_ec;
    fs::remove_all(entry.path(), remove_ec);
    if (remove_ec)
      base::push_debug_log("[updater] could not remove " + entry.path().string() + ": " +
                           base::io_error(remove_ec.value()).message);
  }
}

}  // namespace

Status install_update(const InstallLayout& layout, const UpdateManifest& manifest, const UpdatePublicKey& key,
                      const InstallProgressSink& progress) {
  RemoveUnlessKept downloaded_cleanup;
  auto package = download_package(layout, manifest, progress, downloaded_cleanup);
  if (!package) return package.error();
  if (Status s = check_package_signature(*package, manifest, key); !s) return s;

  RemoveUnlessKept unpacked_cleanup;
  auto unpacked = unpack_beside_versions(layout, *package, unpacked_cleanup);
  if (!unpacked) return unpacked.error();
  const std::string& version = manifest.version.text;
  if (Status s = move_into_place(*unpacked, layout.versions_dir / version, unpacked_cleanup); !s) return s;

  std::error_code ec;
  const std::string previous = fs::read_symlink(layout.current_link, ec).filename().string();
  if (Status s = switch_current(layout, version); !s) return s;
  base::push_debug_log("[updater] installed " + version + (previous.empty() ? "" : " over " + previous));
  remove_older_versions(layout, version, previous);
  return Status::ok();
}

}  // namespace lumvane::shell
