/*
 * Runs the lifetime of edit sessions kept in the shared table. open_session builds a session from
 * a decoded photo and seeds its preview JPEG. It then inserts the session and hands a warm-up
 * thread a job of copied paths and shared image handles. get_edit_preview and flush_sidecar read
 * or snapshot a session under the table lock, and close_session flushes, then removes the session
 * and its files. Flush and close increment sidecar_generation, so a delayed sidecar write already
 * queued finds its ticket stale. The logging and formatting helpers shared by the folder's session
 * files are defined here too.
 */
#include "manual_edit/edit_session.h"

#include <algorithm>
#include <cstdio>
#include <atomic>
#include <memory>
#include <mutex>
#include <utility>

#include "base/debug_log.h"
#include "manual_edit/crop_geometry.h"
#include "manual_edit/develop.h"
#include "manual_edit/edit_record.h"
#include "manual_edit/edit_session_internal.h"
#include "manual_edit/file_replace.h"
#include "manual_edit/preview_writers.h"
#include "manual_edit/session_id.h"
#include "manual_edit/warm_up.h"
#include "thumbnails/image_resize.h"
#include "thumbnails/photo_file_read.h"
#include "thumbnails/preview_cache.h"

namespace lumvane::manual_edit {
namespace {

namespace fs = std::filesystem;

// A base whose longer edge is within kDraftEdge is copied as it is, for example 960x640. A larger
// one, such as 4000x3000, is scaled through fit_size and a triangle-filter resize.
thumbnails::RgbImage make_draft(const thumbnails::RgbImage& base) {
  if (std::max(base.width, base.height) <= kDraftEdge) return base;
  const auto [width, height] = thumbnails::fit_size(base.width, base.height, kDraftEdge);
  return thumbnails::resize_triangle(base, width, height);
}

void copy_seed(const fs::path& seed, const fs::path& preview_path) {
  // The seed is the album's own file: read as any photo is, capped.
  Result<std::string> bytes = thumbnails::read_photo_bytes(seed);
  // Both failure paths share one log line. A failed copy is only logged, so the session still
  // opens without a seeded preview.
  std::string failure;
  if (!bytes) {
    failure = bytes.message();
  } else if (auto failed = replace_file(preview_path, *bytes, Durability::kUnsynced)) {
    failure = failed->os_error.message;
  }
  if (!failure.empty()) log_edit("open seed copy failed " + seed.string() + " -> " + preview_path.string() + ": " + failure);
}

void remove_ignoring_errors(const fs::path& path) {
  std::error_code ignored;
  fs::remove(path, ignored);
}

// REQUIRES: the table lock held (the order is table, then GPU slot).
void finish_crop_view(const ManualEditState& state, const EditSession& session) {
  // The parent of manual_edit_dir is passed as the root to preview_view_path.
  const fs::path view =
      thumbnails::preview_view_path(state.manual_edit_dir.parent_path(), session.album_id, session.photo_path);
  // Settings with no crop or rotation remove any earlier crop view, so no framed image is left
  // from older settings.
  if (!has_crop_or_rotation(session.adjustments)) {
    remove_ignoring_errors(view);
    return;
  }
  std::error_code ec;
  // An existing view is kept and not rendered again. An error from exists counts as "absent", so
  // the view is rendered.
  if (fs::exists(view, ec)) return;
  EditImage developed;
  {
    // The GPU lock covers only the develop and is taken inside the table lock, following the
    // table-then-slot order.
    std::lock_guard gpu(state.gpu_slot->mu);
    developed = develop_image(state.gpu_slot->slot, *session.base, std::nullopt, RenderQuality::kFull,
                              session.adjustments, session.is_raw)
                    .image;
  }
  const EditImage framed = apply_crop_geometry(developed, session.adjustments);
  // A write failure is only logged, and the close goes on.
  if (Status written = write_jpeg_file(framed, view, kSettledPreviewQuality); !written) {
    log_edit("close crop view write failed: " + written.message());
  }
}

}  // namespace

void log_edit(const std::string& line) { base::push_debug_log("[manual_edit] " + line); }

// snprintf truncates to 31 characters, so an extreme value gives cut text rather than overrunning
// the buffer.
std::string ms_text(double ms) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", ms);
  return text;
}

std::string ms_since_text(EditClock::time_point start) {
  return ms_text(std::chrono::duration<double, std::milli>(EditClock::now() - start).count());
}

std::string size_text(std::uint32_t width, std::uint32_t height) {
  return std::to_string(width) + "x" + std::to_string(height);
}

const char* mask_section_state_text(MaskSectionState state) {
  switch (state) {
    case MaskSectionState::kAbsent: return "absent";
    case MaskSectionState::kPresentUnstamped: return "presentUnstamped";
    case MaskSectionState::kOursMatch: return "oursMatch";
    case MaskSectionState::kOursStampedMismatch: return "oursStampedMismatch";
  }
  // Reached only for a value outside the four enumerators, such as one cast from an integer.
  return "absent";
}

Result<OpenedSession> open_session(ManualEditState& state, std::int64_t user_id, std::int64_t album_id,
                                   std::int64_t photo_id, const fs::path& photo_path, EditDecode decoded) {
  // This failure returns before any state or file is touched.
  auto id = random_session_id();
  if (!id) return id.error();

  EditSession session;
  session.id = *id;
  session.user_id = user_id;
  session.photo_path = photo_path;
  session.rrdata_path = edit_record_path(photo_path);
  session.adjustments = read_rrdata_sidecar(session.rrdata_path);
  session.preview_path = state.manual_edit_dir / ("manual_edit_" + *id + ".jpg");
  session.live_path = state.manual_edit_dir / ("manual_edit_" + *id + "_live.rgba");
  // The draft is made from decoded.image before the base takes it by move. Swapping the two steps
  // would make the draft from a moved-from image.
  auto draft = std::make_shared<const thumbnails::RgbImage>(make_draft(decoded.image));
  session.base = std::make_shared<const thumbnails::RgbImage>(std::move(decoded.image));
  session.base_identity = next_image_identity();
  session.draft = std::move(draft);
  session.draft_identity = next_image_identity();
  session.album_id = album_id;
  session.photo_id = photo_id;
  session.is_raw = decoded.is_raw;
  session.sidecar_generation = std::make_shared<std::atomic<std::uint64_t>>(0);

  // The seed is copied before the session enters the table and before the warm-up starts.
  if (decoded.seed) copy_seed(*decoded.seed, session.preview_path);
  log_edit("open session fast base=" + size_text(session.base->width, session.base->height) +
      " draft=" + size_text(session.draft->width, session.draft->height) + " (gpu warm in background)");

  // The reply and the warm-up job are built from `session` before the move into the table, after
  // which its fields are moved-from.
  OpenedSession opened{session.id,          session.preview_path, session.rrdata_path,
                       session.live_path,   session.adjustments,  session.draft->width,
                       session.draft->height, MaskSectionState::kAbsent};
  // The job holds copies of the paths and settings and shared handles to the table, images and GPU
  // slot, so the warm-up thread keeps no reference to the caller's state.
  WarmUpJob job{session.id,      session.live_path,     session.preview_path, state.manual_edit_dir,
                photo_path,      album_id,              session.adjustments,  state.sessions,
                session.draft,   session.draft_identity, session.base,        session.base_identity,
                state.gpu_slot,  session.is_raw};
  {
    std::lock_guard lock(state.sessions->mu);
    state.sessions->sessions.insert_or_assign(*id, std::move(session));
  }
  // A failed thread start is only logged. The session stays open and is returned without a
  // warm-up.
  if (Status started =
          state.workers->start("edit-warm-up", [job = std::move(job)](std::stop_token) { warm_up_session(job); });
      !started) {
    log_edit("open warm-up thread failed: " + started.message());
  }
  return opened;
}

Result<EditPreview> get_edit_preview(const ManualEditState& state, std::int64_t user_id,
                                     const std::string& session_id) {
  std::lock_guard lock(state.sessions->mu);
  const EditSession* session = find_session_locked(*state.sessions, user_id, session_id);
  if (!session) return Error{kEditSessionNotFound};
  // Both optionals are left empty: this call reports no live frame and no crop view.
  return EditPreview{session->preview_path, session->adjustments, std::nullopt, std::nullopt};
}

Status flush_sidecar(const ManualEditState& state, std::int64_t user_id, const std::string& session_id) {
  fs::path record;
  DevelopAdjustments settings;
  {
    std::lock_guard lock(state.sessions->mu);
    EditSession* session = find_session_locked(*state.sessions, user_id, session_id);
    if (!session) return Error{kEditSessionNotFound};
    // Cancels a delayed sidecar write of this session that has not run yet.
    session->sidecar_generation->fetch_add(1);
    record = session->rrdata_path;
    settings = session->adjustments;
  }
  Status written = write_rrdata_sidecar(record, settings);
  if (!written) log_edit("flush_sidecar rrdata failed session=" + session_id + ": " + written.message());
  // Logged whether or not the write succeeded.
  log_edit("flush_sidecar session=" + session_id);
  return written;
}

void close_session(const ManualEditState& state, std::int64_t user_id, const std::string& session_id) {
  (void)flush_sidecar(state, user_id, session_id);
  // Held through the whole close: other operations wait for it to finish.
  std::lock_guard lock(state.sessions->mu);
  auto it = state.sessions->sessions.find(session_id);
  // For an unknown id or another user's session nothing more happens. The flush above has already
  // answered not-found for them.
  if (it == state.sessions->sessions.end() || it->second.user_id != user_id) return;
  // The session is moved out before the erase. Its shared images stay alive for any render that
  // still holds a handle.
  const EditSession session = std::move(it->second);
  state.sessions->sessions.erase(it);
  // This second increment cancels a delayed write queued between the flush and taking the lock
  // here.
  session.sidecar_generation->fetch_add(1);

  remove_ignoring_errors(session.live_path);
  for (const fs::path& zoom_file : session.zoom_files) remove_ignoring_errors(zoom_file);
  // The zoom input cache is dropped only when this session made a zoom window, and only when a GPU
  // backend exists.
  if (session.zoom_base) {
    std::lock_guard gpu(state.gpu_slot->mu);
    if (auto& backend = state.gpu_slot->slot.backend) backend->drop_input_cache(RenderQuality::kZoom);
  }
  finish_crop_view(state, session);
  // The mask overlay file is named from the id and removed whether or not it was ever written.
  remove_ignoring_errors(state.manual_edit_dir / ("manual_edit_" + session_id + "_maskov.r8"));
}

}  // namespace lumvane::manual_edit
