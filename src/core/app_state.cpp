/*
 * Builds the application state at start-up and recovers the application data folder from it. The
 * preview and log folders are created first, and then the process log, the database and the
 * sign-in settings are set up under the data folder. The first step that fails returns its error
 * and stops the rest.
 */
#include "core/app_state.h"

#include <cstdio>
#include <cstdlib>

#include "db/album_process_log.h"
#include "db/open_db.h"

namespace lumvane::core {

namespace fs = std::filesystem;

namespace {
Status create_folder(const fs::path& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return Error{ec.message()};
  return Status::ok();
}
}  // namespace

Result<std::unique_ptr<AppState>> create_app_state(const fs::path& app_data_dir,
                                                   const shell::AppHandle& /*app*/) {
  fs::path preview_dir = app_data_dir / "previews";
  if (auto s = create_folder(preview_dir); !s) return s.error();
  if (auto s = create_folder(app_data_dir / "logs"); !s) return s.error();
  db::init_album_process_log(app_data_dir / "logs");
  auto db = db::open_db(app_data_dir);
  // open_db's error has its own type and is converted with to_error.
  if (!db) return db.error().to_error();
  auto auth_config = auth::load_auth_config(app_data_dir);
  if (!auth_config) return auth_config.error();
  return std::make_unique<AppState>(std::move(preview_dir), std::move(db).value(),
                                    std::move(auth_config).value());
}

fs::path app_data_dir(const AppState& state) {
  // The data folder is not stored but derived from preview_dir, which create_app_state sets to
  // <app_data_dir>/previews. A preview_dir with no parent breaks that rule, so the process aborts.
  if (!state.preview_dir.has_parent_path()) {
    std::fputs("preview_dir is <app_data_dir>/previews\n", stderr);
    std::abort();
  }
  return state.preview_dir.parent_path();
}

}  // namespace lumvane::core
