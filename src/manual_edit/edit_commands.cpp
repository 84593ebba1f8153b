/*
 * Turns edit-session command payloads into request records and session results into JSON
 * responses. Each reader builds base::RecordFields from the record's name and its field names in
 * order, then reads every field through the base readers, which throw on a mismatch. Responses use
 * ordered_json, so keys appear in the order they are inserted. Every path goes through path_text,
 * a conversion of the native path to UTF-8 text.
 */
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

SetAdjustmentsRequest read_set_adjustments_request(const nlohmann::json& v) {
  // The array form may end before `interactive`.
  const bool short_array = v.is_array() && v.size() == 2;
  base::RecordFields fields = short_array
                                  ? base::RecordFields(v, "SetAdjustmentsRequest", {"sessionId", "adjustments"})
                                  : base::RecordFields(v, "SetAdjustmentsRequest",
                                                       {"sessionId", "adjustments", "interactive"});
  SetAdjustmentsRequest r;
  r.session_id = fields.text("sessionId");
  r.adjustments = fields.required("adjustments");
  // Example: ["s1", {...}] leaves interactive false, while ["s1", {...}, true] reads true from
  // index 2.
  if (v.is_array()) {
    if (!short_array) r.interactive = base::read_bool(v[2]);
  } else if (auto it = v.find("interactive"); it != v.end()) {
    r.interactive = base::read_bool(*it);  // null is refused here
  }
  return r;
}

SettleEditPreviewRequest read_settle_edit_preview_request(const nlohmann::json& v) {
  base::RecordFields fields(v, "SettleEditPreviewRequest", {"sessionId"});
  return SettleEditPreviewRequest{fields.text("sessionId")};
}

SaveEditSessionRequest read_save_edit_session_request(const nlohmann::json& v) {
  base::RecordFields fields(v, "SaveEditSessionRequest", {"sessionId"});
  return SaveEditSessionRequest{fields.text("sessionId")};
}

EditZoomWindowRequest read_edit_zoom_window_request(const nlohmann::json& v) {
  base::RecordFields fields(v, "EditZoomWindowRequest", {"sessionId", "x", "y", "width", "height", "maxEdge"});
  // A double beyond the float range becomes an infinity, which the rectangle
  // check then refuses.
  const auto read_f32 = [&](const char* key) { return static_cast<float>(base::read_f64(fields.required(key))); };
  EditZoomWindowRequest r;
  r.session_id = fields.text("sessionId");
  r.x = read_f32("x");
  r.y = read_f32("y");
  r.width = read_f32("width");
  r.height = read_f32("height");
  // maxEdge must read as an unsigned 32-bit value; 0 is not refused here.
  r.max_edge = base::read_u32(fields.required("maxEdge"));
  return r;
}

nlohmann::ordered_json open_edit_session_response(const OpenedSession& opened, bool is_raw,
                                                  const std::optional<std::filesystem::path>& crop_view) {
  // Insertion order is the key order the client receives.
  nlohmann::ordered_json out;
  out["sessionId"] = opened.session_id;
  out["adjustments"] = opened.adjustments;
  out["previewPath"] = path_text(opened.preview_path);
  out["sidecarPath"] = path_text(opened.rrdata_path);
  out["isRaw"] = is_raw;
  out["liveRgbaPath"] = path_text(opened.live_path);
  out["liveWidth"] = opened.live_width;
  out["liveHeight"] = opened.live_height;
  // Placed before maskSectionState only when a crop-view file exists; otherwise the key is absent,
  // not null.
  if (crop_view) out["cropViewPath"] = path_text(*crop_view);
  out["maskSectionState"] = mask_section_state_text(opened.mask_section_state);
  return out;
}

nlohmann::ordered_json edit_preview_response(const EditPreview& preview) {
  nlohmann::ordered_json out;
  out["previewPath"] = path_text(preview.preview_path);
  out["adjustments"] = preview.adjustments;
  // The three frame keys appear together, and only for a live frame; rgbaRaw is never written as
  // false.
  if (preview.live_frame_size) {
    out["width"] = preview.live_frame_size->first;
    out["height"] = preview.live_frame_size->second;
    out["rgbaRaw"] = true;
  }
  if (preview.crop_view) out["cropViewPath"] = path_text(*preview.crop_view);
  return out;
}

nlohmann::ordered_json edit_zoom_window_response(const thumbnails::ZoomWindow& window) {
  nlohmann::ordered_json out;
  out["previewPath"] = path_text(window.path);
  out["x"] = window.x;
  out["y"] = window.y;
  out["width"] = window.width;
  out["height"] = window.height;
  out["imageWidth"] = window.image_width;
  out["imageHeight"] = window.image_height;
  return out;
}

nlohmann::ordered_json save_edit_session_response(const SavedSession& saved) {
  nlohmann::ordered_json out;
  out["sidecarPath"] = path_text(saved.sidecar_path);
  out["previewPath"] = path_text(saved.preview_path);
  // The report is passed through as the session gave it.
  out["translationReport"] = saved.translation_report;
  return out;
}

// The output path is the only key.
nlohmann::ordered_json export_edit_session_response(const std::filesystem::path& output) {
  nlohmann::ordered_json out;
  out["outputPath"] = path_text(output);
  return out;
}

}  // namespace lumvane::manual_edit
