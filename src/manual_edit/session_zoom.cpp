/*
 * Cuts zoom windows out of a render of the photo kept in each session. zoom_window copies the
 * session's fields under the table lock, renders again through render_zoom_source only when no
 * render is kept or the settings have changed, and stores the source and render back in the
 * session. It then writes a numbered JPEG and trims the session's list of window files, deleting
 * the paths it drops. The whole call holds the zoom lock. The table lock is never held while
 * decoding, developing or writing, and the GPU slot lock covers only the develop step.
 */
#include "manual_edit/session_zoom.h"

#include <filesystem>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "manual_edit/crop_geometry.h"
#include "manual_edit/develop.h"
#include "manual_edit/edit_session_internal.h"
#include "thumbnails/loupe_preview.h"
#include "thumbnails/zoom_window_request.h"

namespace lumvane::manual_edit {
namespace {

namespace fs = std::filesystem;

// The zoom source developed and framed with `adjustments`. Error: kZoomSourceUndecodable.
Result<std::shared_ptr<const ZoomRender>> render_zoom_source(const ManualEditState& state, const fs::path& photo_path,
                                                             SharedImage& source, ImageIdentity& identity,
                                                             const DevelopAdjustments& adjustments, bool is_raw) {
  // A null source means the session has no decoded zoom base yet. In that case the photo is
  // decoded here, and the image gets a new identity from next_image_identity, which is written
  // back through `identity`.
  const bool decoded_now = !source;
  if (decoded_now) {
    // The decoder's own message is not passed on.
    std::optional<thumbnails::RgbImage> decoded = thumbnails::render_loupe_for_edit(photo_path, kZoomSourceEdge);
    if (!decoded) return Error{kZoomSourceUndecodable};
    source = std::make_shared<const thumbnails::RgbImage>(std::move(*decoded));
    identity = next_image_identity();
  }
  EditImage developed;
  {
    std::lock_guard gpu(state.gpu_slot->mu);
    GpuDevelopSlot& slot = state.gpu_slot->slot;
    // After a fresh decode, the backend's zoom-quality input cache is dropped before developing.
    // Framing and conversion run after the GPU lock is released.
    if (decoded_now && slot.backend) slot.backend->drop_input_cache(RenderQuality::kZoom);
    developed = develop_image(slot, *source, identity, RenderQuality::kZoom, adjustments, is_raw).image;
  }
  // The render records the adjustments it was made with, so a later zoom_window can compare them
  // with the session's settings and reuse the render.
  return std::make_shared<const ZoomRender>(
      ZoomRender{to_rgb(apply_crop_geometry(developed, adjustments)), adjustments});
}

// Deletion errors are swallowed, so a file that cannot be removed stays on disk and the caller
// carries on.
void remove_all_ignoring_errors(const std::vector<fs::path>& paths) {
  for (const fs::path& path : paths) {
    std::error_code ignored;
    fs::remove(path, ignored);
  }
}

}  // namespace

Result<EditZoomWindow> zoom_window(const ManualEditState& state, std::int64_t user_id, const std::string& session_id,
                                   const thumbnails::ZoomFractions& rect, std::uint32_t max_edge) {
  // The zoom lock is held for the whole call, so two calls for the same session cannot both render
  // and then overwrite each other's stored result.
  std::lock_guard zoom_lock(state.zoom->lock);
  const EditClock::time_point start = EditClock::now();
  fs::path photo_path;
  DevelopAdjustments adjustments;
  bool is_raw = false;
  SharedImage source;
  ImageIdentity source_identity = 0;
  std::shared_ptr<const ZoomRender> render;
  {
    // Only copies leave the lock. The shared pointers keep the source and render alive even if the
    // session closes meanwhile.
    std::lock_guard lock(state.sessions->mu);
    const EditSession* session = find_session_locked(*state.sessions, user_id, session_id);
    if (!session) return Error{kEditSessionNotFound};
    photo_path = session->photo_path;
    adjustments = session->adjustments;
    is_raw = session->is_raw;
    source = session->zoom_base;
    source_identity = session->zoom_base_identity;
    render = session->zoom_render;
  }

  // With a kept render whose adjustments equal the session's, `rendered` is false and the window
  // is cut from that render. Any change to the settings forces a new develop.
  const bool rendered = !render || render->adjustments != adjustments;
  if (rendered) {
    auto made = render_zoom_source(state, photo_path, source, source_identity, adjustments, is_raw);
    if (!made) return made.error();
    render = std::move(*made);
    // The session is looked up again because it may have closed during the render. If it has, the
    // new render is discarded and not found is returned.
    std::lock_guard lock(state.sessions->mu);
    EditSession* session = find_session_locked(*state.sessions, user_id, session_id);
    if (!session) return Error{kEditSessionNotFound};
    session->zoom_base = source;
    session->zoom_base_identity = source_identity;
    session->zoom_render = render;
  }
  const std::string render_ms = ms_since_text(start);

  // Each call takes the next counter value, so successive windows get distinct file names such as
  // ..._zw_0.jpg and ..._zw_1.jpg.
  const std::uint64_t number = state.zoom->counter.fetch_add(1);
  const fs::path path =
      state.manual_edit_dir / ("manual_edit_" + session_id + "_zw_" + std::to_string(number) + ".jpg");
  auto window = thumbnails::zoom_window_for_edit(render->image, rect, max_edge, path);
  // A failed cut returns here, but the render stored above stays in the session.
  if (!window) return window.error();

  // Paths to delete are collected under the lock and removed after it is released, which keeps
  // file-system work out of the table lock.
  std::vector<fs::path> doomed;
  bool kept = false;
  {
    std::lock_guard lock(state.sessions->mu);
    if (EditSession* session = find_session_locked(*state.sessions, user_id, session_id)) {
      session->zoom_files.push_back(path);
      // With kZoomFilesKept at 6, adding a seventh path moves the oldest path to `doomed`.
      while (session->zoom_files.size() > kZoomFilesKept) {
        doomed.push_back(std::move(session->zoom_files.front()));
        session->zoom_files.pop_front();
      }
      kept = true;
    } else {
      // The session closed while the window was being cut, so the file just written is deleted and
      // the call reports not found.
      doomed.push_back(path);
    }
  }
  remove_all_ignoring_errors(doomed);
  if (!kept) return Error{kEditSessionNotFound};

  log_edit("zoom_window frame=" + size_text(window->image_width, window->image_height) +
           " rendered=" + (rendered ? "true" : "false") + " window=" + size_text(window->width, window->height) +
           " render=" + render_ms + "ms total=" + ms_since_text(start) + "ms");
  return EditZoomWindow{std::move(*window), rendered};
}

}  // namespace lumvane::manual_edit
