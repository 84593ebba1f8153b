// The asynchronous runtime behind task commands: a fixed pool of task threads
// and a separate pool for blocking work, so a blocked export never starves
// the sign-in flows.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace lumvane::shell {

// A fixed set of named worker threads draining one queue.
class WorkerPool {
 public:
  WorkerPool(std::string name_prefix, std::size_t threads);
  // Runs everything already queued, then joins.
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Queues the job. A job must not throw; one that does is logged and dropped.
  void post(std::function<void()> job);
  // Blocks until the queue is empty and no job runs.
  void wait_idle();

 private:
  void worker_loop();

  std::mutex mu_;
  std::condition_variable cv_;
  std::condition_variable idle_cv_;
  // Guarded by mu_.
  std::deque<std::function<void()>> queue_;
  std::size_t running_ = 0;
  bool stopping_ = false;
  std::vector<std::jthread> threads_;
};

class TaskRuntime {
 public:
  TaskRuntime(std::size_t task_threads = 4, std::size_t blocking_threads = 8);

  // Starts an asynchronous task.
  void spawn(std::function<void()> task);
  // Starts a task whose whole work blocks (file and network I/O), on the
  // blocking pool, so it never holds a task thread.
  void spawn_blocking(std::function<void()> task);
  // Starts a task that runs after every task started this way before it has
  // ended, on one thread of its own (calls that must be answered in order).
  void spawn_in_order(std::function<void()> task);

  // Runs work on the blocking pool and waits for it. Called from a task.
  template <class F>
  auto run_blocking(F work) -> decltype(work()) {
    using R = decltype(work());
    auto job = std::make_shared<std::packaged_task<R()>>(std::move(work));
    std::future<R> done = job->get_future();
    blocking_.post([job] { (*job)(); });
    return done.get();
  }

  // Waits until no task and no blocking job is queued or running.
  void wait_idle();

 private:
  WorkerPool tasks_;
  WorkerPool blocking_;
  WorkerPool in_order_;
};

}  // namespace lumvane::shell
