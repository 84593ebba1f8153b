#include "shell/window_host.h"

#include <gio/gio.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/debug_log.h"
#include "shell/app_folders.h"
#include "shell/asset_protocol.h"
#include "shell/asset_scope.h"
#include "shell/front_end_pages.h"
#include "shell/opener.h"
#include "shell/permissions.h"
#include "shell/window_host_internal.h"

namespace lumvane::shell {

namespace {

// A range answer is read into memory; longer ranges are cut (the client asks again).
constexpr std::uint64_t kMaxRangeBytes = 8 * 1024 * 1024;

template <class T>
struct GObjectUnref {
  void operator()(T* object) const { g_object_unref(object); }
};
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref<T>>;

// Only the probe writes to stdout, from the main thread.
void write_stdout_line(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

void finish_with_stream(WebKitURISchemeRequest* request, int status, const std::string& content_type,
                        GInputStream* stream, gint64 length,
                        const std::vector<std::pair<std::string, std::string>>& headers) {
  GObjectPtr<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(stream, length));
  webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(status), nullptr);
  webkit_uri_scheme_response_set_content_type(response.get(), content_type.c_str());
  SoupMessageHeaders* soup_headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : headers)
    soup_message_headers_append(soup_headers, name.c_str(), value.c_str());
  webkit_uri_scheme_response_set_http_headers(response.get(), soup_headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void serve_front_end(WindowHost::Impl& impl, WebKitURISchemeRequest* request) {
  auto answer = answer_front_end_request(impl.context, webkit_uri_scheme_request_get_path(request));
  if (!answer) {
    finish_request(request, 500, "text/plain", answer.message(), {});
    return;
  }
  std::vector<std::pair<std::string, std::string>> headers;
  if (!answer->policy.empty()) headers.emplace_back("Content-Security-Policy", answer->policy);
  finish_request(request, 200, answer->content_type, std::move(answer->body), headers);
}

std::string header_value(WebKitURISchemeRequest* request, const char* name) {
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  const char* value = headers ? soup_message_headers_get_one(headers, name) : nullptr;
  return value ? value : "";
}

void serve_local_file(WindowHost::Impl& impl, WebKitURISchemeRequest* request) {
  const std::vector<std::pair<std::string, std::string>> cors = {
      {"Access-Control-Allow-Origin", kAppOrigin}};
  if (!is_local_request(impl, request)) {
    finish_request(request, 403, "text/plain", "forbidden", cors);
    return;
  }
  std::filesystem::path requested = asset_file_path(webkit_uri_scheme_request_get_path(request));
  AssetLookup found = asset_scope().lookup(requested);
  if (found.access == AssetAccess::Forbidden) {
    base::push_debug_log("[shell] asset outside the allowed folders refused: " + requested.string());
    finish_request(request, 403, "text/plain", "forbidden", cors);
    return;
  }
  if (found.access == AssetAccess::Missing) {
    finish_request(request, 404, "text/plain", "not found", cors);
    return;
  }
  GObjectPtr<GFile> file(g_file_new_for_path(found.file.c_str()));
  GError* error = nullptr;
  GObjectPtr<GFileInputStream> stream(g_file_read(file.get(), nullptr, &error));
  GObjectPtr<GFileInfo> info(stream ? g_file_input_stream_query_info(stream.get(), G_FILE_ATTRIBUTE_STANDARD_SIZE,
                                                                      nullptr, &error)
                                    : nullptr);
  if (!stream || !info) {
    std::string text = error ? error->message : "cannot read file";
    g_clear_error(&error);
    finish_request(request, 404, "text/plain", text, cors);
    return;
  }
  const auto size = static_cast<std::uint64_t>(g_file_info_get_size(info.get()));
  const std::string type(content_type_for(found.file.filename().string()));
  auto headers = cors;
  headers.emplace_back("Accept-Ranges", "bytes");

  RangeRequest range = parse_range_header(header_value(request, "Range"), size, kMaxRangeBytes);
  if (range.kind == RangeRequest::Kind::Whole) {
    finish_with_stream(request, 200, type, G_INPUT_STREAM(stream.get()), static_cast<gint64>(size), headers);
    return;
  }
  if (range.kind == RangeRequest::Kind::Unsatisfiable) {
    headers.emplace_back("Content-Range", "bytes */" + std::to_string(size));
    finish_request(request, 416, "text/plain", "range not satisfiable", headers);
    return;
  }
  std::string bytes(range.range.length(), '\0');
  gsize read = 0;
  bool ok = g_seekable_seek(G_SEEKABLE(stream.get()), static_cast<goffset>(range.range.first),
                            G_SEEK_SET, nullptr, &error) &&
            g_input_stream_read_all(G_INPUT_STREAM(stream.get()), bytes.data(), bytes.size(), &read,
                                    nullptr, &error);
  if (!ok) {
    std::string text = error ? error->message : "cannot read file";
    g_clear_error(&error);
    finish_request(request, 500, "text/plain", text, cors);
    return;
  }
  bytes.resize(read);
  headers.emplace_back("Content-Range", "bytes " + std::to_string(range.range.first) + "-" +
                                            std::to_string(range.range.first + read - 1) + "/" +
                                            std::to_string(size));
  finish_request(request, 206, type, std::move(bytes), headers);
}

void on_app_request(WebKitURISchemeRequest* request, gpointer data) {
  serve_front_end(*static_cast<WindowHost::Impl*>(data), request);
}
void on_asset_request(WebKitURISchemeRequest* request, gpointer data) {
  serve_local_file(*static_cast<WindowHost::Impl*>(data), request);
}
void on_ipc_request(WebKitURISchemeRequest* request, gpointer data) {
  handle_ipc_request(*static_cast<WindowHost::Impl*>(data), request);
}

gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto& impl = *static_cast<WindowHost::Impl*>(data);
  impl.press_button = event->button;
  impl.press_x_root = event->x_root;
  impl.press_y_root = event->y_root;
  impl.press_time = event->time;
  return FALSE;  // the page still gets the press
}

// Links the page opens in a new window go to the system browser, within the opener's scope.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  guint modifiers = webkit_navigation_action_get_modifiers(action);
  bool plain_primary = webkit_navigation_action_get_mouse_button(action) == 1 &&
                       !(modifiers & (GDK_META_MASK | GDK_MOD1_MASK));
  if (plain_primary && uri && check_opener_url(uri)) {
    Status opened = open_in_system_browser(uri);
    if (!opened) base::push_debug_log("[shell] " + opened.message());
  }
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

void run_probe(WindowHost::Impl& impl, const char* body) {
  webkit_web_view_call_async_javascript_function(
      impl.view, body, -1, nullptr, nullptr, nullptr, nullptr,
      [](GObject* view, GAsyncResult* result, gpointer) {
        GError* error = nullptr;
        JSCValue* value =
            webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
        if (!value) {
          nlohmann::json line = {{"probeError", error ? error->message : "probe failed"}};
          g_clear_error(&error);
          write_stdout_line(line.dump());
          return;
        }
        char* json = jsc_value_is_undefined(value) ? nullptr : jsc_value_to_json(value, 0);
        write_stdout_line(std::string("{\"probe\":") + (json ? json : "null") + "}");
        g_free(json);
        g_object_unref(value);
      },
      nullptr);
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto& impl = *static_cast<WindowHost::Impl*>(data);
  // A new page starts without listeners: the old page's callbacks are gone.
  if (event == WEBKIT_LOAD_COMMITTED) impl.listeners.clear();
  if (event != WEBKIT_LOAD_FINISHED || impl.probe_started) return;
  if (const char* probe = std::getenv("LUMVANE_WINDOW_PROBE"); probe && *probe) {
    impl.probe_started = true;
    run_probe(impl, probe);
  }
}

WebKitWebContext* make_web_context(WindowHost::Impl& impl) {
  // The page's storage (local storage, IndexedDB) lives in the application data folder.
  WebKitWebContext* web = nullptr;
  if (auto dir = resolve_app_data_dir()) {
    const std::string storage = (*dir / "webview").string();
    GObjectPtr<WebKitWebsiteDataManager> data(
        webkit_website_data_manager_new("base-data-directory", storage.c_str(), nullptr));
    web = webkit_web_context_new_with_website_data_manager(data.get());
  } else {
    web = webkit_web_context_new();
  }
  webkit_web_context_register_uri_scheme(web, kAppScheme, on_app_request, &impl, nullptr);
  webkit_web_context_register_uri_scheme(web, kAssetScheme, on_asset_request, &impl, nullptr);
  webkit_web_context_register_uri_scheme(web, kIpcScheme, on_ipc_request, &impl, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web);
  // Secure, so Web Crypto, IndexedDB and local storage work on the application origin.
  for (const char* scheme : {kAppScheme, kAssetScheme, kIpcScheme})
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kAssetScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kIpcScheme);
  return web;
}

WebKitUserContentManager* make_content_manager() {
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  const std::string own_pages = std::string(kAppOrigin) + "/*";
  const char* allow[] = {own_pages.c_str(), nullptr};
  WebKitUserScript* script =
      webkit_user_script_new(kPageBridgeScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  return content;
}

void open_main_window(WindowHost::Impl& impl) {
  const WindowConfig& config = impl.context.config.main_window;
  GtkWindow* window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  impl.window = GTK_WIDGET(window);
  gtk_window_set_title(window, config.title.c_str());
  gtk_window_set_default_size(window, config.width, config.height);
  GdkGeometry limits{};
  limits.min_width = config.min_width;
  limits.min_height = config.min_height;
  gtk_window_set_geometry_hints(window, nullptr, &limits, GDK_HINT_MIN_SIZE);
  if (config.center) gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  gtk_window_set_decorated(window, config.decorations);
  gtk_window_set_resizable(window, config.resizable);
  // The window's focus changes reach the page as events (the sign-in gate listens).
  g_signal_connect(window, "focus-in-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
                     deliver_event(*static_cast<WindowHost::Impl*>(data), kWindowFocusEvent, "true");
                     return FALSE;
                   }),
                   &impl);
  g_signal_connect(window, "focus-out-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
                     deliver_event(*static_cast<WindowHost::Impl*>(data), kWindowBlurEvent, "false");
                     return FALSE;
                   }),
                   &impl);
  g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                     auto* impl = static_cast<WindowHost::Impl*>(data);
                     impl->view = nullptr;
                     impl->window = nullptr;
                     gtk_main_quit();
                   }),
                   &impl);

  WebKitWebContext* web = make_web_context(impl);
  WebKitUserContentManager* content = make_content_manager();
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(settings, config.devtools);
  webkit_settings_set_enable_javascript(settings, TRUE);
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web,
                                            "user-content-manager", content, "settings", settings,
                                            nullptr));
  g_object_unref(settings);
  g_object_unref(content);
  g_object_unref(web);  // the view keeps them
  impl.view = WEBKIT_WEB_VIEW(view);
  g_signal_connect(view, "button-press-event", G_CALLBACK(on_button_press), &impl);
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), &impl);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), &impl);
  gtk_container_add(GTK_CONTAINER(window), view);

  webkit_web_view_load_uri(impl.view, (std::string(kAppOrigin) + "/" + config.url).c_str());
  gtk_widget_show_all(impl.window);
  gtk_window_present(window);
}

}  // namespace

bool is_local_request(WindowHost::Impl& impl, WebKitURISchemeRequest* request) {
  if (webkit_uri_scheme_request_get_web_view(request) != impl.view || !impl.view) return false;
  const char* page = webkit_web_view_get_uri(impl.view);
  const std::string own_prefix = std::string(kAppOrigin) + "/";
  if (!page || std::strncmp(page, own_prefix.c_str(), own_prefix.size()) != 0) return false;
  // A frame of another origin inside the page sends its own Origin.
  std::string origin = header_value(request, "Origin");
  return origin.empty() || origin == kAppOrigin;
}

void finish_request(WebKitURISchemeRequest* request, int status, const std::string& content_type,
                    std::string body, const std::vector<std::pair<std::string, std::string>>& headers) {
  const gsize size = body.size();
  GBytes* bytes = g_bytes_new_take(g_memdup2(body.data(), size), size);
  GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
  g_bytes_unref(bytes);
  finish_with_stream(request, status, content_type, stream.get(), static_cast<gint64>(size), headers);
}

WindowHost::WindowHost(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

WindowHost::~WindowHost() {
  if (impl_->window) gtk_widget_destroy(impl_->window);
}

Result<std::unique_ptr<WindowHost>> WindowHost::create(const AppContext& context) {
  if (!gtk_init_check(nullptr, nullptr)) {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display)
      return Error{"no display (DISPLAY is not set): run under xvfb-run, or with LUMVANE_SHELL=stdio"};
    return Error{std::string("cannot open display ") + display};
  }
  g_set_prgname(context.package.package_name.c_str());
  g_set_application_name(context.config.main_window.title.c_str());
  auto impl = std::make_unique<Impl>();
  impl->context = context;
  return std::unique_ptr<WindowHost>(new WindowHost(std::move(impl)));
}

int WindowHost::run_event_loop(const CallHandler& handle, SharedPlugins* plugins) {
  impl_->handle = handle;
  impl_->plugins = plugins;
  if (auto dir = resolve_app_data_dir()) asset_scope().set_app_data_dir(*dir);
  open_main_window(*impl_);
  gtk_main();
  return 0;
}

namespace {
struct PendingEvent {
  WindowHost::Impl* impl;
  std::string event;
  std::string payload_json;
};
}  // namespace

void WindowHost::emit(const std::string& event, const std::string& payload_json) {
  // Always through the main loop, also from the main thread, so an event
  // never runs page code in the middle of a scheme handler.
  g_idle_add(
      [](gpointer data) -> gboolean {
        std::unique_ptr<PendingEvent> pending(static_cast<PendingEvent*>(data));
        deliver_event(*pending->impl, pending->event, pending->payload_json);
        return G_SOURCE_REMOVE;
      },
      new PendingEvent{impl_.get(), event, payload_json});
}

Status WindowHost::open_url(const std::string& url) { return open_in_system_browser(url); }

void WindowHost::focus_main_window() {
  g_idle_add(
      [](gpointer data) -> gboolean {
        auto* impl = static_cast<Impl*>(data);
        if (impl->window) {
          gtk_window_deiconify(GTK_WINDOW(impl->window));
          gtk_window_present(GTK_WINDOW(impl->window));
        }
        return G_SOURCE_REMOVE;
      },
      impl_.get());
}

}  // namespace lumvane::shell
