// The cull commands' shared state as the application holds it.
#pragma once

#include "cull/run/cull_command_state.h"

namespace lumvane::app {

using CullJobRegistry = cull::CullCommandState;

}  // namespace lumvane::app
