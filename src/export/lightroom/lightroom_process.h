// Lightroom Classic's process as the hand-off sees it: running or not, for
// how long, starting it, waiting for its catalog and closing it. Every call
// blocks the calling thread (the hand-off's); failures are texts.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>

#include "base/result.h"
#include "export/lightroom/lightroom_ports.h"

namespace lumvane::exporting::lightroom {

// The console line taken as the sign that Lightroom has opened its catalog.
inline constexpr const char* kCatalogOpenedLine = "Catalog Preferences (CatalogOpened)";

bool is_lightroom_running(const LightroomSystem& system);

// True when the oldest Lightroom process started `seconds` ago or more.
bool lightroom_running_for_at_least(const LightroomSystem& system, std::uint64_t seconds);

// Starts the executable; "Couldn't open Lightroom Classic: " and the start
// error otherwise.
Status launch_lightroom(const LightroomSystem& system, const std::filesystem::path& executable);

std::optional<std::filesystem::path> lightroom_console_log_path(const LightroomSystem& system);

// The console log's size in bytes; 0 when it is unknown or unreadable.
std::uint64_t console_log_size(const LightroomSystem& system);

// Waits until Lightroom runs and has written the catalog line past `offset`
// (a log shorter than that is searched whole), or, once it runs, until 25
// whole seconds have passed. At `limit` it succeeds if Lightroom runs, else
// fails with "Couldn't open Lightroom Classic.".
Status wait_for_lightroom_catalog(const LightroomSystem& system, std::chrono::seconds limit, std::uint64_t offset);

// Asks Lightroom to quit and gives it 14 whole seconds, then ends it by
// force and waits a second; "Couldn't close Lightroom Classic. Quit it, then
// export again." when it still runs.
Status close_lightroom(const LightroomSystem& system);

}  // namespace lumvane::exporting::lightroom
