// The fixed extension lists; comparisons are exact, byte for byte.
#include "thumbnails/photo_file_types.h"

#include <algorithm>
#include <array>

#include "base/utf8.h"

namespace lumvane::thumbnails {
namespace {

// Compared in this order.
constexpr std::array<std::string_view, 29> kRawExtensions = {
    "dng", "crw", "cr2", "cr3", "nef", "nrw", "arw", "srf", "sr2", "raf",
    "orf", "rw2", "pef", "ptx", "srw", "x3f", "rwl", "mrw", "erf", "3fr",
    "fff", "iiq", "kdc", "dcr", "mos", "mef", "bay", "raw", "ari"};

// Only these seven count as standard images; HEIF and raw extensions are supported photos but not
// standard.
constexpr std::array<std::string_view, 7> kStandardExtensions = {
    "jpg", "png", "tif", "bmp", "jpeg", "tiff", "webp"};

constexpr std::array<std::string_view, 2> kHeifExtensions = {"heic", "heif"};

// A linear, exact, case-sensitive search, so callers must pass an extension they have already
// lower-cased.
template <std::size_t N>
bool in_list(const std::array<std::string_view, N>& list, std::string_view ext) {
  return std::find(list.begin(), list.end(), ext) != list.end();
}

}  // namespace

std::optional<std::string> lowercase_extension(const std::filesystem::path& path) {
  const std::string& native = path.native();
  std::string_view name = native;
  // Only '/' splits off the name, so in "a.b/photo" the folder's dot is not taken: the name is
  // "photo" and gives none.
  if (auto slash = name.rfind('/'); slash != std::string_view::npos) name.remove_prefix(slash + 1);
  auto dot = name.rfind('.');
  // A leading dot alone is not an extension: ".profile" gives none, while "x.tar.gz" gives "gz"
  // and "photo." gives empty text.
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  std::string ext(name.substr(dot + 1));
  if (!base::is_valid_utf8(ext)) return std::nullopt;
  for (char& c : ext) {
    // Folding is ASCII-only and comes after the UTF-8 check, so multibyte characters stay as they
    // are: "CR2" becomes "cr2".
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return ext;
}

bool is_supported_photo_path(const std::filesystem::path& path) {
  auto ext = lowercase_extension(path);
  // Empty text from a trailing dot matches no list, so "photo." is not a photo.
  return ext && is_supported_photo_extension(*ext);
}

bool is_supported_photo_extension(std::string_view lower_ext) {
  return is_raw_extension(lower_ext) || in_list(kStandardExtensions, lower_ext) ||
         in_list(kHeifExtensions, lower_ext);
}

bool is_standard_image_extension(std::string_view lower_ext) {
  return in_list(kStandardExtensions, lower_ext);
}

bool is_raw_extension(std::string_view lower_ext) { return in_list(kRawExtensions, lower_ext); }

bool is_jpeg_extension(std::string_view lower_ext) {
  return lower_ext == "jpg" || lower_ext == "jpeg";
}

}  // namespace lumvane::thumbnails
