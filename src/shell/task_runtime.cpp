/*
 * Runs posted jobs on three pools of named threads: task threads, blocking threads, and a pool of
 * one thread whose jobs therefore run one at a time in the order they were posted. Each pool's
 * workers share one queue guarded by mu_. A post wakes one worker, and a count of running jobs
 * lets wait_idle tell when the queue is empty and nothing runs. Destruction sets stopping_ and
 * joins the workers.
 */
#include "shell/task_runtime.h"

#include <pthread.h>

#include <exception>

#include "base/debug_log.h"

namespace lumvane::shell {

WorkerPool::WorkerPool(std::string name_prefix, std::size_t threads) {
  for (std::size_t i = 0; i < threads; ++i) {
    threads_.emplace_back([this, name = name_prefix + std::to_string(i)] {
      // Thread names are cut to 15 characters, so a long prefix loses its trailing index.
      pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
      worker_loop();
    });
  }
}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  cv_.notify_all();
  // Each destroyed jthread is joined, and a worker returns only when stopping_ is set and the
  // queue is empty, so queued jobs still run first.
  threads_.clear();  // joins
}

void WorkerPool::post(std::function<void()> job) {
  {
    std::lock_guard lock(mu_);
    queue_.push_back(std::move(job));
  }
  cv_.notify_one();
}

void WorkerPool::wait_idle() {
  std::unique_lock lock(mu_);
  idle_cv_.wait(lock, [this] { return queue_.empty() && running_ == 0; });
}

void WorkerPool::worker_loop() {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock lock(mu_);
      cv_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (queue_.empty()) return;  // stopping and drained
      job = std::move(queue_.front());
      queue_.pop_front();
      // running_ rises under the same lock as the pop, so wait_idle never sees an empty queue
      // while a taken job has not yet been counted.
      ++running_;
    }
    try {
      job();
    } catch (const std::exception& e) {
      base::push_debug_log(std::string("[runtime] task failed: ") + e.what());
    } catch (...) {
      base::push_debug_log("[runtime] task failed");
    }
    {
      std::lock_guard lock(mu_);
      --running_;
      if (queue_.empty() && running_ == 0) idle_cv_.notify_all();
    }
  }
}

TaskRuntime::TaskRuntime(std::size_t task_threads, std::size_t blocking_threads)
    : tasks_("task-", task_threads), blocking_("blocking-", blocking_threads), in_order_("in-order-", 1) {}

void TaskRuntime::spawn(std::function<void()> task) { tasks_.post(std::move(task)); }

void TaskRuntime::spawn_blocking(std::function<void()> task) { blocking_.post(std::move(task)); }

void TaskRuntime::spawn_in_order(std::function<void()> task) { in_order_.post(std::move(task)); }

void TaskRuntime::wait_idle() {
  in_order_.wait_idle();
  tasks_.wait_idle();
  blocking_.wait_idle();
}

}  // namespace lumvane::shell
