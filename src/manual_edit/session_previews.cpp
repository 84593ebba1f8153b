/*
 * Renders previews for an open edit session. Each entry point copies a RenderInputs snapshot under
 * the session table lock, then develops and frames it holding only the GPU slot's mutex, writes
 * the output files and logs timings. set_adjustments stores new settings and writes either a raw
 * RGBA live frame from the draft or the full JPEG and crop view, then flushes the sidecar.
 * settle_preview re-renders the base at full quality, writes a quality-75 JPEG and crop view, and
 * leaves the sidecar to a worker thread given a generation ticket.
 */
#include "manual_edit/session_previews.h"

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <utility>

#include "manual_edit/crop_geometry.h"
#include "manual_edit/develop.h"
#include "manual_edit/edit_record.h"
#include "manual_edit/edit_session_internal.h"
#include "manual_edit/preview_writers.h"
#include "manual_edit/sidecar_sync.h"

namespace lumvane::manual_edit {
namespace {

namespace fs = std::filesystem;

// What a render copies out of the session under the table lock.
struct RenderInputs {
  SharedImage image;
  ImageIdentity identity = 0;
  fs::path preview_path;
  fs::path live_path;
  fs::path photo_path;
  fs::path rrdata_path;
  std::int64_t album_id = 0;
  bool is_raw = false;
  DevelopAdjustments adjustments;
  std::uint32_t base_width = 0;
  std::uint32_t base_height = 0;
  // Counter shared with the session; save_session and schedule_sidecar_sync both increment it, and
  // a sidecar job records the value it produced as its ticket.
  std::shared_ptr<std::atomic<std::uint64_t>> sidecar_generation;
};

RenderInputs copy_inputs(const EditSession& session, PreviewRender render) {
  const bool interactive = render == PreviewRender::kInteractive;
  // Interactive renders take the draft and its identity, all others the base; base_width and
  // base_height always come from the base, so the sidecar job gets the base's size even for an
  // interactive render.
  return RenderInputs{interactive ? session.draft : session.base,
                      interactive ? session.draft_identity : session.base_identity,
                      session.preview_path,
                      session.live_path,
                      session.photo_path,
                      session.rrdata_path,
                      session.album_id,
                      session.is_raw,
                      session.adjustments,
                      session.base->width,
                      session.base->height,
                      session.sidecar_generation};
}

// The inputs' image developed and framed by their settings.
struct Framed {
  EditImage image;
  DevelopOutput develop;  // its image moved out
  std::string develop_ms;
};

Framed develop_and_frame(const ManualEditState& state, const RenderInputs& in, RenderQuality quality) {
  Framed out;
  {
    std::lock_guard gpu(state.gpu_slot->mu);
    const EditClock::time_point develop_start = EditClock::now();
    out.develop = develop_image(state.gpu_slot->slot, *in.image, in.identity, quality, in.adjustments, in.is_raw);
    out.develop_ms = ms_since_text(develop_start);
  }
  out.image = apply_crop_geometry(out.develop.image, in.adjustments);
  // Replaces the developed image with an empty one, so Framed keeps only the framed frame's
  // pixels.
  out.develop.image = EditImage{};
  return out;
}

// "apply" is the whole develop, once the slot was had.
std::string timings_text(const Framed& f) {
  return " upload=" + ms_text(f.develop.upload_ms) + "ms gpu_run=" + ms_text(f.develop.gpu_run_ms) +
         "ms cache_hit=" + (f.develop.cache_hit ? "true" : "false") + " apply=" + f.develop_ms + "ms";
}

void schedule_sidecar_sync(const ManualEditState& state, const RenderInputs& in) {
  SidecarSyncJob job{in.rrdata_path, in.photo_path,  in.adjustments,     in.sidecar_generation,
                     0,              in.base_width, in.base_height, state.sync_clock};
  // fetch_add returns the old value, so the ticket is the new counter value: from 4 the counter
  // becomes 5 and the ticket is 5.
  job.ticket = in.sidecar_generation->fetch_add(1) + 1;
  Status started = state.workers->start(
      "edit-sidecar", [job](std::stop_token stop) { sidecar_sync_worker(job, std::move(stop)); });
  if (!started) {
    // Nothing may be lost: write now instead of later.
    log_edit("settle sidecar thread failed: " + started.message());
    (void)write_rrdata_sidecar(job.record_path, job.settings);
  }
}

}  // namespace

Result<EditPreview> set_adjustments(const ManualEditState& state, std::int64_t user_id,
                                    const std::string& session_id, const DevelopAdjustments& adjustments,
                                    PreviewRender render) {
  const EditClock::time_point start = EditClock::now();
  // Checked before any lock or render, so a non-object leaves the session's settings unchanged.
  if (!adjustments.is_object()) return Error{kAdjustmentsNotObject};
  const bool interactive = render == PreviewRender::kInteractive;
  RenderInputs in;
  {
    std::lock_guard lock(state.sessions->mu);
    EditSession* session = find_session_locked(*state.sessions, user_id, session_id);
    if (!session) return Error{kEditSessionNotFound};
    // Stored before rendering, so a later failed write still leaves the new settings in the
    // session.
    session->adjustments = adjustments;
    in = copy_inputs(*session, render);
  }
  const std::string lock_ms = ms_since_text(start);

  Framed framed =
      develop_and_frame(state, in, interactive ? RenderQuality::kInteractive : RenderQuality::kFull);
  // Measured before the interactive branch moves the framed image into to_rgba.
  const std::string out_size = size_text(framed.image.width, framed.image.height);
  EditPreview result{interactive ? in.live_path : in.preview_path, adjustments, std::nullopt, std::nullopt};
  const EditClock::time_point write_start = EditClock::now();
  if (interactive) {
    const EditImage frame = to_rgba(std::move(framed.image));
    if (Status written = write_raw_rgba(frame, in.live_path); !written) return written.error();
    result.live_frame_size = std::pair{frame.width, frame.height};
  } else if (Status written = write_jpeg_file(framed.image, in.preview_path, kFullPreviewQuality); !written) {
    return written.error();
  }
  const std::string write_ms = ms_since_text(write_start);
  if (!interactive) {
    // The crop view goes under the parent of manual_edit_dir; a failed write just leaves crop_view
    // empty, not an error.
    result.crop_view = write_crop_view(state.manual_edit_dir.parent_path(), in.album_id, in.photo_path, framed.image,
                                       in.adjustments);
  }
  log_edit(std::string("set_adjustments interactive=") + (interactive ? "true" : "false") +
           " src=" + size_text(in.image->width, in.image->height) + " out=" + out_size + " lock=" + lock_ms + "ms" +
           timings_text(framed) + " jpeg_or_pack=" + write_ms + "ms total=" + ms_since_text(start) + "ms");
  // The flush result is ignored, so a failed flush still answers the written preview.
  if (!interactive) (void)flush_sidecar(state, user_id, session_id);
  return result;
}

Result<EditPreview> settle_preview(const ManualEditState& state, std::int64_t user_id,
                                   const std::string& session_id) {
  const EditClock::time_point start = EditClock::now();
  RenderInputs in;
  {
    std::lock_guard lock(state.sessions->mu);
    EditSession* session = find_session_locked(*state.sessions, user_id, session_id);
    if (!session) return Error{kEditSessionNotFound};
    in = copy_inputs(*session, PreviewRender::kFull);
  }
  const std::string lock_ms = ms_since_text(start);

  // Always the base at full quality, even when the last render was interactive.
  const Framed framed = develop_and_frame(state, in, RenderQuality::kFull);
  const EditClock::time_point write_start = EditClock::now();
  if (Status written = write_jpeg_file(framed.image, in.preview_path, kSettledPreviewQuality); !written) {
    return written.error();
  }
  // Answers the settings as copied under the lock, which a later set_adjustments may already have
  // replaced.
  EditPreview result{in.preview_path, in.adjustments, std::nullopt, std::nullopt};
  result.crop_view = write_crop_view(state.manual_edit_dir.parent_path(), in.album_id, in.photo_path, framed.image,
                                     in.adjustments);
  log_edit("settle_preview src=" + size_text(in.image->width, in.image->height) +
           " out=" + size_text(framed.image.width, framed.image.height) + " lock=" + lock_ms + "ms" +
           timings_text(framed) + " jpeg=" + ms_since_text(write_start) + "ms total=" + ms_since_text(start) + "ms");
  // Scheduled only after the preview write succeeded; an earlier return leaves no sidecar job
  // pending.
  schedule_sidecar_sync(state, in);
  return result;
}

}  // namespace lumvane::manual_edit
