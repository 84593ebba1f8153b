/*
 * Adapts the two Lightroom Classic commands to src/export/lightroom/. Detection first checks the
 * raw `request` member for repeated keys, then parses it and reports what this machine's hand-off
 * system finds. Export fills a LightroomCommandServices with that system, a sign-in check over the
 * state and the application's event sink, then hands the request over.
 */
#include "app/lightroom_commands.h"

#include "app/app_state.h"
#include "app/command_dispatch.h"
#include "auth/session.h"
#include "export/lightroom/lightroom_detection.h"
#include "export/lightroom/lightroom_handoff.h"
#include "export/lightroom/linux_lightroom.h"

namespace lumvane::app {

namespace lr = exporting::lightroom;

namespace {

constexpr const char* kDetectCommand = "detect_lightroom_classic_cmd";

// The request is a free-form member (it may be absent), so its own repeated
// keys are checked here, as the dispatcher does for records.
std::optional<std::string> duplicate_in_request(const shell::Payload& payload) {
  // The request object's path is the payload's value path plus "request", so only keys repeated
  // inside that object are reported here.
  std::vector<std::string> at = payload.value_path;
  at.emplace_back("request");
  for (const base::DuplicateKey& d : payload.duplicate_keys) {
    if (d.object_is_at(at)) return d.key;
  }
  return std::nullopt;
}

}  // namespace

CommandReply detect_lightroom_classic_command(const shell::Payload& payload, const nlohmann::json& request) {
  auto fail = [](const std::string& detail) {
    return Error{"invalid args `request` for command `" + std::string(kDetectCommand) + "`: " + detail};
  };
  if (auto dup = duplicate_in_request(payload)) return fail("duplicate field `" + *dup + "`");
  std::optional<std::string> configured;
  try {
    configured = lr::read_detect_lightroom_request(request);
  } catch (const base::JsonReadError& e) {
    return fail(e.what());
  }
  return lr::to_json(lr::detect_lightroom_classic(lr::linux_lightroom_system().host, configured));
}

CommandReply export_to_lightroom_command(const shell::AppHandle& app, AppState& state,
                                         const lr::ExportToLightroomRequest& request) {
  lr::LightroomCommandServices services;
  services.system = &lr::linux_lightroom_system();
  // The check runs when the export calls it, so it sees the sign-in as it is at that moment; only
  // a failure is kept, and the user is dropped.
  services.require_sign_in = [&state]() -> Status {
    auto user = auth::require_auth(state.sign_in);
    if (!user) return user.error();
    return Status::ok();
  };
  services.events = app_event_sink(app);
  return lr::export_to_lightroom_cmd(services, request);
}

}  // namespace lumvane::app
