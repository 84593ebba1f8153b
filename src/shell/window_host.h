// The desktop shell host: a GTK window "main" with a WebKit web view that
// shows the embedded front-end. Pages come from the "lumvane" scheme, local
// files from "asset" within the asset scope, calls arrive on the "ipc" scheme
// and go to the command handler or the shell's plug-ins, and events reach the
// page through its dispatcher.
#pragma once

#include <memory>

#include "base/result.h"
#include "shell/app_context.h"
#include "shell/shell_host.h"

namespace lumvane::shell {

class SharedPlugins;

// The title of the message box that says why the program cannot start.
inline constexpr const char* kStartupErrorTitle = "Lumvane cannot start";

class WindowHost : public ShellHost {
 public:
  // Initialises GTK. REQUIRES: the main thread. Fails when no display opens.
  static Result<std::unique_ptr<WindowHost>> create(const AppContext& context);
  ~WindowHost() override;

  // Thread-safe: the page receives the event from the main loop.
  void emit(const std::string& event, const std::string& payload_json) override;
  Status open_url(const std::string& url) override;
  void focus_main_window() override;
  Status window_action(WindowAction action) override;
  Result<bool> window_is_maximized() override;
  Result<std::optional<std::string>> choose_folder(const std::string& title) override;
  void send_to_channel(std::int64_t channel, const std::string& message_json) override;
  // A modal message box titled kStartupErrorTitle, until the user closes it.
  void show_startup_error(const std::string& text) override;

  // Opens the window "main" and runs the main loop until it closes; returns
  // the exit status. Event-loop commands run on this thread. When the
  // environment names LUMVANE_WINDOW_PROBE (a script body, for tests), it is
  // run in the page once it has loaded and its result is written to stdout
  // as {"probe":VALUE} or {"probeError":"text"}.
  // Every call but the page's event module goes to `handle`; plug-in rows
  // find their services in `plugins` (may be null).
  int run_event_loop(const CallHandler& handle, SharedPlugins* plugins);

  struct Impl;

 protected:
  // Closes the window, which ends the main loop.
  void end_event_loop() override;

 private:
  explicit WindowHost(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace lumvane::shell
