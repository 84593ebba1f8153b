/*
 * Picks export file names: the extension an export type maps to, and the first unused path in a
 * folder, found by existence checks.
 */
#include "manual_edit/output_paths.h"

#include "base/utf8.h"

namespace lumvane::manual_edit {
namespace {

namespace fs = std::filesystem;

// Follows links, so a link to nothing is free; an error while looking counts
// as nothing there.
bool is_taken(const fs::path& path) {
  std::error_code ec;
  return fs::exists(path, ec) && !ec;
}

}  // namespace

std::string export_extension(std::string_view image_type, const fs::path& source) {
  if (image_type != "original" && image_type != "original-settings") return std::string(image_type);
  const std::string name = source.filename().native();
  const auto dot = name.rfind('.');
  // A name whose only dot is its first character, as in ".hidden", has no extension here and also
  // falls back to bin.
  if (dot == std::string::npos || dot == 0) return "bin";
  std::string ext = name.substr(dot + 1);
  if (!base::is_valid_utf8(ext)) return "bin";
  return ext;
}

fs::path output_file_path(const fs::path& folder, std::string_view stem, std::string_view extension) {
  const std::string suffix = "." + std::string(extension);
  fs::path candidate = folder / (std::string(stem) + suffix);
  // Example: with a.jpg and a_1.jpg present, n runs 1 then 2 and a_2.jpg is returned.
  for (unsigned long long n = 1; is_taken(candidate); ++n) {
    candidate = folder / (std::string(stem) + "_" + std::to_string(n) + suffix);
  }
  return candidate;
}

}  // namespace lumvane::manual_edit
