// The request and response records of the edit-session commands.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "manual_edit/edit_session.h"

namespace lumvane::manual_edit {

struct OpenEditSessionRequest {
  std::int64_t album_id = 0;
  std::int64_t photo_id = 0;
  std::string file_path;
};

struct FlushEditSidecarRequest {
  std::string session_id;
};

// Each reads its record from an object or an array of its fields in order.
// Throws base::JsonReadError with the mismatch's text.
OpenEditSessionRequest read_open_edit_session_request(const nlohmann::json& v);
FlushEditSidecarRequest read_flush_edit_sidecar_request(const nlohmann::json& v);

// {sessionId, adjustments, previewPath, sidecarPath, isRaw, liveRgbaPath,
// liveWidth, liveHeight, [cropViewPath,] maskSectionState}; the crop-view key
// is left out when there is no such file.
nlohmann::ordered_json open_edit_session_response(const OpenedSession& opened, bool is_raw,
                                                  const std::optional<std::filesystem::path>& crop_view);

// {previewPath, adjustments}.
nlohmann::ordered_json edit_preview_response(const EditPreview& preview);

}  // namespace lumvane::manual_edit
