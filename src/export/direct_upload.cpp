/*
 * Turns photo files picked from disk into files ready for upload. A folder scan or an explicit
 * path list produces LocalFileInfo descriptions and records each accepted path in the UploadArea
 * with list_file. Later, prepare and estimate read only paths that the area reports as listed, so
 * a scan or inspect call must come first. Preparation creates a fresh folder in the area and, for
 * each file, either copies the original or decodes it and writes a JPEG through write_source.
 * Estimation prepares up to three sample files in a throwaway folder and scales the summed sizes
 * by how much those samples shrank.
 */
#include "export/direct_upload.h"

#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <system_error>

#include "base/file_io.h"
#include "base/json_reader.h"
#include "base/utf8.h"
#include "export/export_encode.h"
#include "export/export_source.h"
#include "export/output_names.h"
#include "thumbnails/image_file_decode.h"
#include "thumbnails/photo_file_types.h"
#include "thumbnails/preview_render.h"

namespace lumvane::exporting {

namespace fs = std::filesystem;

namespace {

// The long edge a direct upload decodes to at most.
constexpr std::uint32_t kDecodeBudgetPx = 16384;
// Quality used when compression is off but the file still has to be re-encoded, as for GIF, raw or
// any format outside the copy set.
constexpr std::uint8_t kUncompressedQuality = 90;
// Only this many files are actually prepared by an estimate; every other file is scaled by the
// ratio the samples give.
constexpr std::size_t kEstimateSamples = 3;

// Expects a lowercase extension without the dot, as lowercase_extension returns it; GIF counts
// here on top of the thumbnail module's photo set.
bool is_scanned_extension(std::string_view ext) {
  return ext == "gif" || thumbnails::is_supported_photo_extension(ext);
}

// These video extensions are accepted only by inspect_direct_upload_files, never by a folder scan.
bool is_upload_video_extension(std::string_view ext) { return ext == "mp4" || ext == "webm" || ext == "ogg"; }

// Falls back to "photo" when the stem is empty or not valid UTF-8, so the output name is always
// usable text.
std::string stem_or_photo(const fs::path& p) {
  const std::string stem = p.stem().string();
  return !stem.empty() && base::is_valid_utf8(stem) ? stem : "photo";
}

// Gives the display name reported for a prepared file, with the same "photo" fallback.
std::string file_name_or_photo(const fs::path& p) {
  const std::string name = p.filename().string();
  return !name.empty() && base::is_valid_utf8(name) ? name : "photo";
}

// A PassThroughJpeg alternative is written byte for byte and ignores quality; any other
// alternative is taken as an RgbImage and encoded at quality.
Result<fs::path> write_source(const SourceImage& source, const fs::path& out, std::uint8_t quality) {
  if (const auto* jpeg = std::get_if<PassThroughJpeg>(&source)) {
    if (Status s = write_export_bytes(out, jpeg->bytes); !s) return Error{"Failed to write JPEG: " + s.message()};
    return out;
  }
  if (Status s = encode_jpeg_file(std::get<thumbnails::RgbImage>(source), out, quality); !s) return s.error();
  return out;
}

// The estimate uses this so that a prepared file whose size cannot be read counts as not shrunk at
// all.
std::uint64_t file_size_or(const fs::path& p, std::uint64_t fallback) {
  std::error_code ec;
  const std::uintmax_t size = fs::file_size(p, ec);
  return ec ? fallback : static_cast<std::uint64_t>(size);
}

// The files of a scan: depth first, each folder's entries as the system
// lists them, a folder entered where it is met. Unreadable entries and
// folders are passed over.
template <class Visit>
void walk_files(const fs::path& root, Visit visit) {
  // Each stack element is an open folder, and the back one is the folder being read now.
  std::vector<fs::directory_iterator> stack;
  std::error_code ec;
  // If the root cannot be opened, nothing is visited.
  stack.emplace_back(root, ec);
  if (ec) return;
  while (!stack.empty()) {
    fs::directory_iterator& it = stack.back();
    if (it == fs::directory_iterator()) {
      stack.pop_back();
      continue;
    }
    // The entry is copied before increment because incrementing replaces the entry the iterator
    // refers to.
    const fs::directory_entry entry = *it;
    it.increment(ec);
    // A failed increment drops this folder and skips its remaining entries, but the entry already
    // read is still handled below; `it` is not used after the pop.
    if (ec) {
      stack.pop_back();
      ec.clear();
    }
    std::error_code type_ec;
    const fs::file_status status = entry.symlink_status(type_ec);
    // symlink_status does not follow links, so linked files are not reported and linked folders
    // are not entered, which also keeps the walk out of link loops.
    if (type_ec || fs::is_symlink(status)) continue;
    if (fs::is_directory(status)) {
      fs::directory_iterator inner(entry.path(), type_ec);
      // Pushing the subfolder means it is read to its end before the rest of the current folder,
      // which gives depth-first order.
      if (!type_ec) stack.push_back(std::move(inner));
      continue;
    }
    visit(entry.path());
  }
}

}  // namespace

nlohmann::ordered_json to_json(const LocalFileInfo& info) {
  nlohmann::ordered_json j;
  j["path"] = info.path;
  j["name"] = info.name;
  j["size"] = info.size;
  j["modifiedMs"] = info.modified_ms;
  return j;
}

ScanDirectUploadFolderRequest read_scan_direct_upload_folder_request(const nlohmann::json& v) {
  base::RecordFields fields(v, "ScanDirectUploadFolderRequest", {"folderPath"});
  return {fields.text("folderPath")};
}

InspectDirectUploadFilesRequest read_inspect_direct_upload_files_request(const nlohmann::json& v) {
  base::RecordFields fields(v, "InspectDirectUploadFilesRequest", {"paths"});
  return {base::read_string_list(fields.required("paths"))};
}

PrepareDirectUploadRequest read_prepare_direct_upload_request(const nlohmann::json& v) {
  base::RecordFields fields(v, "PrepareDirectUploadRequest", {"paths", "compression"});
  PrepareDirectUploadRequest r;
  r.paths = base::read_string_list(fields.required("paths"));
  // compression is a nested record and both of its fields are required; quality is kept as sent
  // and clamped only when used.
  base::RecordFields compression(fields.required("compression"), "DirectCompression", {"enabled", "quality"});
  r.compression.enabled = base::read_bool(compression.required("enabled"));
  r.compression.quality = base::read_u8(compression.required("quality"));
  return r;
}

nlohmann::ordered_json to_json(const DirectUploadPrepareResult& result) {
  nlohmann::ordered_json files = nlohmann::ordered_json::array();
  // One entry per prepared file in request order; failures appear only as the `failed` count.
  for (const PreparedUploadFile& f : result.files) {
    files.push_back({{"sourcePath", f.source_path}, {"outputPath", f.output_path}, {"fileName", f.file_name}});
  }
  nlohmann::ordered_json j;
  j["outputDir"] = result.output_dir;
  j["files"] = std::move(files);
  j["failed"] = result.failed;
  return j;
}

std::optional<LocalFileInfo> local_file_info(const fs::path& path) {
  const std::string name = path.filename().string();
  if (name.empty() || name.starts_with("._") || !base::is_valid_utf8(name)) return std::nullopt;
  struct stat st {};
  // stat follows links, so a listed path that links to a regular file passes here, though a folder
  // scan never reaches such a link.
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  LocalFileInfo info;
  // The name was already checked as UTF-8; the full path is converted lossily instead.
  info.path = base::to_utf8_lossy(path.string());
  info.name = name;
  info.size = static_cast<std::uint64_t>(st.st_size);
  // Negative seconds leave modified_ms at 0. Example: 1,700,000,000 s and 250,000,000 ns give
  // 1,700,000,000,250 ms.
  if (st.st_mtim.tv_sec >= 0) {
    info.modified_ms = static_cast<std::uint64_t>(st.st_mtim.tv_sec) * 1000 +
                       static_cast<std::uint64_t>(st.st_mtim.tv_nsec) / 1'000'000;
  }
  return info;
}

std::uint8_t clamp_direct_quality(std::uint8_t quality) {
  // Clamped as int so no value wraps: 0 gives 1, 200 gives 100, 75 stays 75.
  return static_cast<std::uint8_t>(std::clamp<int>(quality, 1, 100));
}

Result<std::vector<LocalFileInfo>> scan_direct_upload_folder(const std::string& folder_path, UploadArea& area) {
  std::error_code ec;
  // A filesystem error is treated the same as a path that is not a folder.
  if (!fs::is_directory(fs::path(folder_path), ec)) return Error{"Selected path is not a folder."};
  std::vector<LocalFileInfo> out;
  walk_files(folder_path, [&](const fs::path& file) {
    // Checked before the extension lookup; local_file_info would refuse these names as well.
    if (file.filename().string().starts_with("._")) return;
    const std::optional<std::string> ext = thumbnails::lowercase_extension(file);
    if (!ext || ext->empty() || !is_scanned_extension(*ext)) return;
    if (std::optional<LocalFileInfo> info = local_file_info(file)) {
      // A file is listed only after it is described, so prepare later reads only files that were
      // readable regular files when scanned.
      area.list_file(file);
      out.push_back(std::move(*info));
    }
  });
  return out;
}

std::vector<LocalFileInfo> inspect_direct_upload_files(const std::vector<std::string>& paths, UploadArea& area) {
  std::vector<LocalFileInfo> out;
  for (const std::string& p : paths) {
    // A path without an extension yields "", which matches neither accepted set.
    const std::string ext = thumbnails::lowercase_extension(p).value_or("");
    if (!is_scanned_extension(ext) && !is_upload_video_extension(ext)) continue;
    if (std::optional<LocalFileInfo> info = local_file_info(p)) {
      area.list_file(p);
      out.push_back(std::move(*info));
    }
  }
  return out;
}

Result<fs::path> prepare_upload_file(const fs::path& source, const fs::path& folder, bool compress,
                                     std::uint8_t quality) {
  const std::string stem = stem_or_photo(source);
  const std::string ext = thumbnails::lowercase_extension(source).value_or("");
  // A GIF is re-encoded even so: the gallery refuses GIF files.
  const bool copy_as_is = ext == "jpg" || ext == "jpeg" || ext == "png" || ext == "webp";
  // With compression off, JPEG, PNG and WebP are copied unchanged; any other extension, or
  // compression on, goes down the re-encode path below.
  if (!compress && copy_as_is) {
    const fs::path out = output_file_path(folder, stem, ext == "jpeg" ? "jpg" : ext);
    if (Status s = base::copy_file_atomically(source, out); !s) return Error{"Failed to copy file: " + s.message()};
    return out;
  }
  const fs::path out = output_file_path(folder, stem, "jpg");
  // Example: compression on at quality 40 writes JPEGs at 40; compression off re-encodes a GIF at
  // 90.
  const std::uint8_t jpeg_quality = compress ? quality : kUncompressedQuality;
  if (thumbnails::is_raw_extension(ext)) {
    // With compression off the decoder may hand back the raw's embedded JPEG as it is; with
    // compression on it must decode pixels so the chosen quality applies.
    auto decoded =
        decode_raw_for_export(source, kDecodeBudgetPx, compress ? PassThrough::kRefused : PassThrough::kAllowed);
    if (!decoded) return decoded.error();
    return write_source(*decoded, out, jpeg_quality);
  }
  if (thumbnails::is_jpeg_extension(ext)) {
    // A JPEG reaches this line only with compression on, because with it off the copy branch above
    // has already returned.
    auto decoded = decode_jpeg_for_export(source, kDecodeBudgetPx);
    if (!decoded) return decoded.error();
    return write_source(SourceImage(std::move(*decoded)), out, jpeg_quality);
  }
  // GIF, PNG and WebP under compression, and any other supported type, are decoded generically and
  // then fitted within the 16384-pixel long edge.
  auto decoded = thumbnails::decode_image_file(source);
  if (!decoded) return Error{"Failed to decode image: " + decoded.message()};
  return write_source(SourceImage(thumbnails::fit_within(std::move(*decoded), kDecodeBudgetPx)), out, jpeg_quality);
}

Result<DirectUploadPrepareResult> prepare_direct_upload(const PrepareDirectUploadRequest& request, UploadArea& area,
                                                        const ExportEventSink& events) {
  // Checked before any folder is created, so an empty request leaves nothing on disk.
  if (request.paths.empty()) return Error{"No photos to upload."};
  auto folder = area.create_folder(kDirectUploadPrefix);
  if (!folder) return folder.error();
  const std::uint8_t quality = clamp_direct_quality(request.compression.quality);
  DirectUploadPrepareResult result;
  for (const std::string& p : request.paths) {
    // Only what the user picked in this run is read.
    if (!area.is_listed(p)) {
      ++result.failed;
      continue;
    }
    auto prepared = prepare_upload_file(p, *folder, request.compression.enabled, quality);
    if (!prepared) {
      ++result.failed;
      continue;
    }
    // Keeps the source path as given, the output path as lossy UTF-8, and the display name with
    // its fallback.
    PreparedUploadFile file{p, base::to_utf8_lossy(prepared->string()), file_name_or_photo(p)};
    // An empty sink simply sends no events.
    if (events) {
      events(kDirectPreparedFileEvent, nlohmann::ordered_json{{"path", file.output_path},
                                                              {"sourcePath", file.source_path},
                                                              {"fileName", file.file_name}});
    }
    result.files.push_back(std::move(file));
  }
  // When every file failed, the folder is removed and only the error is returned, so the `failed`
  // count is not reported.
  if (result.files.empty()) {
    area.discard_folder(*folder);
    return Error{"Could not prepare photos for upload."};
  }
  result.output_dir = base::to_utf8_lossy(folder->string());
  return result;
}

Result<std::uint64_t> estimate_direct_upload(const PrepareDirectUploadRequest& request, UploadArea& area) {
  // An empty list gives 0 rather than the error that prepare returns.
  if (request.paths.empty()) return std::uint64_t{0};
  std::uint64_t total = 0;
  std::vector<std::pair<std::string, std::uint64_t>> readable;
  for (const std::string& p : request.paths) {
    // Unlisted paths and paths that are not readable regular files add nothing to the total.
    if (!area.is_listed(p)) continue;
    if (std::optional<LocalFileInfo> info = local_file_info(p)) {
      total += info->size;
      readable.emplace_back(p, info->size);
    }
  }
  // With compression off, or with nothing readable, the plain sum of sizes is returned and no
  // folder is made.
  if (!request.compression.enabled || readable.empty()) return total;

  auto folder = area.create_folder(kDirectUploadPrefix);
  if (!folder) return folder.error();
  const std::uint8_t quality = clamp_direct_quality(request.compression.quality);
  std::uint64_t source_bytes = 0;
  std::uint64_t prepared_bytes = 0;
  // The samples are the first readable files in request order, up to three.
  for (std::size_t i = 0; i < std::min(kEstimateSamples, readable.size()); ++i) {
    const auto& [path, size] = readable[i];
    source_bytes += size;
    auto prepared = prepare_upload_file(path, *folder, true, quality);
    // A sample that fails to prepare counts at its source size, so it adds a ratio of 1 to the
    // result.
    prepared_bytes += prepared ? file_size_or(*prepared, size) : size;
  }
  // The sample folder is removed whether or not the samples succeeded.
  area.discard_folder(*folder);
  // Guards the division when every sample was 0 bytes.
  if (source_bytes == 0) return total;
  // The 128-bit product cannot overflow. Example: total 10,000,000, samples 3,000,000 bytes
  // prepared to 1,200,000, so the estimate is 4,000,000.
  const unsigned __int128 scaled =
      static_cast<unsigned __int128>(total) * prepared_bytes / static_cast<unsigned __int128>(source_bytes);
  // Capped at total, so the estimate never exceeds the plain sum even when the samples grew.
  return static_cast<std::uint64_t>(std::min<unsigned __int128>(total, scaled));
}

}  // namespace lumvane::exporting
