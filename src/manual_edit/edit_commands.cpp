#include "manual_edit/edit_commands.h"

#include "base/json_reader.h"
#include "base/utf8.h"

namespace lumvane::manual_edit {
namespace {

std::string path_text(const std::filesystem::path& path) { return base::to_utf8_lossy(path.native()); }

}  // namespace

OpenEditSessionRequest read_open_edit_session_request(const nlohmann::json& v) {
  base::RecordFields fields(v, "OpenEditSessionRequest", {"albumId", "photoId", "filePath"});
  OpenEditSessionRequest r;
  r.album_id = base::read_i64(fields.required("albumId"));
  r.photo_id = base::read_i64(fields.required("photoId"));
  r.file_path = fields.text("filePath");
  return r;
}

FlushEditSidecarRequest read_flush_edit_sidecar_request(const nlohmann::json& v) {
  base::RecordFields fields(v, "FlushEditSidecarRequest", {"sessionId"});
  return FlushEditSidecarRequest{fields.text("sessionId")};
}

nlohmann::ordered_json open_edit_session_response(const OpenedSession& opened, bool is_raw,
                                                  const std::optional<std::filesystem::path>& crop_view) {
  nlohmann::ordered_json out;
  out["sessionId"] = opened.session_id;
  out["adjustments"] = opened.adjustments;
  out["previewPath"] = path_text(opened.preview_path);
  out["sidecarPath"] = path_text(opened.rrdata_path);
  out["isRaw"] = is_raw;
  out["liveRgbaPath"] = path_text(opened.live_path);
  out["liveWidth"] = opened.live_width;
  out["liveHeight"] = opened.live_height;
  if (crop_view) out["cropViewPath"] = path_text(*crop_view);
  out["maskSectionState"] = mask_section_state_text(opened.mask_section_state);
  return out;
}

nlohmann::ordered_json edit_preview_response(const EditPreview& preview) {
  nlohmann::ordered_json out;
  out["previewPath"] = path_text(preview.preview_path);
  out["adjustments"] = preview.adjustments;
  return out;
}

}  // namespace lumvane::manual_edit
