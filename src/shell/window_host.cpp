/*
 * Creates the GTK window and its WebKit view, answers the page, asset and call schemes, and runs
 * the GTK main loop. create initialises GTK and the shared Impl. run_event_loop then installs the
 * call handler and plug-ins, opens the window and blocks in gtk_main until the window's destroy
 * handler quits. Every GTK and WebKit callback gets the Impl through its user-data pointer and
 * does its work inside at_callback_edge. emit, send_to_channel, focus_main_window and
 * end_event_loop post their work through run_on_main_loop and do not touch GTK directly.
 */
#include "shell/window_host.h"

#include <gio/gio.h>

#include <cstdlib>
#include <cstring>

#include "base/debug_log.h"
#include "shell/app_folders.h"
#include "shell/asset_scope.h"
#include "shell/opener.h"
#include "shell/permissions.h"
#include "shell/window_host_internal.h"

namespace lumvane::shell {

namespace {

// A page or file request that failed on our side still gets an answer.
template <class Serve>
void serve_or_fail(const char* where, WebKitURISchemeRequest* request, Serve serve) {
  // answered is set only once serve has returned inside at_callback_edge. If serve does not
  // complete, a plain-text 500 is sent instead.
  bool answered = false;
  at_callback_edge(where, [&] {
    serve();
    answered = true;
  });
  if (!answered) {
    at_callback_edge(where, [&] { finish_request(request, 500, "text/plain", "internal error", {}); });
  }
}

void on_app_request(WebKitURISchemeRequest* request, gpointer data) {
  serve_or_fail("page request", request,
                [&] { serve_front_end(*static_cast<WindowHost::Impl*>(data), request); });
}
void on_asset_request(WebKitURISchemeRequest* request, gpointer data) {
  serve_or_fail("asset request", request,
                [&] { serve_local_file(*static_cast<WindowHost::Impl*>(data), request); });
}
void on_ipc_request(WebKitURISchemeRequest* request, gpointer data) {
  // The call's responder answers even when this throws: its last copy rejects.
  at_callback_edge("ipc request", [&] { handle_ipc_request(*static_cast<WindowHost::Impl*>(data), request); });
}

gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto& impl = *static_cast<WindowHost::Impl*>(data);
  // Keeps the latest press so WindowAction::StartDragging can start a move drag from its root
  // coordinates and time. Until the first press, press_button stays 0.
  impl.press_button = event->button;
  impl.press_x_root = event->x_root;
  impl.press_y_root = event->y_root;
  impl.press_time = event->time;
  return FALSE;  // the page still gets the press
}

// Links the page opens in a new window go to the system browser, within the opener's scope.
void open_new_window_link(WebKitPolicyDecision* decision) {
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  guint modifiers = webkit_navigation_action_get_modifiers(action);
  // Only a plain primary click (button 1, no Meta or Alt) opens the link, and check_opener_url
  // must also accept the address. A failure to open is only logged.
  bool plain_primary = webkit_navigation_action_get_mouse_button(action) == 1 &&
                       !(modifiers & (GDK_META_MASK | GDK_MOD1_MASK));
  if (plain_primary && uri && check_opener_url(uri)) {
    Status opened = open_in_system_browser(uri);
    if (!opened) base::push_debug_log("[shell] " + opened.message());
  }
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer) {
  // Other decision types return FALSE, so WebKit applies its default. A new-window request is
  // always ignored and marked handled, so no second view appears even when the link was not
  // opened.
  if (type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) return FALSE;
  at_callback_edge("new-window policy", [&] { open_new_window_link(decision); });
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  at_callback_edge("load-changed", [&] {
    auto& impl = *static_cast<WindowHost::Impl*>(data);
    // A new page starts without listeners: the old page's callbacks are gone.
    if (event == WEBKIT_LOAD_COMMITTED) impl.listeners.clear();
    if (event == WEBKIT_LOAD_FINISHED) maybe_run_probe(impl);
  });
}

WebKitWebContext* make_web_context(WindowHost::Impl& impl) {
  // The page's storage (local storage, IndexedDB) lives in the application data folder.
  WebKitWebContext* web = nullptr;
  // Without an application data folder, the context uses WebKit's default storage location.
  if (auto dir = resolve_app_data_dir()) {
    const std::string storage = (*dir / "webview").string();
    GObjectPtr<WebKitWebsiteDataManager> data(
        webkit_website_data_manager_new("base-data-directory", storage.c_str(), nullptr));
    web = webkit_web_context_new_with_website_data_manager(data.get());
  } else {
    web = webkit_web_context_new();
  }
  // Each scheme handler receives &impl with no destroy notify, so the Impl must outlive this
  // context.
  webkit_web_context_register_uri_scheme(web, kAppScheme, on_app_request, &impl, nullptr);
  webkit_web_context_register_uri_scheme(web, kAssetScheme, on_asset_request, &impl, nullptr);
  webkit_web_context_register_uri_scheme(web, kIpcScheme, on_ipc_request, &impl, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web);
  // Secure, so Web Crypto, IndexedDB and local storage work on the application origin.
  for (const char* scheme : {kAppScheme, kAssetScheme, kIpcScheme})
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
  // CORS is enabled only for the asset and call schemes, not for the page scheme.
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
  // The manager holds its own reference once the script is added, so this one is released.
  webkit_user_script_unref(script);
  return content;
}

// The front-end theme's page background (its "app" colour). The window and
// the web view paint it from their first frame: both would otherwise show
// white until the page has drawn, seconds after start.
constexpr GdkRGBA kPageBackground{0x1c / 255.0, 0x1c / 255.0, 0x1c / 255.0, 1.0};
constexpr const char* kWindowBackgroundCss = "window { background-color: #1c1c1c; }";

void paint_page_background_early(GtkWindow* window, WebKitWebView* view) {
  GObjectPtr<GtkCssProvider> css(gtk_css_provider_new());
  gtk_css_provider_load_from_data(css.get(), kWindowBackgroundCss, -1, nullptr);
  // Application priority lets this rule override the theme's window background.
  gtk_style_context_add_provider(gtk_widget_get_style_context(GTK_WIDGET(window)), GTK_STYLE_PROVIDER(css.get()),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  webkit_web_view_set_background_color(view, &kPageBackground);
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
  // Only the minimum size is hinted; with GDK_HINT_MIN_SIZE, the other fields of limits are
  // ignored.
  gtk_window_set_geometry_hints(window, nullptr, &limits, GDK_HINT_MIN_SIZE);
  if (config.center) gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  gtk_window_set_decorated(window, config.decorations);
  gtk_window_set_resizable(window, config.resizable);
  // The window's focus changes reach the page as events (the sign-in gate listens).
  g_signal_connect(window, "focus-in-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
                     at_callback_edge("focus-in", [&] {
                       // Focus sends the payload true and blur sends false, each under its own
                       // event name.
                       deliver_event(*static_cast<WindowHost::Impl*>(data), kWindowFocusEvent, "true");
                     });
                     return FALSE;
                   }),
                   &impl);
  g_signal_connect(window, "focus-out-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
                     at_callback_edge("focus-out", [&] {
                       deliver_event(*static_cast<WindowHost::Impl*>(data), kWindowBlurEvent, "false");
                     });
                     return FALSE;
                   }),
                   &impl);
  g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                     // Both pointers are cleared before quitting, so window_action,
                     // window_is_maximized, the destructor and queued jobs find the window gone
                     // instead of using a destroyed widget.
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
  paint_page_background_early(window, impl.view);
  // These handlers also get &impl, so the Impl must outlive the view.
  g_signal_connect(view, "button-press-event", G_CALLBACK(on_button_press), &impl);
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), &impl);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), &impl);
  connect_file_drops(impl, view);
  gtk_container_add(GTK_CONTAINER(window), view);

  // The start address is the application origin, a slash and the configured url; for example, a
  // url of "index.html" gives origin + "/index.html".
  webkit_web_view_load_uri(impl.view, (std::string(kAppOrigin) + "/" + config.url).c_str());
  gtk_widget_show_all(impl.window);
  gtk_window_present(window);
}

}  // namespace

bool is_local_request(WindowHost::Impl& impl, WebKitURISchemeRequest* request) {
  // A request counts as local only when it comes from the main view, that view currently shows a
  // page under the application origin, and the request's Origin is absent or exactly that origin.
  if (webkit_uri_scheme_request_get_web_view(request) != impl.view || !impl.view) return false;
  const char* page = webkit_web_view_get_uri(impl.view);
  const std::string own_prefix = std::string(kAppOrigin) + "/";
  // The prefix includes the trailing slash, so a page whose address merely begins with the
  // origin's text, such as a longer host name, does not match.
  if (!page || std::strncmp(page, own_prefix.c_str(), own_prefix.size()) != 0) return false;
  // A frame of another origin inside the page sends its own Origin.
  std::string origin = header_value(request, "Origin");
  return origin.empty() || origin == kAppOrigin;
}

WindowHost::WindowHost(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

WindowHost::~WindowHost() {
  // The destroy handler may already have cleared the pointer, so the window is destroyed only when
  // it is still set.
  if (impl_->window) gtk_widget_destroy(impl_->window);
}

Result<std::unique_ptr<WindowHost>> WindowHost::create(const AppContext& context) {
  // gtk_init_check fails without a usable display. An unset or empty DISPLAY gets a hint on how to
  // run, and a set one is named in the error.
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
  // Order matters: the handler and plug-ins are in place, and the asset scope knows the data
  // folder, before the page starts loading. gtk_main blocks until the window's destroy handler
  // quits, then the plug-ins are unhooked with null.
  impl_->handle = handle;
  serve_plugins(plugins);
  if (auto dir = resolve_app_data_dir()) asset_scope().set_app_data_dir(*dir);
  open_main_window(*impl_);
  gtk_main();
  serve_plugins(nullptr);
  return 0;
}

Status WindowHost::window_action(WindowAction action) {
  GtkWindow* window = impl_->window ? GTK_WINDOW(impl_->window) : nullptr;
  // Each action needs a live window; once it has been destroyed, the call fails instead of passing
  // null to GTK.
  if (!window) return Error{"window not found"};
  const Impl& impl = *impl_;
  switch (action) {
    case WindowAction::Minimize: gtk_window_iconify(window); break;
    case WindowAction::Maximize: gtk_window_maximize(window); break;
    case WindowAction::Unmaximize: gtk_window_unmaximize(window); break;
    case WindowAction::ToggleMaximize:
      gtk_window_is_maximized(window) ? gtk_window_unmaximize(window) : gtk_window_maximize(window);
      break;
    case WindowAction::StartDragging:
      // A drag needs a recorded press; with none (button 0), nothing happens and the call still
      // returns success.
      if (impl.press_button != 0)
        gtk_window_begin_move_drag(window, static_cast<gint>(impl.press_button),
                                   static_cast<gint>(impl.press_x_root), static_cast<gint>(impl.press_y_root),
                                   impl.press_time);
      break;
    case WindowAction::Close:
      // Close only posts the close to the main loop, so this call returns before the window goes
      // away.
      end_event_loop();
      break;
  }
  return Status::ok();
}

void WindowHost::end_event_loop() {
  // Later on the main loop: the call's answer goes out before the page does.
  run_on_main_loop([impl = impl_.get()] {
    // Closing the window leads to its destroy handler, which clears the pointers and quits
    // gtk_main.
    if (impl->window) gtk_window_close(GTK_WINDOW(impl->window));
  });
}

Result<bool> WindowHost::window_is_maximized() {
  if (!impl_->window) return Error{"window not found"};
  return static_cast<bool>(gtk_window_is_maximized(GTK_WINDOW(impl_->window)));
}

void run_on_main_loop(std::function<void()> job) {
  // The job is moved to the heap. The idle callback runs it once and returns G_SOURCE_REMOVE, and
  // the destroy notify deletes it when the source is removed.
  g_idle_add_full(
      G_PRIORITY_DEFAULT_IDLE,
      [](gpointer data) -> gboolean {
        at_callback_edge("main-loop job", [&] { (*static_cast<std::function<void()>*>(data))(); });
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(job)),
      [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

void WindowHost::emit(const std::string& event, const std::string& payload_json) {
  // Always through the main loop, also from the main thread, so an event
  // never runs page code in the middle of a scheme handler.
  run_on_main_loop([impl = impl_.get(), event, payload_json] { deliver_event(*impl, event, payload_json); });
}

void WindowHost::send_to_channel(std::int64_t channel, const std::string& message_json) {
  // As with emit, the channel message is delivered later from the main loop rather than inside the
  // caller.
  run_on_main_loop([impl = impl_.get(), channel, message_json] { deliver_channel_message(*impl, channel, message_json); });
}

Status WindowHost::open_url(const std::string& url) { return open_in_system_browser(url); }

void WindowHost::focus_main_window() {
  run_on_main_loop([impl = impl_.get()] {
    if (impl->window) {
      // Deiconifying first brings a minimized window back before present raises it and gives it
      // focus.
      gtk_window_deiconify(GTK_WINDOW(impl->window));
      gtk_window_present(GTK_WINDOW(impl->window));
    }
  });
}

}  // namespace lumvane::shell
