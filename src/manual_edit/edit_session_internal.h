// What the session operations of this folder share: their debug-log and
// timing helpers.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "manual_edit/edit_state.h"

namespace lumvane::manual_edit {

// Pushes "[manual_edit] <line>" to the debug log.
void log_edit(const std::string& line);

using EditClock = std::chrono::steady_clock;

// Milliseconds since `start`, with one decimal ("12.3").
std::string ms_since_text(EditClock::time_point start);
std::string ms_text(double ms);

// "<width>x<height>".
std::string size_text(std::uint32_t width, std::uint32_t height);

}  // namespace lumvane::manual_edit
