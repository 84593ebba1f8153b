/*
 * Holds the application's edit state. EditWorkers keeps each thread in a list together with a
 * shared done flag. It reaps the finished threads on each start and joins the rest in its
 * destructor. A steady clock backs the wait of a delayed sidecar write, and init builds a state
 * with a fresh GPU slot and an empty table.
 */
#include "manual_edit/edit_state.h"

#include <pthread.h>

#include <condition_variable>
#include <exception>
#include <system_error>

#include "base/debug_log.h"

namespace lumvane::manual_edit {

EditWorkers::~EditWorkers() {
  std::list<Worker> all;
  {
    std::lock_guard lock(mu_);
    // The list is swapped out under the lock and destroyed after it is released, so the joins
    // never hold mu_.
    all.swap(workers_);
  }
  // Each jthread joins as the list goes.
}

Status EditWorkers::start(const char* name, std::function<void(std::stop_token)> body) {
  std::list<Worker> ended;
  Status started;
  {
    std::lock_guard lock(mu_);
    for (auto it = workers_.begin(); it != workers_.end();) {
      // `next` is taken first because splice moves the node into `ended`; advancing `it` after
      // that would walk the other list.
      auto next = std::next(it);
      if (it->done->load()) ended.splice(ended.end(), workers_, it);
      it = next;
    }
    // The flag is shared by the thread and its list entry, so the reaping step can tell a finished
    // thread without joining it.
    auto done = std::make_shared<std::atomic<bool>>(false);
    try {
      std::jthread thread([name, done, body = std::move(body)](std::stop_token stop) {
        // Linux limits thread names to 15 characters plus the terminator. For a longer name the
        // call fails and the thread keeps its inherited name.
        pthread_setname_np(pthread_self(), name);
        try {
          body(std::move(stop));
        } catch (const std::exception& e) {
          base::push_debug_log(std::string("[manual_edit] ") + name + " failed: " + e.what());
        } catch (...) {
          base::push_debug_log(std::string("[manual_edit] ") + name + " failed");
        }
        // The flag is set only after the body and any exception logging, so running() counts the
        // thread until then.
        done->store(true);
      });
      workers_.push_back(Worker{std::move(done), std::move(thread)});
    } catch (const std::system_error& e) {
      started = Error{e.what()};
    }
  }
  return started;  // the ended threads are joined here, outside the lock
}

std::size_t EditWorkers::running() {
  std::lock_guard lock(mu_);
  std::size_t n = 0;
  for (const Worker& w : workers_) n += w.done->load() ? 0 : 1;
  return n;
}

namespace {

class SteadySyncClock final : public SyncClock {
 public:
  void sleep_for(std::chrono::milliseconds delay, std::stop_token stop) override {
    std::mutex mu;
    std::condition_variable_any woken;
    std::unique_lock lock(mu);
    // The predicate is always false and nothing notifies this local condition, so the wait ends
    // only on timeout or a stop request.
    woken.wait_for(lock, stop, delay, [] { return false; });
  }
};

}  // namespace

std::shared_ptr<SharedGpuSlot> make_gpu_slot() {
  auto slot = std::make_shared<SharedGpuSlot>();
  slot->slot.backend = make_gpu_develop_backend();
  slot->slot.reference = make_reference_develop_backend();
  return slot;
}

EditSession* find_session_locked(SessionTable& table, std::int64_t user_id, const std::string& session_id) {
  auto it = table.sessions.find(session_id);
  if (it == table.sessions.end() || it->second.user_id != user_id) return nullptr;
  return &it->second;
}

std::shared_ptr<SyncClock> steady_sync_clock() { return std::make_shared<SteadySyncClock>(); }

ManualEditState init_manual_edit_state(const std::filesystem::path& manual_edit_dir) {
  std::error_code ignored;
  std::filesystem::create_directories(manual_edit_dir, ignored);
  return ManualEditState{manual_edit_dir,
                         make_gpu_slot(),
                         std::make_shared<SessionTable>(),
                         std::make_unique<ZoomWindows>(),
                         steady_sync_clock(),
                         std::make_unique<EditWorkers>()};
}

Result<std::pair<std::uint32_t, std::uint32_t>> find_edit_session(const ManualEditState& state, std::int64_t user_id,
                                                                  const std::string& session_id) {
  std::lock_guard lock(state.sessions->mu);
  const EditSession* session = find_session_locked(*state.sessions, user_id, session_id);
  if (!session) return Error{kEditSessionNotFound};
  return std::pair{session->base->width, session->base->height};
}

}  // namespace lumvane::manual_edit
