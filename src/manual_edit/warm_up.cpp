/*
 * Warms up a new session in two stages, in order. First the draft is developed at interactive
 * quality into the live RGBA file. Then the base is developed at full quality into the preview
 * JPEG and the crop view. develop_shared holds only the GPU slot lock and is_open holds only the
 * table lock, so neither lock is held during framing or writing.
 */
#include "manual_edit/warm_up.h"

#include <mutex>
#include <string>

#include "base/debug_log.h"
#include "manual_edit/crop_geometry.h"
#include "manual_edit/develop.h"
#include "manual_edit/preview_writers.h"

namespace lumvane::manual_edit {
namespace {

bool is_open(const WarmUpJob& job) {
  std::lock_guard lock(job.sessions->mu);
  return job.sessions->sessions.contains(job.session_id);
}

EditImage develop_shared(const WarmUpJob& job, const SharedImage& image, ImageIdentity identity,
                         RenderQuality quality) {
  std::lock_guard lock(job.gpu_slot->mu);
  return develop_image(job.gpu_slot->slot, *image, identity, quality, job.adjustments, job.is_raw).image;
}

void write_live_frame(const WarmUpJob& job) {
  const EditImage developed = develop_shared(job, job.draft, job.draft_identity, RenderQuality::kInteractive);
  // The session may close during the develop. Checking afterwards means a closed session gets no
  // live file.
  if (!is_open(job)) return;
  const EditImage frame = to_rgba(apply_crop_geometry(developed, job.adjustments));
  if (Status written = write_raw_rgba(frame, job.live_path); !written) {
    base::push_debug_log("[manual_edit] open warm live rgba failed: " + written.message());
    return;
  }
  base::push_debug_log("[manual_edit] open warm live_rgba=" + std::to_string(frame.width) + "x" +
                       std::to_string(frame.height));
}

void write_full_previews(const WarmUpJob& job) {
  const EditImage developed = develop_shared(job, job.base, job.base_identity, RenderQuality::kFull);
  if (!is_open(job)) return;
  const EditImage framed = apply_crop_geometry(developed, job.adjustments);
  if (Status written = write_jpeg_file(framed, job.preview_path, kFullPreviewQuality); !written) {
    base::push_debug_log("[manual_edit] open warm jpeg failed: " + written.message());
  }
  (void)write_crop_view(job.folder.parent_path(), job.album_id, job.photo_path, framed, job.adjustments);
}

}  // namespace

void warm_up_session(const WarmUpJob& job) {
  if (!is_open(job)) return;
  write_live_frame(job);
  // Checked again so that a session closed during the first stage skips the slower full-quality
  // develop.
  if (!is_open(job)) return;
  write_full_previews(job);
}

}  // namespace lumvane::manual_edit
