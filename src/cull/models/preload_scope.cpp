/*
 * Runs each loader's job on its own thread, with the calling thread taking one of two semaphore
 * permits before each start. Each result goes into a slot indexed by the loader's position. Once
 * every thread has been joined, the slots become the ordered output, and the elapsed time is
 * logged.
 */
#include "cull/models/preload_scope.h"

#include <pthread.h>

#include <chrono>
#include <optional>
#include <semaphore>
#include <system_error>
#include <thread>

#include "base/debug_log.h"

namespace lumvane::models {

std::vector<Result<SlotContent>> run_preload_scope(std::vector<SlotLoader> loaders) {
  std::counting_semaphore<2> permits(2);
  // One entry per loader, each written only by its own worker; the joins
  // below order those writes before the reads.
  std::vector<std::optional<Result<SlotContent>>> results(loaders.size());
  const auto start = std::chrono::steady_clock::now();
  {
    std::vector<std::jthread> workers;
    workers.reserve(loaders.size());
    for (std::size_t i = 0; i < loaders.size(); ++i) {
      // Blocks the calling thread until a running worker has stored its result and given its
      // permit back.
      permits.acquire();
      // Capturing permits and results by reference is valid only because every jthread is joined
      // before the block ends; run is moved out, leaving loaders[i] empty.
      auto body = [&permits, &results, i, run = std::move(loaders[i].run)] {
        pthread_setname_np(pthread_self(), "model-preload");
        try {
          results[i].emplace(run());
        } catch (...) {
          results[i].emplace(Error{kPreloadWorkerPanicked});
        }
        permits.release();
      };
      try {
        workers.emplace_back(std::move(body));
      } catch (const std::system_error&) {
        results[i].emplace(Error{kPreloadWorkerPanicked});
        permits.release();
      }
    }
  }  // joins every worker in start order
  const auto elapsed =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  std::vector<Result<SlotContent>> out;
  out.reserve(results.size());
  // Any slot still empty is reported as the panicked error instead of an empty optional.
  for (auto& r : results) out.push_back(r ? std::move(*r) : Result<SlotContent>(Error{kPreloadWorkerPanicked}));
  base::push_debug_log("[models] parallel preload elapsed_ms=" + std::to_string(elapsed) +
                       " loaders=" + std::to_string(out.size()));
  return out;
}

}  // namespace lumvane::models
