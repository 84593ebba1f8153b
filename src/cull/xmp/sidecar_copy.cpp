/*
 * Copies an original photo into an export destination, then its existing sidecar to the
 * destination's sidecar name.
 */
#include "cull/xmp/sidecar_copy.h"

#include <string>
#include <system_error>

#include "base/file_io.h"
#include "cull/xmp/sidecar_paths.h"
#include "cull/xmp/sidecar_writer.h"

namespace lumvane::cull {

Status copy_original_file(const std::filesystem::path& source, const std::filesystem::path& destination) {
  std::error_code ec;
  if (destination.has_parent_path()) std::filesystem::create_directories(destination.parent_path(), ec);
  // A folder that cannot be made fails here with only the system error, before any copy is tried.
  if (ec) return base::io_error(ec.value());
  if (Status s = base::copy_file_atomically(source, destination); !s) return Error{"Failed to copy original: " + s.message()};
  return Status::ok();
}

Status copy_sidecar_to_export(const std::filesystem::path& source_photo,
                              const std::filesystem::path& destination_photo) {
  if (Status s = copy_original_file(source_photo, destination_photo); !s) return s;
  const std::optional<std::filesystem::path> sidecar = find_existing_sidecar(source_photo);
  // A photo without a sidecar still succeeds; the original is already copied.
  if (!sidecar) return Status::ok();
  const std::filesystem::path target = sidecar_path_for(destination_photo);
  // The destination path's lock keeps this copy from interleaving with a patch_xmp_sidecar of the
  // same file.
  SidecarPathLock lock(target);
  if (Status s = base::copy_file_atomically(*sidecar, target); !s) return Error{"Failed to copy XMP sidecar: " + s.message()};
  return Status::ok();
}

}  // namespace lumvane::cull
