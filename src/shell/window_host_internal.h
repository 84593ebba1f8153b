// What window_host.cpp and window_ipc.cpp share. Everything here lives on the
// GTK main thread unless a comment says otherwise.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <string>
#include <vector>

#include "shell/shared_plugins.h"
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
  SharedPlugins* plugins = nullptr;  // outlives the loop; null serves no shared module
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  std::vector<EventListener> listeners;
  std::int64_t next_event_id = 1;
  // The last mouse press in the page, for the title bar's window drag.
  guint press_button = 0;
  double press_x_root = 0, press_y_root = 0;
  guint32 press_time = 0;
  bool probe_started = false;
};

// True when the request comes from the application's own page in the window.
bool is_local_request(WindowHost::Impl& impl, WebKitURISchemeRequest* request);

// Answers a scheme request with a body, on the main thread.
void finish_request(WebKitURISchemeRequest* request, int status, const std::string& content_type,
                    std::string body, const std::vector<std::pair<std::string, std::string>>& headers);

// The script injected into the application's top frame: it provides the
// global the front-end's native client looks for.
extern const char* const kPageBridgeScript;

// The ipc scheme's handler (window_ipc.cpp).
void handle_ipc_request(WindowHost::Impl& impl, WebKitURISchemeRequest* request);

// Delivers an event to the page's listeners; main thread only.
void deliver_event(WindowHost::Impl& impl, const std::string& event, const std::string& payload_json);

}  // namespace lumvane::shell
