// The one application state, built once at start-up and lent to every command.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "agent/agent_server.h"
#include "app/cull_job_registry.h"
#include "app/data_folder_lock.h"
#include "app/stats_sync_threads.h"
#include "auth/sign_in_state.h"
#include "base/poison_lock.h"
#include "base/result.h"
#include "cull/models/model_bootstrap.h"
#include "db/db_writer.h"
#include "db/shared_db.h"
#include "library/import/import_pipeline.h"
#include "manual_edit/edit_state.h"
#include "shell/shell_host.h"
#include "thumbnails/preview_workers.h"
#include "thumbnails/zoom_window.h"

namespace lumvane::app {

// What every import needs, handed to create_album by reference.
struct ImportContext {
  db::WriteSender writer;
  std::filesystem::path preview_dir;
  db::SharedDb db;
  thumbnails::LoupeWorkers loupe;
  thumbnails::ThumbnailWorkers thumbnails;
};

struct AppState : shell::ManagedState {
  AppState(std::filesystem::path preview_dir, db::SharedDb db, db::DbWriter db_writer,
           thumbnails::LoupeWorkers loupe, thumbnails::ThumbnailWorkers thumbnails,
           ImportContext import_context, CullJobRegistry::Init cull_jobs,
           manual_edit::ManualEditState manual_edit, auth::AuthConfig auth_config)
      : preview_dir(std::move(preview_dir)),
        db(std::move(db)),
        db_writer(std::move(db_writer)),
        loupe(std::move(loupe)),
        thumbnails(std::move(thumbnails)),
        import_context(std::move(import_context)),
        cull_jobs(std::move(cull_jobs)),
        manual_edit(std::move(manual_edit)),
        sign_in(this->db, std::move(auth_config)) {}
  // Cull runs read the fields below (and the stats threads): they are
  // stopped and joined before anything else goes.
  ~AppState() override { cull_jobs.shutdown(); }
  AppState(const AppState&) = delete;
  AppState& operator=(const AppState&) = delete;

  // Declared first, so released last: after every thread below has ended.
  DataFolderLock data_folder_lock;

  // Constant after construction.
  std::filesystem::path preview_dir;
  db::SharedDb db;
  db::DbWriter db_writer;
  thumbnails::LoupeWorkers loupe;
  thumbnails::ThumbnailWorkers thumbnails;
  ImportContext import_context;
  CullJobRegistry cull_jobs;  // self-synchronised
  manual_edit::ManualEditState manual_edit;
  auth::SignInState sign_in;  // self-synchronised
  thumbnails::ZoomWindowState zoom_windows;  // guarded by its own lock
  models::ModelBootstrap model_bootstrap;     // self-synchronised

  // Declared after the fields its threads read, so that they are joined
  // first.
  StatsSyncThreads stats_sync;
  // Declared last: an import reads the writer, the preview queues and the
  // statistics threads, so every import stops before any of those goes.
  library::ImportRegistry imports;  // self-synchronised
  // After everything its tools reach, so its thread stops first; the exit
  // path stops it earlier still, before the runtime drains.
  agent::AgentServer agent_server;  // self-synchronised
};

// Builds the state in its fixed order, starting its background threads; the
// first failure's text is returned. The data folder's lock comes first: when
// another process holds it the answer is data_folder_in_use_text and nothing
// in the folder was touched.
// REQUIRES: app_data_dir exists.
Result<std::unique_ptr<AppState>> create_app_state(const std::filesystem::path& app_data_dir,
                                                   const shell::AppHandle& app);

// Emits an application-wide event; subsystems get their events out through
// this, never through the shell itself.
using AppEventSink = std::function<void(const std::string& event, const nlohmann::ordered_json& payload)>;
AppEventSink app_event_sink(const shell::AppHandle& app);

// What a model preparation of this state needs; its events go out through
// `app`.
models::BootstrapInputs model_bootstrap_inputs(const AppState& state, const shell::AppHandle& app);

// The application data folder, the parent of preview_dir.
std::filesystem::path app_data_dir(const AppState& state);

}  // namespace lumvane::app
