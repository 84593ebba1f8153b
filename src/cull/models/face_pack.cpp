/*
 * Installs the face pack. ensure_face_pack first checks whether verified detector and recognition
 * models already sit at their alias paths. Otherwise it migrates an older unpacked folder, or
 * downloads the archive, extracts the manifest's members into a temporary folder and installs
 * them. install_face_pack copies verified detector, recognition and optional landmarks files to
 * their alias paths. Leftover archives, sidecars and folders are removed after each successful
 * road.
 */
#include "cull/models/face_pack.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string_view>

#include "base/debug_log.h"
#include "base/file_io.h"
#include "base/zip_archive.h"
#include "cull/models/model_ensure.h"
#include "cull/models/model_files.h"
#include "cull/models/model_paths.h"

namespace lumvane::models {

namespace fs = std::filesystem;

namespace {

// Keeps manifest order, so find_pack_member tries candidates in the order the manifest lists them.
std::vector<FacePackMember> members_of_role(const ModelStoreConfig& config, const std::string& role) {
  std::vector<FacePackMember> out;
  for (const auto& m : config.manifest.face_pack)
    if (m.role == role) out.push_back(m);
  return out;
}

const FacePackMember* member_named(const ModelStoreConfig& config, std::string_view name) {
  for (const auto& m : config.manifest.face_pack)
    if (m.name == name) return &m;
  return nullptr;
}

// True when the installed file at the alias path matches one member of the role.
bool role_installed(const ModelStoreConfig& config, const fs::path& models, const std::string& role) {
  // An unknown alias counts as not installed, which sends ensure_face_pack down the install roads.
  auto alias = lookup_model_alias(role);
  if (!alias) return false;
  fs::path installed = model_alias_path(models, *alias);
  for (const auto& m : members_of_role(config, role))
    if (verify_installed_model(installed, m.sha256, m.min_size)) return true;
  return false;
}

// The entry's file name when its name is safe to unpack; an empty result
// names a folder entry. None when the name is refused.
std::optional<std::string> safe_entry_file_name(std::string_view name) {
  auto entry = base::safe_zip_entry_name(name);
  if (!entry) return std::nullopt;
  // Only the last path part is kept, so entries inside nested folders unpack flat into the target
  // folder.
  return entry->is_folder ? std::string() : entry->parts.back();
}

}  // namespace

std::optional<fs::path> find_pack_member(const fs::path& dir, const std::vector<FacePackMember>& candidates) {
  for (const auto& m : candidates) {
    fs::path p = dir / m.name;
    // Each candidate is verified by its hash and minimum size; the first to pass wins.
    if (verify_installed_model(p, m.sha256, m.min_size)) return p;
  }
  return std::nullopt;
}

Status extract_face_pack_archive(const ModelStoreConfig& config, const fs::path& archive, const fs::path& dir) {
  auto opened = base::open_zip_archive(archive);
  if (!opened) return opened.error();
  base::ZipArchive za = std::move(*opened);
  const FacePackLimits& limits = config.pack_limits;
  uint64_t total = 0;
  // Entries are walked in archive order. A refused name or a symlink entry aborts the whole
  // extraction, even for an entry the manifest does not list.
  zip_int64_t count = zip_get_num_entries(za.get(), 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    auto index = static_cast<zip_uint64_t>(i);
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(za.get(), index, 0, &st) != 0) return base::zip_archive_error(za.get());
    std::string name = st.name ? st.name : "";
    auto file_name = safe_entry_file_name(name);
    if (!file_name || base::is_symlink_zip_entry(za.get(), index)) return Error{"bad zip entry " + name};
    if (file_name->empty()) continue;  // a folder
    const FacePackMember* member = member_named(config, *file_name);
    // Entries not named in the manifest are skipped unread and never count toward total.
    if (!member) continue;
    // The header size is checked only when the archive reports one; the read loop enforces the
    // limit either way.
    if ((st.valid & ZIP_STAT_SIZE) && st.size > limits.max_entry_bytes)
      return Error{"face pack entry too large: " + name};

    fs::path out = dir / *file_name;
    // A file already present and verified is kept, and its size is not added to total.
    if (verify_installed_model(out, member->sha256, member->min_size)) continue;
    base::ZipEntry entry(zip_fopen_index(za.get(), index, 0));
    if (!entry) return base::zip_archive_error(za.get());
    // O_TRUNC overwrites any existing unverified file, and O_CLOEXEC keeps the descriptor out of
    // child processes.
    base::UniqueFd fd(::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (fd.get() < 0) return base::io_error(errno);
    std::string buf(65536, '\0');
    uint64_t written = 0;
    for (;;) {
      zip_int64_t n = zip_fread(entry.get(), buf.data(), buf.size());
      if (n < 0) return Error{zip_file_strerror(entry.get())};
      if (n == 0) break;
      written += static_cast<uint64_t>(n);
      total += static_cast<uint64_t>(n);
      // The headers may lie about sizes: count what actually comes out.
      if (written > limits.max_entry_bytes) return Error{"face pack entry too large: " + name};
      if (total > limits.max_total_bytes) return Error{"face pack too large when unpacked"};
      if (Status s = base::write_all(fd.get(), std::string_view(buf.data(), static_cast<size_t>(n))); !s) return s;
    }
    // The close result is checked, because close can report a write error that write_all did not.
    if (Status s = fd.close(); !s) return s;
  }
  return Status::ok();
}

Status install_face_pack(const ModelStoreConfig& config, const fs::path& dir, const fs::path& models) {
  // Detector and recognition must both verify, and all aliases must exist, before anything is
  // installed; a pack missing either leaves the models folder untouched.
  auto detector = find_pack_member(dir, members_of_role(config, "detector"));
  if (!detector) return Error{"face pack missing det under " + dir.string()};
  auto recognition = find_pack_member(dir, members_of_role(config, "recognition"));
  if (!recognition) return Error{"face pack missing recognition under " + dir.string()};
  // All three aliases are required even without a landmarks file, since the lookups below
  // dereference them.
  for (const char* key : {"detector", "recognition", "landmarks"})
    if (!lookup_model_alias(key)) return Error{std::string("missing ") + key + " alias"};
  if (Status s = install_downloaded_model(*detector, model_alias_path(models, *lookup_model_alias("detector"))); !s)
    return s;
  if (Status s = install_downloaded_model(*recognition, model_alias_path(models, *lookup_model_alias("recognition")));
      !s)
    return s;
  if (auto landmarks = find_pack_member(dir, members_of_role(config, "landmarks"))) {
    if (Status s = install_downloaded_model(*landmarks, model_alias_path(models, *lookup_model_alias("landmarks")));
        !s)
      return s;
  }
  return Status::ok();
}

void remove_pack_archive_leftovers(const fs::path& app_data_dir) {
  // Only the spec's staging_name is read here.
  auto spec = make_model_file_spec(kFacePackLabel, "", "", 0, 0);
  const fs::path flat = models_dir(app_data_dir) / spec->staging_name;
  std::error_code ec;
  // symlink_status means a symlink with that name is neither followed nor removed; only a regular
  // file is deleted.
  if (fs::is_regular_file(fs::symlink_status(flat, ec))) {
    if (fs::remove(flat, ec) && !ec) {
      base::push_debug_log(std::string("[models] removed ") + kFacePackLabel);
    } else {
      base::push_debug_log(std::string("[models] could not remove ") + kFacePackLabel + ": " +
                           base::io_error(ec.value()).message);
    }
  }
  fs::remove(sidecar_path(flat), ec);
  const fs::path staged = model_download_temp_path(app_data_dir) / spec->staging_name;
  if (fs::is_regular_file(fs::symlink_status(staged, ec))) fs::remove(staged, ec);
  fs::remove(sidecar_path(staged), ec);
}

Status ensure_face_pack(const ModelStoreConfig& config, const fs::path& app_data_dir) {
  const fs::path models = models_dir(app_data_dir);
  const fs::path unpack_dir = model_download_temp_path(app_data_dir) / kPackFolderName;
  const fs::path earlier_dir = models / kPackFolderName;
  // Checked first because front() below needs both lists non-empty.
  if (members_of_role(config, "detector").empty() || members_of_role(config, "recognition").empty())
    return Error{"the model manifest lists no face pack detector and recognition models"};

  // On the fast road both required roles verify in place, so only cleanup runs; landmarks are not
  // checked.
  if (role_installed(config, models, "detector") && role_installed(config, models, "recognition")) {
    remove_pack_archive_leftovers(app_data_dir);
    (void)remove_dir_if_present(earlier_dir);
    (void)remove_dir_if_present(unpack_dir);
    return Status::ok();
  }

  std::error_code ec;
  // An older pack folder counts only when it holds the first-listed detector or recognition name.
  // The install then verifies the contents.
  if (fs::is_directory(earlier_dir, ec)) {
    const auto detectors = members_of_role(config, "detector");
    const auto recognitions = members_of_role(config, "recognition");
    if (fs::is_regular_file(earlier_dir / detectors.front().name, ec) ||
        fs::is_regular_file(earlier_dir / recognitions.front().name, ec)) {
      // A failed migration returns its error instead of falling through to the download.
      if (Status s = install_face_pack(config, earlier_dir, models); !s) return s;
      (void)remove_dir_if_present(earlier_dir);
      remove_pack_archive_leftovers(app_data_dir);
      base::push_debug_log("[models] migrated pack -> facepack");
      return Status::ok();
    }
  }

  auto spec = config.spec_for(kFacePackLabel);
  if (!spec) return spec.status();
  auto archive = ensure_downloaded_model(config, app_data_dir, *spec);
  if (!archive) return archive.status();

  (void)remove_dir_if_present(unpack_dir);
  // The unpack folder was just cleared, so extraction starts empty and never reuses files from an
  // interrupted run.
  fs::create_directories(unpack_dir, ec);
  if (ec) return base::io_error(ec.value());
  if (Status s = extract_face_pack_archive(config, *archive, unpack_dir); !s) return s;
  if (Status s = install_face_pack(config, unpack_dir, models); !s) return s;
  (void)remove_dir_if_present(unpack_dir);
  // Cleanup happens only after a successful install. An earlier error leaves the unpack folder and
  // the downloaded archive in place.
  remove_pack_archive_leftovers(app_data_dir);
  (void)remove_dir_if_present(earlier_dir);
  base::push_debug_log("[models] ready face pack");
  return Status::ok();
}

}  // namespace lumvane::models
