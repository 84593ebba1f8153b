// Names of exported files: the stem and extension a photo gives, the first
// free name in the destination folder, and reservations that keep two
// exports running at once from taking the same name.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "export/export_settings.h"

namespace lumvane::exporting {

// The photo's file name without its last extension; "export" when the path
// has no file name or it is not UTF-8.
std::string export_stem(const std::filesystem::path& photo);

// "jpg", "tif", "png", "jxl", "avif", "dng" for those types; for original and
// original-settings the photo's own extension as written (not lower-cased),
// or "bin" when it has none or it is not UTF-8.
std::string export_extension(ExportImageType type, const std::filesystem::path& photo);

// folder/stem.ext when nothing of that name exists (an error while checking
// counts as "does not exist"), else the first free of stem_1.ext, stem_2.ext,
// and so on. Only chooses; creates nothing.
std::filesystem::path output_file_path(const std::filesystem::path& folder, std::string_view stem,
                                       std::string_view ext);

// Whether a name is free only when the sidecar the copy would get is free too.
enum class SidecarCompanion { kNone, kSidecar };

// An output name held for one export until the file is written (or the photo
// fails): no other reservation of this process gets it, nor its companion
// sidecar name. Released when destroyed. Move-only.
class ReservedOutput {
 public:
  ReservedOutput(ReservedOutput&& other) noexcept;
  ReservedOutput& operator=(ReservedOutput&&) = delete;
  ReservedOutput(const ReservedOutput&) = delete;
  ~ReservedOutput();

  const std::filesystem::path& path() const { return path_; }

 private:
  friend ReservedOutput reserve_output_path(const std::filesystem::path&, std::string_view, std::string_view,
                                            SidecarCompanion);
  ReservedOutput(std::filesystem::path path, std::vector<std::string> held)
      : path_(std::move(path)), held_(std::move(held)) {}

  std::filesystem::path path_;
  std::vector<std::string> held_;  // the names entered in the process-wide table
};

// The name output_file_path would choose, skipping names reserved now; with
// kSidecar, also skipping names whose sidecar path exists or is reserved.
// Thread-safe: one process-wide lock covers the check and the reservation.
ReservedOutput reserve_output_path(const std::filesystem::path& folder, std::string_view stem, std::string_view ext,
                                   SidecarCompanion companion);

// An output file created empty and exclusively, so no other writer, in this
// process or another, takes its name; the export then renames its image over
// it. Removed when destroyed unless kept (and only while it is still the file
// made here), so a failed export leaves no file. Move-only.
class ClaimedOutput {
 public:
  ClaimedOutput(ClaimedOutput&& other) noexcept;
  ClaimedOutput& operator=(ClaimedOutput&&) = delete;
  ClaimedOutput(const ClaimedOutput&) = delete;
  ~ClaimedOutput();

  const std::filesystem::path& path() const { return path_; }
  // The export is written: the file stays.
  void keep() { kept_ = true; }

 private:
  friend Result<ClaimedOutput> claim_output_file(const std::filesystem::path&, std::string_view, std::string_view);
  ClaimedOutput(std::filesystem::path path, std::uint64_t device, std::uint64_t inode)
      : path_(std::move(path)), device_(device), inode_(inode) {}

  std::filesystem::path path_;
  std::uint64_t device_ = 0;
  std::uint64_t inode_ = 0;
  bool kept_ = false;
};

// Creates the first of stem.ext, stem_1.ext, ... that neither exists (a link,
// dangling or not, counts as existing and is never followed) nor is reserved
// by reserve_output_path. The folder must exist. Error: the system's text for
// anything but a taken name. Thread-safe.
Result<ClaimedOutput> claim_output_file(const std::filesystem::path& folder, std::string_view stem,
                                        std::string_view ext);

}  // namespace lumvane::exporting
