// The edit state the application holds for its lifetime: the folder of the
// session files, the one GPU develop slot, the table of open edit sessions,
// the zoom window lock and counter, and the threads the sessions start.
//
// Lock order: the zoom lock, then the session table, then the GPU develop
// slot; never the reverse. Only close_session holds the table and the slot
// together (it renders the crop view while the table is locked); every other
// holder of the table only looks up, copies or updates fields and clones
// shared handles.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>

#include "base/result.h"
#include "manual_edit/develop_backend.h"
#include "manual_edit/develop_settings.h"
#include "thumbnails/decoded_image.h"

namespace lumvane::manual_edit {

using SharedImage = std::shared_ptr<const thumbnails::RgbImage>;

// The zoom source developed, masked and framed with `adjustments`, kept while
// the session's settings stay equal to them.
struct ZoomRender {
  thumbnails::RgbImage image;
  DevelopAdjustments adjustments;
};

// One open edit session, owned by the table. The images are shared: an
// operation clones a handle under the table lock and renders after
// releasing it, so a close meanwhile frees nothing still in use.
struct EditSession {
  std::string id;
  std::int64_t user_id = 0;  // only this user reaches the session
  std::filesystem::path photo_path;
  std::filesystem::path rrdata_path;   // the photo's edit record
  std::filesystem::path preview_path;  // "manual_edit_<id>.jpg"
  std::filesystem::path live_path;     // "manual_edit_<id>_live.rgba"
  std::deque<std::filesystem::path> zoom_files;
  DevelopAdjustments adjustments;
  SharedImage base;  // upright, as decoded for editing
  ImageIdentity base_identity = 0;
  SharedImage draft;  // the base within 960 x 960
  ImageIdentity draft_identity = 0;
  std::int64_t album_id = 0;
  std::int64_t photo_id = 0;
  SharedImage zoom_base;  // null until the first zoom window
  ImageIdentity zoom_base_identity = 0;
  std::shared_ptr<const ZoomRender> zoom_render;  // null until the first zoom window
  bool is_raw = false;
  // Every settle, flush, save and close of this session increments it; a
  // delayed sidecar write runs only while it still holds the write's ticket.
  std::shared_ptr<std::atomic<std::uint64_t>> sidecar_generation;
};

struct SessionTable {
  std::mutex mu;
  // Guarded by mu.
  std::unordered_map<std::string, EditSession> sessions;
};

// The session of that id when it is the user's, else null.
// REQUIRES: table.mu held.
EditSession* find_session_locked(SessionTable& table, std::int64_t user_id, const std::string& session_id);

struct SharedGpuSlot {
  std::mutex mu;
  // Guarded by mu, for the whole of each develop call.
  GpuDevelopSlot slot;
};

// A GPU develop slot with this build's backend, not yet initialised.
std::shared_ptr<SharedGpuSlot> make_gpu_slot();

// The threads the sessions start (warm-up renders). Each reads only shared
// handles it was given; the destructor waits for all of them, so none
// outlives the state. Thread-safe.
class EditWorkers {
 public:
  EditWorkers() = default;
  EditWorkers(const EditWorkers&) = delete;
  EditWorkers& operator=(const EditWorkers&) = delete;
  ~EditWorkers();

  // Runs `body` on a new thread named `name` (15 characters at most); an
  // exception from it is logged. Threads that have ended are reaped here.
  // The token is stopped when the state goes (at exit): a body that waits
  // wakes then and finishes what is due. Error: the system's text when no
  // thread can be started.
  Status start(const char* name, std::function<void(std::stop_token)> body);

  // The threads started that have not ended yet.
  std::size_t running();

 private:
  struct Worker {
    std::shared_ptr<std::atomic<bool>> done;
    std::jthread thread;
  };
  std::mutex mu_;
  // Guarded by mu_.
  std::list<Worker> workers_;
};

// How a delayed sidecar write waits out its delay; tests hand in a clock
// they move by hand. Thread-safe.
class SyncClock {
 public:
  virtual ~SyncClock() = default;
  // Returns once `delay` has passed or `stop` is requested, whichever is first.
  virtual void sleep_for(std::chrono::milliseconds delay, std::stop_token stop) = 0;
};

// The system's monotonic clock.
std::shared_ptr<SyncClock> steady_sync_clock();

// Zoom windows of all sessions are made one at a time, under `lock`.
struct ZoomWindows {
  std::mutex lock;
  // Numbers the window files of all sessions; never reset within a run.
  std::atomic<std::uint64_t> counter{0};
};

struct ManualEditState {
  std::filesystem::path manual_edit_dir;  // every session file lives here
  std::shared_ptr<SharedGpuSlot> gpu_slot;
  std::shared_ptr<SessionTable> sessions;
  std::unique_ptr<ZoomWindows> zoom;
  std::shared_ptr<SyncClock> sync_clock;
  // Declared last, so its threads are joined before anything else goes.
  std::unique_ptr<EditWorkers> workers;
};

// Creates the folder when missing (a failure is ignored: the first write
// there reports it) and returns an empty state with this build's GPU backend.
ManualEditState init_manual_edit_state(const std::filesystem::path& manual_edit_dir);

inline constexpr const char* kEditSessionNotFound = "Edit session not found";

// The width and height of the session's base. Error: kEditSessionNotFound,
// also for another user's session. Thread-safe.
Result<std::pair<std::uint32_t, std::uint32_t>> find_edit_session(const ManualEditState& state, std::int64_t user_id,
                                                                  const std::string& session_id);

}  // namespace lumvane::manual_edit
