#include "core/app_state.h"

#include <cstdio>
#include <cstdlib>

#include "cull/models/bootstrap_status.h"
#include "db/album_process_log.h"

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
  auto state = std::make_unique<AppState>();
  state->preview_dir = app_data_dir / "previews";
  if (auto s = create_folder(state->preview_dir); !s) return s.error();
  if (auto s = create_folder(app_data_dir / "logs"); !s) return s.error();
  db::init_album_process_log(app_data_dir / "logs");
  cull::models::start_models_bootstrap();
  return state;
}

fs::path app_data_dir(const AppState& state) {
  if (!state.preview_dir.has_parent_path()) {
    std::fputs("preview_dir is <app_data_dir>/previews\n", stderr);
    std::abort();
  }
  return state.preview_dir.parent_path();
}

}  // namespace lumvane::core
