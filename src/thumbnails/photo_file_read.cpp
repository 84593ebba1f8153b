/*
 * Reads a photo whole under a size cap: read_photo_bytes opens the file, takes the cap for its
 * extension from whole_read_limit, and reserves the size in the decode budget before reading.
 */
#include "thumbnails/photo_file_read.h"

#include "base/file_io.h"
#include "base/memory_budget.h"
#include "thumbnails/photo_file_types.h"

namespace lumvane::thumbnails {

std::uint64_t whole_read_limit(std::string_view lower_ext) {
  return lower_ext == "webp" ? kMaxWholeWebpBytes : kMaxWholePhotoBytes;
}

Result<std::string> read_photo_bytes(const std::filesystem::path& path) {
  base::MemoryScope scope;
  auto file = base::open_regular_file(path);
  if (!file) return file.error();
  const std::uint64_t limit = whole_read_limit(lowercase_extension(path).value_or(""));
  // The size is checked before reserving, so an oversized file never touches the budget.
  if (file->size > limit) return Error{base::file_too_large_text(file->size, limit)};
  if (Status s = scope.reserve(file->size); !s) return s.error();
  return base::read_all(*file);
}

}  // namespace lumvane::thumbnails
