/*
 * Removes the program's masks from a photo in two steps: the "masks" key of its edit record, then
 * the mask properties and digest attribute of its XMP sidecar. An error in the record step stops
 * the chain before the sidecar is touched. Each step treats an absent, oversized, unreadable or
 * non-JSON file as nothing to do. Only a failed read of an existing record or a failed write is
 * reported. The sidecar step holds the sidecar path lock across its read and its atomic rewrite.
 */
#include "manual_edit/discard_masks.h"

#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "base/file_io.h"
#include "base/json_reader.h"
#include "cull/xmp/sidecar_paths.h"
#include "cull/xmp/sidecar_writer.h"
#include "cull/xmp/xmp_text_edit.h"
#include "manual_edit/edit_record.h"

namespace lumvane::manual_edit {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kMaskGroupTag = "<crs:MaskGroupBasedCorrections";
constexpr std::string_view kDigestMarker = "lumvane:MaskXmpDigest=\"";

// The record keeps every other setting: it may hold some the XMP does not.
Status remove_masks_from_record(const fs::path& record) {
  std::error_code ec;
  // A missing path or a failed status check both give false, and so count as nothing to remove.
  if (!fs::is_regular_file(record, ec)) return Status::ok();
  Result<std::string> text = base::read_file_bytes(record);
  if (!text) return Error{"read rrdata: " + text.message()};
  nlohmann::json settings;
  try {
    std::vector<base::DuplicateKey> repeated;
    settings = base::parse_json_noting_duplicates(*text, repeated);
  } catch (const std::exception&) {
    return Status::ok();  // read as the defaults anyway: nothing of it to keep or drop
  }
  // erase returns the number removed; 0 means there were no masks, and the record is not
  // rewritten.
  if (!settings.is_object() || settings.erase("masks") == 0) return Status::ok();
  return write_rrdata_sidecar(record, settings);
}

Status remove_mask_section(const fs::path& photo) {
  // The writer's lock of this photo's sidecar, so no patch of it is lost.
  cull::SidecarPathLock lock(cull::sidecar_path_for(photo));
  const std::optional<fs::path> sidecar = cull::find_existing_sidecar(photo);
  if (!sidecar) return Status::ok();
  std::error_code ec;
  const std::uintmax_t size = fs::file_size(*sidecar, ec);
  // An oversized or unmeasurable sidecar is left alone rather than reported.
  if (ec || size > cull::kMaxSidecarBytes) return Status::ok();
  Result<std::string> read = base::read_utf8_file(*sidecar);
  if (!read) return Status::ok();
  std::string text = *std::move(read);
  // The two properties are touched only when the mask group tag is present; the digest attribute
  // is removed regardless.
  if (text.find(kMaskGroupTag) != std::string::npos) {
    text = cull::upsert_description_property(text, "crs:MaskGroupBasedCorrections", "", "");
    text = cull::upsert_description_property(text, "crs:RangeMaskMapInfo", "", "");
  }
  text = remove_mask_digest_attribute(text);
  // The sidecar is rewritten even when neither step changed its text, keeping the mode
  // sidecar_file_mode gives for it.
  if (Status written = base::write_file_atomically(*sidecar, text, cull::sidecar_file_mode(*sidecar)); !written) {
    return Error{"write sidecar: " + written.message()};
  }
  return Status::ok();
}

}  // namespace

// Example: ` a="1" lumvane:MaskXmpDigest="abc"/>` becomes ` a="1"/>`: begin walks back over the
// space before the marker, and the copy resumes after the quote that closes abc. Only the first
// occurrence is removed.
std::string remove_mask_digest_attribute(std::string_view text) {
  const std::size_t marker = text.find(kDigestMarker);
  if (marker == std::string_view::npos) return std::string(text);
  const std::size_t closing = text.find('"', marker + kDigestMarker.size());
  if (closing == std::string_view::npos) return std::string(text);
  std::size_t begin = marker;
  while (begin > 0 && std::string_view(" \t\n\r").find(text[begin - 1]) != std::string_view::npos) --begin;
  std::string out(text.substr(0, begin));
  out += text.substr(closing + 1);
  return out;
}

Status discard_lumvane_masks(const fs::path& photo_path) {
  if (Status s = remove_masks_from_record(edit_record_path(photo_path)); !s) return s;
  return remove_mask_section(photo_path);
}

}  // namespace lumvane::manual_edit
