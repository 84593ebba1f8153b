// What a shell host offers the program: answering front-end calls, emitting
// events, the opener, and the application folders. The stdio host and the
// window host implement it.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/json_reader.h"
#include "base/result.h"
#include "shell/task_runtime.h"

namespace lumvane::shell {

class Responder;
class SharedPlugins;

// What the window plug-in's commands do to the window "main".
enum class WindowAction { Minimize, Maximize, Unmaximize, ToggleMaximize, StartDragging, Close };

// A call's payload: a JSON value, or raw bytes (which no payload parameter takes).
struct Payload {
  nlohmann::json value = nlohmann::json::object();
  bool is_bytes = false;
  std::string bytes;
  // Keys the sender wrote twice in the parsed text, and the path of `value`
  // in that text (the stdio host parses the whole call line: {"payload"}).
  // An argument object with a member written twice is refused with
  // "duplicate field `key`".
  std::vector<base::DuplicateKey> duplicate_keys;
  std::vector<std::string> value_path;
};

// The largest call a host reads (a line, or a request body): a bytes payload
// of 16 MiB, the most the front-end sends at once, fits with room to spare.
inline constexpr std::size_t kMaxCallBytes = 32 * 1024 * 1024;

// The texts a call is refused with when it is too big or cannot be read.
std::string call_too_large_text();

// The text of a call whose name is no command.
std::string command_not_found_text(std::string_view name);

// The state the program hands the shell to keep for its lifetime; the shell
// only stores it, so background code can find it through the handle.
class ManagedState {
 public:
  virtual ~ManagedState() = default;
};

// Handles one application call from the front-end; returns false, without
// answering, when the name is not a command. Both hosts take one.
using CallHandler = std::function<bool(std::string_view name, Payload payload, const Responder&)>;

// How a call was answered. `text` holds serialised JSON, or raw bytes.
struct CallAnswer {
  enum class Kind { Resolve, ResolveBytes, Reject };
  Kind kind = Kind::Resolve;
  std::string text;
};

// The answer of a folder dialog where the host shows no window.
inline constexpr const char* kNoFolderDialogText = "folder dialogs need the desktop window";

// The event that carries files and folders dropped on the window: {"paths": [absolute paths]}.
inline constexpr const char* kWindowFileDropEvent = "window://file-drop";

// The rejection of a call whose every Responder was dropped unanswered.
inline constexpr const char* kUnansweredCallText = "the call ended without an answer";

// Answers one front-end call exactly once; later answers are ignored. When
// the last copy is destroyed unanswered, the call is rejected with
// kUnansweredCallText. Copyable; thread-safe; the sink may run on any thread.
class Responder {
 public:
  using Sink = std::function<void(CallAnswer)>;
  explicit Responder(Sink sink);

  // Resolves with the value; a value that cannot be written as JSON rejects
  // the call with the writer's error text instead.
  void resolve(const nlohmann::json& value) const;
  void resolve(const nlohmann::ordered_json& value) const;
  void resolve_bytes(std::string bytes) const;
  // Resolves with JSON text the body wrote itself (a large answer built
  // without a JSON tree). REQUIRES: `json_text` is one valid JSON value.
  void resolve_json_text(std::string json_text) const;
  void reject(const nlohmann::json& value) const;
  void reject(const nlohmann::ordered_json& value) const;
  void reject_text(const std::string& text) const { reject(nlohmann::json(text)); }
  bool answered() const;

 private:
  void answer(CallAnswer a) const;
  struct Shared;
  std::shared_ptr<Shared> shared_;
};

class ShellHost {
 public:
  virtual ~ShellHost() = default;
  // Sends an event whose payload is serialised JSON; thread-safe; failures
  // are dropped.
  virtual void emit(const std::string& event, const std::string& payload_json) = 0;
  // Opens a URL in the system browser.
  virtual Status open_url(const std::string& url) = 0;
  // Shows, unminimises and focuses the window "main"; a no-op without one.
  virtual void focus_main_window() {}
  // Acts on the window "main", from the event loop's thread; fails with
  // "window not found" when there is none (always, without a window).
  virtual Status window_action(WindowAction action);
  virtual Result<bool> window_is_maximized();
  // Asks the user for one folder in a native dialog titled `title` and waits
  // for the answer: its absolute path, or nothing when the user cancelled.
  // Fails with kNoFolderDialogText where there is no window to show it in.
  // REQUIRES: not the event loop's thread (the dialog runs there).
  virtual Result<std::optional<std::string>> choose_folder(const std::string& title);
  // Tells the user why the program cannot start, before it exits; waits
  // until the user has read it. A no-op without a window (the text goes to
  // standard error there). REQUIRES: the main thread, no event loop running.
  virtual void show_startup_error(const std::string& text) { (void)text; }

  // Sends one message to the page's channel `channel` (a callback id the
  // page made with transformCallback); thread-safe; failures are dropped.
  // Dropped where there is no page.
  virtual void send_to_channel(std::int64_t, const std::string&) {}

  // Asks the event loop to end so that the program shuts down and then runs
  // `program` in its place. Thread-safe; the first request wins.
  void request_restart(std::filesystem::path program);
  // The program a requested restart runs, or none.
  std::optional<std::filesystem::path> restart_program() const;

  // The plug-in services the command table's plug-in rows use; set by the
  // host's event loop, null outside it.
  void serve_plugins(SharedPlugins* plugins) { plugins_.store(plugins); }
  SharedPlugins* plugins() const { return plugins_.load(); }

  // The application state the shell keeps for the life of the program and
  // lends to commands; null until the setup hook hands it over.
  void manage(ManagedState* state) { managed_.store(state); }
  ManagedState* managed_state() const { return managed_.load(); }

 protected:
  // Ends the event loop from any thread, as closing the window or the end
  // of input does.
  virtual void end_event_loop() {}

 private:
  std::atomic<ManagedState*> managed_{nullptr};
  std::atomic<SharedPlugins*> plugins_{nullptr};
  mutable std::mutex restart_mu_;
  std::optional<std::filesystem::path> restart_program_;  // guarded by restart_mu_
};

// A copy of the shell's application handle: emits events, reaches the
// opener, the runtime and the folders. Both pointers outlive every handle.
class AppHandle {
 public:
  AppHandle() = default;
  AppHandle(ShellHost* host, TaskRuntime* runtime) : host_(host), runtime_(runtime) {}

  void emit(const std::string& event, const nlohmann::json& payload) const;
  void emit(const std::string& event, const nlohmann::ordered_json& payload) const;
  Status open_url(const std::string& url) const;
  void focus_main_window() const;
  Status window_action(WindowAction action) const;
  Result<bool> window_is_maximized() const;
  Result<std::optional<std::string>> choose_folder(const std::string& title) const;
  void send_to_channel(std::int64_t channel, const nlohmann::ordered_json& message) const;
  void request_restart(std::filesystem::path program) const;
  // The shell's plug-in services, or null outside a host's event loop.
  SharedPlugins* plugins() const { return host_ ? host_->plugins() : nullptr; }
  TaskRuntime& runtime() const { return *runtime_; }
  // The managed application state, or null before the setup hook handed it over.
  ManagedState* state() const { return host_ ? host_->managed_state() : nullptr; }
  void manage(ManagedState* state) const {
    if (host_) host_->manage(state);
  }
  Result<std::filesystem::path> app_data_dir() const;

 private:
  ShellHost* host_ = nullptr;
  TaskRuntime* runtime_ = nullptr;
};

}  // namespace lumvane::shell
