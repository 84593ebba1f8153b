// The request and response records of the edit-session commands.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "manual_edit/edit_session.h"
#include "manual_edit/session_output.h"
#include "thumbnails/zoom_window.h"

namespace lumvane::manual_edit {

struct OpenEditSessionRequest {
  std::int64_t album_id = 0;
  std::int64_t photo_id = 0;
  std::string file_path;
};

struct FlushEditSidecarRequest {
  std::string session_id;
};

struct SetAdjustmentsRequest {
  std::string session_id;
  nlohmann::json adjustments;  // as sent
  bool interactive = false;
};

struct SettleEditPreviewRequest {
  std::string session_id;
};

struct SaveEditSessionRequest {
  std::string session_id;
};

struct EditZoomWindowRequest {
  std::string session_id;
  float x = 0;  // fractions of the rendered frame; any JSON number
  float y = 0;
  float width = 0;
  float height = 0;
  std::uint32_t max_edge = 0;
};

// Each reads its record from an object or an array of its fields in order.
// Throws base::JsonReadError with the mismatch's text.
OpenEditSessionRequest read_open_edit_session_request(const nlohmann::json& v);
FlushEditSidecarRequest read_flush_edit_sidecar_request(const nlohmann::json& v);
// `interactive` absent is false, null is refused; the array form may leave it out.
SetAdjustmentsRequest read_set_adjustments_request(const nlohmann::json& v);
SettleEditPreviewRequest read_settle_edit_preview_request(const nlohmann::json& v);
SaveEditSessionRequest read_save_edit_session_request(const nlohmann::json& v);
EditZoomWindowRequest read_edit_zoom_window_request(const nlohmann::json& v);

// {sessionId, adjustments, previewPath, sidecarPath, isRaw, liveRgbaPath,
// liveWidth, liveHeight, [cropViewPath,] maskSectionState}; the crop-view key
// is left out when there is no such file.
nlohmann::ordered_json open_edit_session_response(const OpenedSession& opened, bool is_raw,
                                                  const std::optional<std::filesystem::path>& crop_view);

// {previewPath, adjustments[, width, height, rgbaRaw][, cropViewPath]}: the
// frame keys only for a live RGBA frame (rgbaRaw is then true).
nlohmann::ordered_json edit_preview_response(const EditPreview& preview);

// {previewPath, x, y, width, height, imageWidth, imageHeight}.
nlohmann::ordered_json edit_zoom_window_response(const thumbnails::ZoomWindow& window);

// {sidecarPath, previewPath, translationReport}.
nlohmann::ordered_json save_edit_session_response(const SavedSession& saved);

// {outputPath}.
nlohmann::ordered_json export_edit_session_response(const std::filesystem::path& output);

}  // namespace lumvane::manual_edit
