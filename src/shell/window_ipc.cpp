// Calls from the page on the "ipc" scheme, the shell's own plug-in commands,
// and events pushed into the page.
#include <atomic>
#include <memory>

#include <nlohmann/json.hpp>

#include "shell/shell_host.h"
#include "base/percent_encoding.h"
#include "shell/permissions.h"
#include "shell/window_host_internal.h"

namespace lumvane::shell {

using nlohmann::json;

// Each call is a POST to ipc://localhost/<command, percent-encoded>: a JSON
// body, or raw bytes sent as application/octet-stream. The answer's status
// tells resolve (200) from reject (400); its type tells JSON from raw bytes.
const char* const kPageBridgeScript = R"JS(
(() => {
  if (window.__LUMVANE_IPC__) return;
  const callbacks = new Map();
  let nextCallback = 1;
  const invoke = async (command, args = {}) => {
    const raw = args instanceof ArrayBuffer || ArrayBuffer.isView(args);
    const response = await fetch("ipc://localhost/" + encodeURIComponent(command), {
      method: "POST",
      headers: { "Content-Type": raw ? "application/octet-stream" : "application/json" },
      body: raw ? args : JSON.stringify(args),
    });
    const type = response.headers.get("Content-Type") || "";
    const value = type.startsWith("application/octet-stream")
      ? await response.arrayBuffer()
      : await response.json();
    if (!response.ok) throw value;
    return value;
  };
  Object.defineProperty(window, "__LUMVANE_IPC__", {
    value: Object.freeze({
      invoke,
      transformCallback(callback) {
        const id = nextCallback++;
        callbacks.set(id, callback);
        return id;
      },
      unregisterCallback(id) {
        callbacks.delete(id);
      },
      convertFileSrc(path) {
        return "asset://localhost/" + encodeURIComponent(path);
      },
    }),
  });
  Object.defineProperty(window, "__LUMVANE_IPC_CALLBACK__", {
    value: (id, message) => {
      const callback = callbacks.get(id);
      if (!callback) return;
      try {
        callback(message);
      } catch (error) {
        console.error(error);
      }
    },
  });
})();
)JS";

namespace {

// A scheme request waiting for its answer. The answer may come from any
// thread; the request is finished, and released, on the main loop only.
class PendingCall {
 public:
  explicit PendingCall(WebKitURISchemeRequest* request)
      : request_(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request))) {}
  ~PendingCall() {
    // The reference is dropped on the main loop (the job's destroy notify).
    if (WebKitURISchemeRequest* left = request_.exchange(nullptr)) run_on_main_loop([held = hold(left)] {});
  }
  PendingCall(const PendingCall&) = delete;
  PendingCall& operator=(const PendingCall&) = delete;

  void answer(CallAnswer a) {
    WebKitURISchemeRequest* request = request_.exchange(nullptr);
    if (!request) return;
    auto answer = std::make_shared<CallAnswer>(std::move(a));
    run_on_main_loop([held = hold(request), answer] {
      const bool bytes = answer->kind == CallAnswer::Kind::ResolveBytes;
      const int status = answer->kind == CallAnswer::Kind::Reject ? 400 : 200;
      finish_request(held.get(), status, bytes ? "application/octet-stream" : "application/json",
                     std::move(answer->text), {{"Access-Control-Allow-Origin", kAppOrigin}});
    });
  }

 private:
  // Takes over one reference to the request.
  static std::shared_ptr<WebKitURISchemeRequest> hold(WebKitURISchemeRequest* request) {
    return {request, [](WebKitURISchemeRequest* r) { g_object_unref(r); }};
  }

  std::atomic<WebKitURISchemeRequest*> request_;
};

std::string read_body(WebKitURISchemeRequest* request) {
  std::string body;
  GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
  if (!stream) return body;
  char buffer[16 * 1024];
  gssize n = 0;
  // The body is already in memory on the shell's side; reading does not
  // block. Past the call limit one byte more is enough to refuse it.
  while (body.size() <= kMaxCallBytes && (n = g_input_stream_read(stream, buffer, sizeof buffer, nullptr, nullptr)) > 0)
    body.append(buffer, static_cast<std::size_t>(n));
  g_object_unref(stream);
  return body;
}

std::string not_found_text(const std::string& command) { return "Command " + command + " not found"; }

void run_event_command(WindowHost::Impl& impl, const std::string& command, const json& args,
                       const Responder& responder) {
  if (command == "listen") {
    auto event = args.find("event");
    auto handler = args.find("handler");
    if (event == args.end() || !event->is_string() || handler == args.end() ||
        !handler->is_number_integer()) {
      responder.reject_text("invalid args for command listen: expected event and handler");
      return;
    }
    EventListener listener{event->get<std::string>(), impl.next_event_id++, handler->get<std::int64_t>()};
    impl.listeners.push_back(listener);
    responder.resolve(json(listener.event_id));
  } else if (command == "unlisten") {
    auto id = args.find("eventId");
    if (id != args.end() && id->is_number_integer()) {
      std::erase_if(impl.listeners,
                    [&](const EventListener& l) { return l.event_id == id->get<std::int64_t>(); });
    }
    responder.resolve(json(nullptr));
  } else if (command == "emit" || command == "emit_to") {
    auto event = args.find("event");
    if (event == args.end() || !event->is_string()) {
      responder.reject_text("invalid args for command " + command + ": expected event");
      return;
    }
    auto payload = args.find("payload");
    deliver_event(impl, event->get<std::string>(), payload == args.end() ? "null" : payload->dump());
    responder.resolve(json(nullptr));
  } else {
    responder.reject_text(not_found_text(command));
  }
}

void run_window_command(WindowHost::Impl& impl, const std::string& command, const Responder& responder) {
  GtkWindow* window = impl.window ? GTK_WINDOW(impl.window) : nullptr;
  if (!window) {
    responder.reject_text("window not found");
    return;
  }
  const bool maximized = gtk_window_is_maximized(window);
  if (command == "minimize") {
    gtk_window_iconify(window);
  } else if (command == "maximize") {
    gtk_window_maximize(window);
  } else if (command == "unmaximize") {
    gtk_window_unmaximize(window);
  } else if (command == "toggle_maximize" || command == "internal_toggle_maximize") {
    maximized ? gtk_window_unmaximize(window) : gtk_window_maximize(window);
  } else if (command == "is_maximized") {
    responder.resolve(json(maximized));
    return;
  } else if (command == "start_dragging") {
    if (impl.press_button != 0)
      gtk_window_begin_move_drag(window, static_cast<gint>(impl.press_button),
                                 static_cast<gint>(impl.press_x_root),
                                 static_cast<gint>(impl.press_y_root), impl.press_time);
  } else if (command == "close") {
    responder.resolve(json(nullptr));
    gtk_window_close(window);
    return;
  } else {
    responder.reject_text(not_found_text(command));
    return;
  }
  responder.resolve(json(nullptr));
}

// The window's own plug-in modules, then the ones both hosts share. Granted
// commands of modules that are not built yet fail as commands their module
// does not know.
void run_plugin_command(WindowHost::Impl& impl, const AccessDecision& call, const shell::Payload& payload,
                        const Responder& responder) {
  // A reference, never a copy: copying a JSON value recurses through it.
  static const json kNoArgs = json::object();
  const json& args = payload.is_bytes || !payload.value.is_object() ? kNoArgs : payload.value;
  if (call.module == "event") {
    run_event_command(impl, call.command, args, responder);
  } else if (call.module == "window") {
    run_window_command(impl, call.command, responder);
  } else if (!impl.plugins || !impl.plugins->run(call, payload, responder)) {
    responder.reject_text(not_found_text(call.command));
  }
}

}  // namespace

void handle_ipc_request(WindowHost::Impl& impl, WebKitURISchemeRequest* request) {
  auto pending = std::make_shared<PendingCall>(request);
  Responder responder([pending](CallAnswer a) { pending->answer(std::move(a)); });

  std::string path = webkit_uri_scheme_request_get_path(request);
  if (!path.empty() && path.front() == '/') path.erase(0, 1);
  const std::string name = base::percent_decode(path);
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  if (!method || std::string_view(method) != "POST") {
    responder.reject_text("IPC calls must use POST");
    return;
  }

  AccessDecision access = check_access(name, {impl.context.config.main_window.label,
                                               is_local_request(impl, request)});
  if (access.kind == AccessDecision::Kind::Refused) {
    responder.reject_text(access.refusal);
    return;
  }

  shell::Payload payload;
  std::string body = read_body(request);
  if (body.size() > kMaxCallBytes) {
    responder.reject_text(call_too_large_text());
    return;
  }
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  const char* type = headers ? soup_message_headers_get_content_type(headers, nullptr) : nullptr;
  if (type && std::string_view(type) == "application/octet-stream") {
    payload.is_bytes = true;
    payload.bytes = std::move(body);
  } else if (!body.empty()) {
    try {
      payload.value = base::parse_json_noting_duplicates(body, payload.duplicate_keys);
    } catch (const base::JsonTooDeepError& e) {
      responder.reject_text(e.what());
      return;
    } catch (const json::exception&) {
      responder.reject_text("IPC call body is not valid JSON");
      return;
    }
  }

  if (access.kind == AccessDecision::Kind::PluginCommand) {
    run_plugin_command(impl, access, payload, responder);
    return;
  }
  if (!impl.handle(name, std::move(payload), responder))
    responder.reject_text(shell::command_not_found_text(name));
}

void deliver_event(WindowHost::Impl& impl, const std::string& event, const std::string& payload_json) {
  if (!impl.view) return;
  std::string calls;
  const std::string event_text = json(event).dump(-1, ' ', false, json::error_handler_t::replace);
  for (const EventListener& l : impl.listeners) {
    if (l.event != event) continue;
    calls += "d(" + std::to_string(l.handler_id) + ",{event:" + event_text +
             ",id:" + std::to_string(l.event_id) + ",payload:p});";
  }
  if (calls.empty()) return;
  const std::string script = "(()=>{const d=window.__LUMVANE_IPC_CALLBACK__;if(!d)return;const p=" +
                             payload_json + ";" + calls + "})()";
  webkit_web_view_evaluate_javascript(impl.view, script.c_str(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
}

}  // namespace lumvane::shell
