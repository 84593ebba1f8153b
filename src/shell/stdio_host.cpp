#include "shell/stdio_host.h"

#include <unistd.h>

#include <nlohmann/json.hpp>

#include "base/base64.h"
#include "base/debug_log.h"
#include "base/fd_write.h"
#include "shell/permissions.h"
#include "shell/shared_plugins.h"

namespace lumvane::shell {

using nlohmann::json;

void StdioHost::write_line(const std::string& line) {
  std::string out = line;
  out.push_back('\n');
  std::lock_guard lock(out_mu_);
  // A reader that is gone drops the answers, as a closed window would.
  (void)base::write_all_to_fd(out_fd_, out.data(), out.size());
}

void StdioHost::emit(const std::string& event, const std::string& payload_json) {
  write_line("{\"event\":" + json(event).dump() + ",\"payload\":" + payload_json + "}");
}

Status StdioHost::open_url(const std::string& url) {
  write_line("{\"opener\":" + json(url).dump(-1, ' ', false, json::error_handler_t::replace) + "}");
  return Status::ok();
}

void StdioHost::handle_line(const std::string& line, const CallHandler& handle, SharedPlugins* plugins) {
  std::vector<base::DuplicateKey> duplicates;
  json call;
  try {
    call = base::parse_json_noting_duplicates(line, duplicates);
  } catch (const json::exception&) {
    call = json::value_t::discarded;
  }
  if (!call.is_object() || !call.contains("id") || !call["id"].is_number_integer() ||
      !call.contains("cmd") || !call["cmd"].is_string()) {
    base::push_debug_log("[shell] ignored malformed call line");
    return;
  }
  std::string id = call["id"].dump();
  Responder responder([this, id](CallAnswer a) {
    switch (a.kind) {
      case CallAnswer::Kind::Resolve: write_line("{\"id\":" + id + ",\"resolve\":" + a.text + "}"); break;
      case CallAnswer::Kind::Reject: write_line("{\"id\":" + id + ",\"reject\":" + a.text + "}"); break;
      case CallAnswer::Kind::ResolveBytes:
        write_line("{\"id\":" + id + ",\"resolveBytes\":\"" + base::base64_encode(a.text) + "\"}");
        break;
    }
  });
  std::string name = call["cmd"].get<std::string>();
  shell::Payload payload;
  if (auto b = call.find("bytes"); b != call.end()) {
    auto raw = b->is_string() ? base::base64_decode(b->get<std::string>()) : std::nullopt;
    if (!raw) {
      responder.reject_text("bytes payload is not valid base64");
      return;
    }
    payload.is_bytes = true;
    payload.bytes = std::move(*raw);
  } else if (auto p = call.find("payload"); p != call.end()) {
    payload.value = std::move(*p);
    for (auto& d : duplicates) {
      const std::string_view ptr = d.object_pointer;
      if (ptr == "/payload" || ptr.starts_with("/payload/"))
        payload.duplicate_keys.push_back({std::string(ptr.substr(8)), std::move(d.key)});
    }
  }
  // The caller stands for the page of the window "main".
  AccessDecision access = check_access(name, {"main", true});
  if (access.kind == AccessDecision::Kind::Refused) {
    responder.reject_text(access.refusal);
  } else if (access.kind == AccessDecision::Kind::PluginCommand) {
    if (!plugins || !plugins->run(access, payload, responder))
      responder.reject_text("Command " + access.command + " not found");
  } else if (!handle(name, std::move(payload), responder)) {
    responder.reject_text(shell::command_not_found_text(name));
  }
}

int StdioHost::run_event_loop(std::istream& in, const CallHandler& handle, SharedPlugins* plugins) {
  std::string line;
  while (std::getline(in, line)) {
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    handle_line(line, handle, plugins);
  }
  return 0;
}

}  // namespace lumvane::shell
