#include "manual_edit/edit_state.h"

#include <pthread.h>

#include <exception>
#include <system_error>

#include "base/debug_log.h"

namespace lumvane::manual_edit {

EditWorkers::~EditWorkers() {
  std::list<Worker> all;
  {
    std::lock_guard lock(mu_);
    all.swap(workers_);
  }
  // Each jthread joins as the list goes.
}

Status EditWorkers::start(const char* name, std::function<void()> body) {
  std::list<Worker> ended;
  Status started;
  {
    std::lock_guard lock(mu_);
    for (auto it = workers_.begin(); it != workers_.end();) {
      auto next = std::next(it);
      if (it->done->load()) ended.splice(ended.end(), workers_, it);
      it = next;
    }
    auto done = std::make_shared<std::atomic<bool>>(false);
    try {
      std::jthread thread([name, done, body = std::move(body)] {
        pthread_setname_np(pthread_self(), name);
        try {
          body();
        } catch (const std::exception& e) {
          base::push_debug_log(std::string("[manual_edit] ") + name + " failed: " + e.what());
        } catch (...) {
          base::push_debug_log(std::string("[manual_edit] ") + name + " failed");
        }
        done->store(true);
      });
      workers_.push_back(Worker{std::move(done), std::move(thread)});
    } catch (const std::system_error& e) {
      started = Error{e.what()};
    }
  }
  return started;  // the ended threads are joined here, outside the lock
}

ManualEditState init_manual_edit_state(const std::filesystem::path& manual_edit_dir) {
  std::error_code ignored;
  std::filesystem::create_directories(manual_edit_dir, ignored);
  auto gpu = std::make_shared<SharedGpuSlot>();
  gpu->slot.backend = make_gpu_develop_backend();
  return ManualEditState{manual_edit_dir, std::move(gpu), std::make_shared<SessionTable>(),
                         std::make_unique<EditWorkers>()};
}

Result<std::pair<std::uint32_t, std::uint32_t>> find_edit_session(const ManualEditState& state, std::int64_t user_id,
                                                                  const std::string& session_id) {
  std::lock_guard lock(state.sessions->mu);
  auto it = state.sessions->sessions.find(session_id);
  if (it == state.sessions->sessions.end() || it->second.user_id != user_id) return Error{kEditSessionNotFound};
  return std::pair{it->second.base->width, it->second.base->height};
}

}  // namespace lumvane::manual_edit
