// Model preparation at start-up: on a background thread the model set is
// ensured (fetched and verified) with "models://progress" events, then the
// active model bundle is preloaded for the first cull; a failed preload heals
// once by ensuring again. Retried by the user through the front-end.
#pragma once

#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>

#include "base/result.h"
#include "cull/models/bootstrap_state.h"
#include "cull/models/model_store_config.h"
#include "db/shared_db.h"

namespace lumvane::models {

// Everything one preparation needs, copied into its thread.
struct BootstrapInputs {
  ModelsEventSink sink;
  std::filesystem::path app_data_dir;
  db::SharedDb db;
  // The model store's configuration; default_model_store_config when empty.
  std::function<Result<ModelStoreConfig>()> config;
  // Loads the model set after a successful ensure; preload_models when empty.
  std::function<Status(const db::SharedDb&, const std::filesystem::path&)> preload;
};

// The bootstrap proper: clears readiness, ensures the model set with its
// events, then preloads, healing a failed preload once. When the preload
// after the heal fails too, the models stay ready but a "preload" event and
// the status carry that error. Blocks.
void prepare_models_task(const BootstrapInputs& inputs);

// Owns the bootstrap thread; its destructor joins it.
class ModelBootstrap {
 public:
  ModelBootstrap() = default;
  ModelBootstrap(const ModelBootstrap&) = delete;
  ModelBootstrap& operator=(const ModelBootstrap&) = delete;
  ~ModelBootstrap() = default;

  // Starts a preparation thread unless one is running in this process
  // ("model bootstrap still in progress"); a thread that cannot be started
  // is an error and leaves nothing running.
  Status spawn(BootstrapInputs inputs);

 private:
  std::mutex mu_;
  std::jthread thread_;  // guarded by mu_
};

// The start-up preparation: the first call in the process spawns it, later
// calls do nothing.
void start_models_bootstrap(ModelBootstrap& bootstrap, BootstrapInputs inputs);

Status spawn_models_bootstrap(ModelBootstrap& bootstrap, BootstrapInputs inputs);

// The user's retry: another preparation, refused while one runs.
Status models_bootstrap_retry(ModelBootstrap& bootstrap, BootstrapInputs inputs);

}  // namespace lumvane::models
