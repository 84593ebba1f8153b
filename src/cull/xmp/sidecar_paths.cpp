/*
 * Places a sidecar by the photo's extension; the lookup of an existing one also accepts the
 * appended form, so a raw file's sidecar is found under either name.
 */
#include "cull/xmp/sidecar_paths.h"

#include <system_error>

#include "thumbnails/photo_file_types.h"

namespace lumvane::cull {
namespace {

std::filesystem::path with_xmp_appended(const std::filesystem::path& photo) {
  std::filesystem::path out = photo;
  out += ".xmp";
  return out;
}

bool is_existing_regular_file(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

}  // namespace

std::filesystem::path sidecar_path_for(const std::filesystem::path& photo) {
  const std::optional<std::string> ext = thumbnails::lowercase_extension(photo);
  if (ext && thumbnails::is_raw_extension(*ext)) {
    std::filesystem::path out = photo;
    // replace_extension swaps only the last extension: a.b.CR2 becomes a.b.xmp.
    out.replace_extension("xmp");
    return out;
  }
  return with_xmp_appended(photo);
}

std::optional<std::filesystem::path> find_existing_sidecar(const std::filesystem::path& photo) {
  std::filesystem::path named = sidecar_path_for(photo);
  if (is_existing_regular_file(named)) return named;
  std::filesystem::path appended = with_xmp_appended(photo);
  // For non-raw photos both names are the same path, so the second check is skipped.
  if (appended != named && is_existing_regular_file(appended)) return appended;
  return std::nullopt;
}

}  // namespace lumvane::cull
