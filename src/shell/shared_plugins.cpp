#include "shell/shared_plugins.h"

#include "base/debug_log.h"
#include "shell/crash_bridge_plugin.h"

namespace lumvane::shell {

using nlohmann::json;
using nlohmann::ordered_json;

namespace {

std::string not_found_text(const std::string& command) { return "Command " + command + " not found"; }

void answer(const Responder& responder, const Status& status) {
  if (status) responder.resolve(json(nullptr));
  else responder.reject_text(status.message());
}

void answer(const Responder& responder, const Result<ordered_json>& result) {
  if (result) responder.resolve(*result);
  else responder.reject_text(result.message());
}

}  // namespace

SharedPlugins::SharedPlugins(const AppContext& context, ShellHost& host, TaskRuntime& runtime,
                             std::filesystem::path app_data_dir,
                             std::vector<std::string> reserved_store_names, bool try_secret_service)
    : context_(context),
      host_(host),
      runtime_(runtime),
      stores_(std::move(app_data_dir), std::move(reserved_store_names)),
      tokens_(context.config.identifier, try_secret_service),
      token_calls_("session-tokens", 1) {}

bool SharedPlugins::run(const AccessDecision& call, const shell::Payload& payload, const Responder& responder) {
  // A reference, never a copy: copying a JSON value recurses through it.
  static const json kNoArgs = json::object();
  const json& args = payload.is_bytes || !payload.value.is_object() ? kNoArgs : payload.value;
  const std::string& command = call.command;
  if (call.module == "app") {
    if (command == "version") responder.resolve(json(context_.package.version.text));
    else if (command == "name") responder.resolve(json(context_.package.product_name));
    else if (command == "identifier") responder.resolve(json(context_.config.identifier));
    else responder.reject_text(not_found_text(command));
  } else if (call.module == "opener") {
    auto url = args.find("url");
    if (command != "open_url") {
      responder.reject_text(not_found_text(command));
    } else if (url == args.end() || !url->is_string()) {
      responder.reject_text("invalid args for command open_url: expected url");
    } else {
      Status opened = check_opener_url(url->get<std::string>());
      if (opened) opened = host_.open_url(url->get<std::string>());
      answer(responder, opened);
    }
  } else if (call.module == "store") {
    answer(responder, stores_.run(command, args));
  } else if (call.module == "resources") {
    auto rid = args.find("rid");
    if (command != "close") responder.reject_text(not_found_text(command));
    else if (rid == args.end() || !rid->is_number_integer()) responder.reject_text("invalid args for command close: expected rid");
    else answer(responder, stores_.close(rid->get<std::int64_t>()) ? Status::ok() : Status(Error{"resource not found"}));
  } else if (call.module == "sentry") {
    if (command == "envelope") {
      auto text = args.find("envelope");
      if (payload.is_bytes) answer(responder, forward_page_envelope(payload.bytes));
      else if (text != args.end() && text->is_string()) answer(responder, forward_page_envelope(text->get<std::string>()));
      else responder.reject_text("invalid args for command envelope: expected envelope");
    } else if (command == "breadcrumb") {
      auto crumb = args.find("breadcrumb");
      answer(responder, record_page_breadcrumb(crumb == args.end() ? json() : *crumb));
    } else {
      responder.reject_text(not_found_text(command));
    }
  } else if (call.module == "session-tokens") {
    run_session_tokens(command, args, responder);
  } else {
    return false;
  }
  return true;
}

void SharedPlugins::run_session_tokens(const std::string& command, const json& args,
                                       const Responder& responder) {
  if (command != "read" && command != "write" && command != "clear") {
    responder.reject_text(not_found_text(command));
    return;
  }
  ordered_json record;
  if (command == "write") {
    auto it = args.find("record");
    auto checked = SessionTokenStore::validate_record(it == args.end() ? json() : *it);
    if (!checked) {
      responder.reject_text(checked.message());
      return;
    }
    record = std::move(*checked);
  }
  // The keyring may take a while (or ask the user to unlock it): never on
  // the main loop. One thread, so calls reach the keyring, and are answered,
  // in call order: a read never sees a later write.
  token_calls_.post([this, command, record = std::move(record), responder] {
    if (command == "read") answer(responder, tokens_.read());
    else if (command == "write") answer(responder, tokens_.write(record));
    else answer(responder, tokens_.clear());
  });
}

}  // namespace lumvane::shell
