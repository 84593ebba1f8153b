// Where zoom windows are asked for: the loupe's request record and answer,
// and the edit sessions' variant that cuts a window out of an image they
// already hold.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "thumbnails/decoded_image.h"
#include "thumbnails/zoom_window.h"

namespace lumvane::thumbnails {

struct RequestZoomWindowRequest {
  std::int64_t album_id = 0;
  std::string file_path;
  float x = 0;
  float y = 0;
  float width = 0;
  float height = 0;
  std::uint32_t max_edge = 0;
  std::optional<bool> high_quality;  // absent or null: false
};

// Reads the record from an object (unknown keys ignored) or an array of its
// eight fields; any JSON number becomes a 32-bit float for the fractions (out
// of range: an infinity). Throws base::JsonReadError with the mismatch's text.
RequestZoomWindowRequest read_request_zoom_window_request(const nlohmann::json& v);

struct ZoomWindowResponse {
  bool supported = false;
  std::optional<std::string> preview_path;
  std::uint32_t x = 0;
  std::uint32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t image_width = 0;
  std::uint32_t image_height = 0;
};

// {supported, previewPath, x, y, width, height, imageWidth, imageHeight}.
nlohmann::ordered_json to_json(const ZoomWindowResponse& response);

// Renders the asked window; a file that is neither JPEG nor RAW is answered
// with supported false, null path and zeros. Errors: render_zoom_window's.
// The caller has checked that the photo is the user's.
Result<ZoomWindowResponse> request_zoom_window(ZoomWindowState& state, const std::filesystem::path& previews_root,
                                               const RequestZoomWindowRequest& request);

// A window of an image held in memory, written to `target` (its longer side
// at most the clamped max_edge); nothing is cached or remembered and no lock
// is taken, so it may run on any thread. Errors: the rectangle's texts (and
// then nothing is written), the encoder's or the I/O text of the write.
Result<ZoomWindow> zoom_window_for_edit(const RgbImage& image, const ZoomFractions& rect, std::uint32_t max_edge,
                                        const std::filesystem::path& target);

}  // namespace lumvane::thumbnails
