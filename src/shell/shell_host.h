// What a shell host offers the program: answering front-end calls, emitting
// events, the opener, and the application folders. The stdio host and the
// window host implement it.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/result.h"
#include "shell/task_runtime.h"

namespace lumvane::core {
struct Payload;
}

namespace lumvane::core {
struct AppState;
}

namespace lumvane::shell {

class Responder;

// Handles one application call from the front-end; returns false, without
// answering, when the name is not a command. Both hosts take one.
using CallHandler = std::function<bool(std::string_view name, core::Payload payload, const Responder&)>;

// How a call was answered. `text` holds serialised JSON, or raw bytes.
struct CallAnswer {
  enum class Kind { Resolve, ResolveBytes, Reject };
  Kind kind = Kind::Resolve;
  std::string text;
};

// Answers one front-end call exactly once; later answers are ignored.
// Copyable; thread-safe.
class Responder {
 public:
  using Sink = std::function<void(CallAnswer)>;
  explicit Responder(Sink sink);

  // Resolves with the value; a value that cannot be written as JSON rejects
  // the call with the writer's error text instead.
  void resolve(const nlohmann::json& value) const;
  void resolve(const nlohmann::ordered_json& value) const;
  void resolve_bytes(std::string bytes) const;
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

  // The application state the shell keeps for the life of the program and
  // lends to commands; null until the setup hook hands it over.
  void manage(core::AppState* state) { managed_.store(state); }
  core::AppState* managed_state() const { return managed_.load(); }

 private:
  std::atomic<core::AppState*> managed_{nullptr};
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
  TaskRuntime& runtime() const { return *runtime_; }
  // The managed application state, or null before the setup hook handed it over.
  core::AppState* state() const { return host_ ? host_->managed_state() : nullptr; }
  void manage(core::AppState* state) const {
    if (host_) host_->manage(state);
  }
  Result<std::filesystem::path> app_data_dir() const;

 private:
  ShellHost* host_ = nullptr;
  TaskRuntime* runtime_ = nullptr;
};

}  // namespace lumvane::shell
