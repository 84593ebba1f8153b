/*
 * ImportRun holds one import's services, its request, the channel senders, the cancel flag and its
 * thread bookkeeping; mu_ guards the thread list, the listing error and the quality flags. write
 * and emit drop everything once the run is cancelled. start_thread counts each live thread, and
 * each thread decrements the count and notifies when its body ends. join_threads closes the run to
 * new threads, waits until the count reaches zero and then joins. The quality pending and finished
 * flags decide which SetImportPhase writes are queued.
 */
#include "library/import/import_run.h"

#include <pthread.h>

#include <exception>
#include <system_error>
#include <utility>

#include "base/debug_log.h"

namespace lumvane::library {

using base::push_debug_log;

ImportRun::ImportRun(ImportServices services, ImportRequest request)
    : services(std::move(services)), request(std::move(request)) {}

void ImportRun::cancel() {
  // The flag is raised before the channels close, so a worker woken by a close already sees the
  // cancellation.
  cancelled = true;
  scan_tx.close();
  validated_tx.close();
  quality_tx.close();
}

void ImportRun::write(db::WriteOp op) const {
  if (is_cancelled()) return;
  services.writer.send(std::move(op));
}

bool ImportRun::wait_barrier(std::chrono::milliseconds timeout) const {
  // A tuning hook, when set, replaces the catalogue writer's barrier.
  if (services.tuning.wait_barrier) return services.tuning.wait_barrier(services.writer, timeout);
  return db::wait_write_barrier(services.writer, timeout);
}

void ImportRun::emit(const std::string& event, const nlohmann::ordered_json& payload) const {
  if (is_cancelled() || !services.events) return;
  try {
    // A throwing event sink is swallowed, so an event never fails the stage that sends it.
    services.events(event, payload);
  } catch (...) {
    // An event that cannot be sent is dropped.
  }
}

Status ImportRun::start_thread(const std::shared_ptr<ImportRun>& run, const std::string& name,
                               std::function<void()> body) {
  const auto refused = [&](const std::string& why) {
    return Status(Error{"could not start " + name + ": " + why});
  };
  if (run->services.tuning.refuse_thread && run->services.tuning.refuse_thread(name)) {
    return refused("refused");
  }
  std::lock_guard lock(run->mu_);
  // threads_closed_ is set by join_threads. Refusing here stops a thread from starting after the
  // join has already collected the list.
  if (run->threads_closed_) return refused("import stopped");
  try {
    std::jthread thread([run, name, body = std::move(body)] {
      // pthread thread names are limited to 16 bytes including the terminator, hence 15
      // characters.
      pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
      try {
        body();
      } catch (const std::exception& e) {
        push_debug_log("[import] thread " + name + " failed: " + e.what());
      } catch (...) {
        push_debug_log("[import] thread " + name + " failed");
      }
      {
        // The decrement needs mu_, which start_thread holds until its own increment, so the count
        // never goes below zero.
        std::lock_guard done(run->mu_);
        --run->live_threads_;
      }
      run->threads_cv_.notify_all();
    });
    ++run->live_threads_;
    run->threads_.push_back(std::move(thread));
  } catch (const std::system_error& e) {
    // jthread construction throws system_error when the thread cannot be created.
    return refused(e.code().message());
  }
  return Status::ok();
}

void ImportRun::join_threads() {
  std::vector<std::jthread> threads;
  {
    std::unique_lock lock(mu_);
    threads_closed_ = true;
    threads_cv_.wait(lock, [&] { return live_threads_ == 0; });
    threads.swap(threads_);
  }
  // Each body has returned; the joins only collect them.
  for (std::jthread& t : threads) t.join();
}

bool ImportRun::threads_done() const {
  std::lock_guard lock(mu_);
  return live_threads_ == 0;
}

bool ImportRun::wait_threads_done(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(mu_);
  return threads_cv_.wait_until(lock, deadline, [&] { return live_threads_ == 0; });
}

void ImportRun::set_listing_error(std::string text) {
  std::lock_guard lock(mu_);
  listing_error_ = std::move(text);
}

std::optional<std::string> ImportRun::listing_error() const {
  std::lock_guard lock(mu_);
  return listing_error_;
}

void ImportRun::mark_quality_pending_at_completion() {
  std::lock_guard lock(mu_);
  // Both quality methods take mu_. If quality finishes before completion, no phase is written at
  // all; otherwise "quality" is written here, then cleared by mark_quality_finished.
  if (quality_finished_) return;
  quality_marked_pending_ = true;
  write(db::WriteOp::SetImportPhase{request.job_id, "quality"});
}

void ImportRun::mark_quality_finished() {
  std::lock_guard lock(mu_);
  quality_finished_ = true;
  if (quality_marked_pending_) write(db::WriteOp::SetImportPhase{request.job_id, std::nullopt});
}

}  // namespace lumvane::library
