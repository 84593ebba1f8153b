// Session options as every session of this program starts them.
#pragma once

#include "base/result.h"
#include "cull/models/ort_api.h"

namespace lumvane::models {

// New session options with the execution-provider selection policy
// MAX_EFFICIENCY (5) and nothing else changed from the runtime's defaults.
Result<OrtPtr<OrtSessionOptions>> new_session_options();

}  // namespace lumvane::models
