// What the window host's files share: the window (window_host.cpp), page
// serving (window_pages.cpp), local-file serving (window_local_files.cpp),
// calls (window_ipc.cpp) and the test probe (window_probe.cpp). Everything
// here lives on the GTK main thread unless a comment says otherwise.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/debug_log.h"

#include "shell/app_context.h"
#include "shell/window_host.h"

namespace lumvane::shell {

inline constexpr const char* kAppScheme = "lumvane";
inline constexpr const char* kAppOrigin = "lumvane://localhost";
inline constexpr const char* kAssetScheme = "asset";
inline constexpr const char* kIpcScheme = "ipc";
inline constexpr const char* kWindowFocusEvent = "window://focus";
inline constexpr const char* kWindowBlurEvent = "window://blur";

struct EventListener {
  std::string event;
  std::int64_t event_id = 0;
  std::int64_t handler_id = 0;  // the page's callback
};

struct WindowHost::Impl {
  AppContext context;
  CallHandler handle;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  std::vector<EventListener> listeners;
  std::int64_t next_event_id = 1;
  // The last mouse press in the page, for the title bar's window drag.
  guint press_button = 0;
  double press_x_root = 0, press_y_root = 0;
  guint32 press_time = 0;
  bool probe_started = false;
  // The URIs of the drag over the page, and a drop still waiting for them.
  // The context pointer only tells one drag from the next; never dereferenced.
  const void* drag_context = nullptr;
  std::vector<std::string> drag_uris;
  bool drop_pending = false;
};

template <class T>
struct GObjectUnref {
  void operator()(T* object) const { g_object_unref(object); }
};
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref<T>>;

// Runs our code inside a GTK or WebKit callback: no exception may unwind
// into C. A failure is logged and the callback returns as if done.
template <class Body>
void at_callback_edge(const char* where, Body&& body) noexcept {
  try {
    body();
  } catch (const std::exception& e) {
    try {
      base::push_debug_log(std::string("[shell] ") + where + " failed: " + e.what());
    } catch (...) {
    }
  } catch (...) {
    try {
      base::push_debug_log(std::string("[shell] ") + where + " failed");
    } catch (...) {
    }
  }
}

// Runs `job` once on the main loop, from any thread. The idle source owns the
// job: it is freed by the source's destroy notify, whether it ran or not.
void run_on_main_loop(std::function<void()> job);

// True when the request comes from the application's own page in the window.
bool is_local_request(WindowHost::Impl& impl, WebKitURISchemeRequest* request);

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// Answers a scheme request with a body, or with a stream of `length` bytes,
// on the main thread (window_pages.cpp).
void finish_request(WebKitURISchemeRequest* request, int status, const std::string& content_type,
                    std::string body, const HeaderList& headers);
void finish_with_stream(WebKitURISchemeRequest* request, int status, const std::string& content_type,
                        GInputStream* stream, gint64 length, const HeaderList& headers);

// One header of the request, "" when absent.
std::string header_value(WebKitURISchemeRequest* request, const char* name);

// The "lumvane" scheme's handler: the embedded front-end (window_pages.cpp).
void serve_front_end(WindowHost::Impl& impl, WebKitURISchemeRequest* request);

// The "asset" scheme's handler: local files within the asset scope, with
// Range support (window_local_files.cpp).
void serve_local_file(WindowHost::Impl& impl, WebKitURISchemeRequest* request);

// Runs the LUMVANE_WINDOW_PROBE script once the first page has loaded, when
// the environment names one (window_probe.cpp).
void maybe_run_probe(WindowHost::Impl& impl);

// The script injected into the application's top frame: it provides the
// global the front-end's native client looks for.
extern const char* const kPageBridgeScript;

// The ipc scheme's handler (window_ipc.cpp).
void handle_ipc_request(WindowHost::Impl& impl, WebKitURISchemeRequest* request);

// Hands drops of files and folders on the view to the page as the
// file-drop event, with their absolute paths (window_dialogs.cpp).
void connect_file_drops(WindowHost::Impl& impl, GtkWidget* view);

// Hands a message to the page's callback `channel`; main thread only.
void deliver_channel_message(WindowHost::Impl& impl, std::int64_t channel, const std::string& message_json);

// Delivers an event to the page's listeners; main thread only.
void deliver_event(WindowHost::Impl& impl, const std::string& event, const std::string& payload_json);

}  // namespace lumvane::shell
