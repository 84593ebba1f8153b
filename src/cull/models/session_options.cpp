/*
 * Builds session options through the runtime API. The raw handle is wrapped in an owning OrtPtr
 * before the policy call, so a failed policy call still releases it.
 */
#include "cull/models/session_options.h"

namespace lumvane::models {

// Stops the build if the runtime's headers give this policy a different value.
static_assert(OrtExecutionProviderDevicePolicy_MAX_EFFICIENCY == 5);

Result<OrtPtr<OrtSessionOptions>> new_session_options() {
  const OrtApi& api = ort_api();
  OrtSessionOptions* raw = nullptr;
  if (auto s = ort_status(api.CreateSessionOptions(&raw)); !s) return s.error();
  OrtPtr<OrtSessionOptions> options(raw);
  if (auto s = ort_status(api.SessionOptionsSetEpSelectionPolicy(options.get(), OrtExecutionProviderDevicePolicy_MAX_EFFICIENCY));
      !s) {
    return s.error();
  }
  return options;
}

}  // namespace lumvane::models
