// Zoom windows of an open session: the edited photo rendered from a larger
// source (the photo decoded up to 4096 pixels on its longer side), kept while
// the settings stay the same, and the asked rectangle cut from it into a
// numbered JPEG in the manual_edit folder. A session keeps its last six.
#pragma once

#include <cstdint>
#include <string>

#include "base/result.h"
#include "manual_edit/edit_state.h"
#include "thumbnails/zoom_window.h"

namespace lumvane::manual_edit {

inline constexpr std::uint32_t kZoomSourceEdge = 4096;
inline constexpr std::size_t kZoomFilesKept = 6;
inline constexpr const char* kZoomSourceUndecodable = "Could not decode the zoom source";

struct EditZoomWindow {
  thumbnails::ZoomWindow window;  // the file, the rectangle in frame pixels, the frame size
  bool rendered = false;          // false when the kept render was cut
};

// One window at a time for all sessions. Errors: kEditSessionNotFound (also
// when the session closes meanwhile: then no file is left), kZoomSourceUndecodable,
// or the window's rectangle or write error (a render made on the way is kept).
Result<EditZoomWindow> zoom_window(const ManualEditState& state, std::int64_t user_id, const std::string& session_id,
                                   const thumbnails::ZoomFractions& rect, std::uint32_t max_edge);

}  // namespace lumvane::manual_edit
