/*
 * Builds the import layer's services from the application state: event emission, queues and writer
 * shared with the state, owner-stats refresh and the import registry.
 */
#include "app/import_services.h"

#include "app/usage_stats.h"

namespace lumvane::app {

library::ImportServices import_services(AppState& state, const shell::AppHandle& app) {
  library::ImportServices services;
  // The handle is captured by value, so a running import still holds its own copy of it.
  services.events = [app](const std::string& event, const nlohmann::ordered_json& payload) {
    app.emit(event, payload);
  };
  services.writer = state.import_context.writer;
  services.loupe_fit_queue = state.loupe.fit_queue;
  services.fast_thumbnail_queue = state.thumbnails.fast_queue;
  services.refresh_owner_stats = [app](std::int64_t album_id) { sync_album_owner_stats(app, album_id); };
  // The registry is passed as a pointer into state, so state must outlive the services.
  services.registry = &state.imports;
  return services;
}

}  // namespace lumvane::app
