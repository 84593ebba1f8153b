// Local file reads for the front-end's uploader: a file's size, and a byte
// range of it. Only files the upload area lets the page read are served;
// any other path is answered as missing, so nothing about it leaks.
#pragma once

#include <cstdint>
#include <string>

#include "base/result.h"
#include "export/upload_area.h"

namespace lumvane::exporting {

// The largest range one read returns: 16 MiB.
inline constexpr std::uint64_t kMaxLocalChunkBytes = 16'777'216;

// The size of a readable regular file; "stat_local_file: file not found:
// <path>" for anything else.
Result<std::uint64_t> stat_local_file(const UploadArea& area, const std::string& path);

// Exactly `length` bytes from `offset`; empty at once for length 0. Errors
// name the command, the path and the numbers: the length limit, a missing
// file, overflow, a range past the end, and the open, seek and read failures.
Result<std::string> read_local_file_chunk(const UploadArea& area, const std::string& path, std::uint64_t offset,
                                          std::uint64_t length);

}  // namespace lumvane::exporting
