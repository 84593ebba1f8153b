/*
 * Runs model preparation on one background thread: ensure the model set, then preload it, and
 * after a failed preload clear it, ensure again and preload once more. Progress goes to the sink
 * as events, and readiness lives in the flags set through bootstrap_state. g_running lets only one
 * preparation run at a time across all ModelBootstrap objects, and g_started lets
 * start_models_bootstrap spawn only once per process.
 */
#include "cull/models/model_bootstrap.h"

#include <pthread.h>

#include <atomic>
#include <exception>
#include <system_error>

#include "base/debug_log.h"
#include "cull/models/active_model_bundle.h"
#include "cull/models/model_set.h"
#include "cull/models/preload_scope.h"

namespace lumvane::models {

namespace fs = std::filesystem;

namespace {

// Set by the first start_models_bootstrap call and never cleared, so later start-up calls do
// nothing even when that spawn failed.
std::atomic<bool> g_started{false};
// Set by spawn and cleared when the thread body ends, or when the thread could not be started.
std::atomic<bool> g_running{false};

// Marks the bootstrap as finished but not ready before the error event, so the error state is set
// before the event is sent.
void emit_failure(const ModelsEventSink& sink, const std::string& error) {
  set_models_bootstrap_finished(true);
  set_models_bootstrap_ready(false);
  emit_models_progress(sink, "error", "Couldn't prepare models", 0.4f, false, error);
}

Status run_ensure(const BootstrapInputs& inputs) {
  // A failing config provider ends the ensure with its own error, before anything is fetched.
  auto config = inputs.config ? inputs.config() : default_model_store_config();
  if (!config) return config.error();
  return ensure_all_models(*config, inputs.app_data_dir, inputs.sink);
}

// A throwing preload is a failed one: the models stay usable and the heal
// still runs.
Status run_preload(const BootstrapInputs& inputs) {
  try {
    return inputs.preload ? inputs.preload(inputs.db, inputs.app_data_dir)
                          : preload_models(inputs.db, inputs.app_data_dir);
  } catch (...) {
    return Error{kPreloadWorkerPanicked};
  }
}

// Exceptions escaping the task become failure events, so the thread always reaches the line that
// clears g_running.
void run_models_bootstrap_thread(const BootstrapInputs& inputs) {
  pthread_setname_np(pthread_self(), "models-boot");
  try {
    prepare_models_task(inputs);
  } catch (const std::exception& e) {
    base::push_debug_log(std::string("[models] bootstrap stopped: ") + e.what());
    emit_failure(inputs.sink, std::string("model bootstrap failed: ") + e.what());
  } catch (...) {
    base::push_debug_log("[models] bootstrap stopped by an unknown exception");
    emit_failure(inputs.sink, "model bootstrap failed");
  }
  // Cleared last, so a retry can start only after this body is done. spawn then joins the finished
  // thread.
  g_running.store(false);
}

}  // namespace

void prepare_models_task(const BootstrapInputs& inputs) {
  const ModelsEventSink& sink = inputs.sink;
  // Readiness and the last error are reset first, so a retry does not show the previous run's
  // state while it works.
  set_models_bootstrap_ready(false);
  set_models_bootstrap_finished(false);
  set_models_last_error(std::nullopt);
  emit_models_progress(sink, "download", "Preparing AI models\u2026", 0.02f, false, std::nullopt);

  if (Status s = run_ensure(inputs); !s) {
    base::push_debug_log("[models] ensure failed: " + s.message());
    emit_failure(sink, s.message());
    return;
  }
  base::push_debug_log("[models] all cull models ready");
  set_models_bootstrap_finished(true);
  emit_models_progress(sink, "ready", "Ready", 1.0f, true, std::nullopt);
  emit_models_progress(sink, "preload", "Loading runtime\u2026", 1.0f, true, std::nullopt);

  // A throwing preload comes back as kPreloadWorkerPanicked and takes the heal path like any other
  // failure.
  Status preloaded = run_preload(inputs);
  if (preloaded) {
    base::push_debug_log("[models] ActiveModelBundle preloaded");
    return;
  }
  base::push_debug_log("[models] preload failed (" + preloaded.message() + "); ensuring the models once more");
  // The heal drops whatever the failed preload left behind and resets both flags before the second
  // ensure re-checks the files.
  clear_preloaded_models();
  set_models_bootstrap_ready(false);
  set_models_bootstrap_finished(false);
  if (Status s = run_ensure(inputs); !s) {
    base::push_debug_log("[models] ensure failed after heal: " + s.message());
    emit_failure(sink, s.message());
    return;
  }
  base::push_debug_log("[models] all cull models ready (after heal)");
  set_models_bootstrap_finished(true);
  emit_models_progress(sink, "ready", "Ready", 1.0f, true, std::nullopt);
  if (Status again = run_preload(inputs); !again) {
    base::push_debug_log("[models] preload failed after heal (" + again.message() + "); cull will load on demand");
    // The files are usable, so the gate stays open, but the failure is
    // reported rather than passed off as a clean start.
    emit_models_progress(sink, "preload", "Models will load when a cull starts", 1.0f, true, again.message());
    return;
  }
  base::push_debug_log("[models] ActiveModelBundle preloaded (after heal)");
}

Status ModelBootstrap::spawn(BootstrapInputs inputs) {
  // The exchange claims the running flag atomically, so two concurrent spawns cannot both pass.
  // This check is process-wide, not per object.
  if (g_running.exchange(true)) return Error{"model bootstrap still in progress"};
  std::lock_guard lock(mu_);
  // The previous thread has ended (the running flag was clear): reap it.
  if (thread_.joinable()) thread_.join();
  try {
    thread_ = std::jthread([inputs = std::move(inputs)] { run_models_bootstrap_thread(inputs); });
  } catch (const std::system_error& e) {
    // The flag is released because no thread exists to clear it, which leaves a retry possible.
    g_running.store(false);
    return Error{std::string("could not start the model bootstrap: ") + e.what()};
  }
  return Status::ok();
}

void start_models_bootstrap(ModelBootstrap& bootstrap, BootstrapInputs inputs) {
  // The first call claims g_started even if the spawn then fails. A spawn error is only logged
  // here; the user's retry goes through models_bootstrap_retry.
  if (g_started.exchange(true)) return;
  if (Status s = spawn_models_bootstrap(bootstrap, std::move(inputs)); !s)
    base::push_debug_log("[models] " + s.message());
}

Status spawn_models_bootstrap(ModelBootstrap& bootstrap, BootstrapInputs inputs) {
  return bootstrap.spawn(std::move(inputs));
}

Status models_bootstrap_retry(ModelBootstrap& bootstrap, BootstrapInputs inputs) {
  return spawn_models_bootstrap(bootstrap, std::move(inputs));
}

}  // namespace lumvane::models
