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
  // Takes a reference of its own, so the request outlives this handler while the answer comes
  // later, perhaps from another thread; that reference is only ever given up through hold() on the
  // main loop.
  explicit PendingCall(WebKitURISchemeRequest* request)
      : request_(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request))) {}
  // A call that is never answered is released without being finished: the leftover reference is
  // moved into an empty job, so g_object_unref runs on the main loop when the job is destroyed.
  ~PendingCall() {
    // The reference is dropped on the main loop (the job's destroy notify).
    if (WebKitURISchemeRequest* left = request_.exchange(nullptr)) run_on_main_loop([held = hold(left)] {});
  }
  // Copies are refused because two copies would each give up the one reference.
  PendingCall(const PendingCall&) = delete;
  PendingCall& operator=(const PendingCall&) = delete;

  // The exchange lets the first answer win; a second answer, or the destructor after an answer,
  // finds null and does nothing. The answer goes into a shared_ptr so the job stays copyable, as
  // std::function needs, without copying the answer.
  void answer(CallAnswer a) {
    WebKitURISchemeRequest* request = request_.exchange(nullptr);
    if (!request) return;
    auto answer = std::make_shared<CallAnswer>(std::move(a));
    run_on_main_loop([held = hold(request), answer] {
      // These two choices match what the bridge's invoke reads: response.ok (Reject gives 400,
      // which makes it throw) and the octet-stream type prefix (ResolveBytes, read as an
      // ArrayBuffer instead of JSON).
      const bool bytes = answer->kind == CallAnswer::Kind::ResolveBytes;
      const int status = answer->kind == CallAnswer::Kind::Reject ? 400 : 200;
      // The CORS header names the page's origin so its fetch may read the answer; `held` drops the
      // reference when the job is destroyed.
      finish_request(held.get(), status, bytes ? "application/octet-stream" : "application/json",
                     std::move(answer->text), {{"Access-Control-Allow-Origin", kAppOrigin}});
    });
  }

 private:
  // Takes over one reference to the request.
  static std::shared_ptr<WebKitURISchemeRequest> hold(WebKitURISchemeRequest* request) {
    // The deleter gives up the reference once the last copy of the job's lambda is gone.
    return {request, [](WebKitURISchemeRequest* r) { g_object_unref(r); }};
  }

  // Atomic because answer() and the destructor may run on different threads; exchange hands the
  // pointer to just one of them.
  std::atomic<WebKitURISchemeRequest*> request_;
};

// Returns "" when there is no body. The size check comes before each read, so the loop stops as
// soon as the body passes kMaxCallBytes, at most one 16 KiB chunk over; the caller sees size >
// kMaxCallBytes and refuses. A read error ends the loop like end of stream.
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

// The page's event module. listen stores a listener under a fresh id and returns that id; unlisten
// removes by id; emit and emit_to both reach every listener of the event in this window, and no
// target field is read. Example: the first listen with handler 7 returns 1, and a later emit of
// that event calls the page's callback 7.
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
    // Ids start at 1 and only grow. Listening twice to the same event with the same handler makes
    // two listeners, so the handler is called twice.
    EventListener listener{event->get<std::string>(), impl.next_event_id++, handler->get<std::int64_t>()};
    impl.listeners.push_back(listener);
    responder.resolve(json(listener.event_id));
  } else if (command == "unlisten") {
    auto id = args.find("eventId");
    // An absent, non-integer or unknown id is a no-op that still resolves null.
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
    // A missing payload becomes the text "null"; a present one is re-serialised, so deliver_event
    // always gets JSON text to embed.
    deliver_event(impl, event->get<std::string>(), payload == args.end() ? "null" : payload->dump());
    responder.resolve(json(nullptr));
  } else {
    responder.reject_text("Command " + command + " not found");
  }
}

}  // namespace

// Steps run in this order: wrap the request, check the method, check access, read and limit the
// body, parse it, then run the event module or the handler. Each early return rejects through the
// responder. A handler that accepts the call answers it later through its copy of the responder.
void handle_ipc_request(WindowHost::Impl& impl, WebKitURISchemeRequest* request) {
  auto pending = std::make_shared<PendingCall>(request);
  // Every copy of the responder shares the pending call, so the request stays held until it is
  // answered or the last copy is dropped.
  Responder responder([pending](CallAnswer a) { pending->answer(std::move(a)); });

  std::string path = webkit_uri_scheme_request_get_path(request);
  // Only the one leading slash is stripped before decoding, e.g. "/a%20b" gives "a b".
  if (!path.empty() && path.front() == '/') path.erase(0, 1);
  const std::string name = base::percent_decode(path);
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  if (!method || std::string_view(method) != "POST") {
    responder.reject_text("IPC calls must use POST");
    return;
  }

  // Access is decided from the command name, the window label and whether the page is the app's
  // own, before the body is read, so a refused call never has its body read.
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
  // libsoup returns the media type without parameters, so only an exact octet-stream type is taken
  // as raw bytes. Any other non-empty body must parse as JSON, and an empty one leaves the default
  // value.
  if (type && std::string_view(type) == "application/octet-stream") {
    payload.is_bytes = true;
    payload.bytes = std::move(body);
  } else if (!body.empty()) {
    try {
      // Duplicate keys are recorded in the payload rather than refused. A too-deep body is
      // rejected with its own message; any other parse error gets the fixed text below.
      payload.value = base::parse_json_noting_duplicates(body, payload.duplicate_keys);
    } catch (const base::JsonTooDeepError& e) {
      responder.reject_text(e.what());
      return;
    } catch (const json::exception&) {
      responder.reject_text("IPC call body is not valid JSON");
      return;
    }
  }

  // The event module lives in the page; every other call is a row of the
  // command table.
  if (access.kind == AccessDecision::Kind::PluginCommand && access.module == "event") {
    static const json kNoArgs = json::object();
    const json& args = payload.is_bytes || !payload.value.is_object() ? kNoArgs : payload.value;
    run_event_command(impl, access.command, args, responder);
    return;
  }
  // The handler returning false means no command row matched the name, so the call is rejected as
  // not found.
  if (!impl.handle(name, std::move(payload), responder)) responder.reject_text(not_found_text(name, access));
}

// Builds one script for all listeners of the event, and does nothing with no view or no match. The
// payload text is embedded unparsed, evaluated once as p and shared by every call. The name is
// dumped as a JSON string, with invalid UTF-8 replaced, so it is a quoted literal. Example:
// listeners (handler 7, id 1) and (handler 9, id 2) give
// d(7,{event:"a",id:1,payload:p});d(9,{event:"a",id:2,payload:p});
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
  // If the bridge global is absent, e.g. before the page has loaded, the script returns without
  // calling anything; the bridge itself ignores unknown callback ids.
  const std::string script = "(()=>{const d=window.__LUMVANE_IPC_CALLBACK__;if(!d)return;const p=" +
                             payload_json + ";" + calls + "})()";
  // No callback is passed, so the script's result and any error are discarded.
  webkit_web_view_evaluate_javascript(impl.view, script.c_str(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
}

// Uses the same bridge global with the channel as callback id; message_json is embedded as a
// JavaScript expression without checking.
void deliver_channel_message(WindowHost::Impl& impl, std::int64_t channel, const std::string& message_json) {
  if (!impl.view) return;
  const std::string script = "(()=>{const d=window.__LUMVANE_IPC_CALLBACK__;if(d)d(" + std::to_string(channel) + "," +
                             message_json + ");})()";
  webkit_web_view_evaluate_javascript(impl.view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                      nullptr, nullptr, nullptr, nullptr);
}

}  // namespace lumvane::shell
