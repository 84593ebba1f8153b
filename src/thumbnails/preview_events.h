// How the preview workers reach the front-end: an event sink handed in by the
// application, so that nothing here needs to know the shell or AppState.
#pragma once

#include <functional>
#include <string>

#include <nlohmann/json.hpp>

namespace lumvane::thumbnails {

// Sends one event; must be thread-safe and must drop failures silently.
using PreviewEventSink = std::function<void(const std::string& event, const nlohmann::ordered_json& payload)>;

}  // namespace lumvane::thumbnails
