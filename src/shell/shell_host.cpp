/*
 * Implements the call answering and host plumbing declared beside it. The copies of a Responder
 * share one Shared block, and its atomic done flag lets only one of answer() or the block's
 * destructor reach the sink, so a call gets either its first answer or the unanswered rejection.
 * AppHandle forwards each request to its ShellHost when it has one and otherwise returns a fixed
 * error or does nothing. ShellHost's default window and folder methods fail the same way for hosts
 * without a window, and request_restart keeps the first program asked for and ends the event loop.
 */
#include "shell/shell_host.h"

#include <atomic>

#include "shell/app_folders.h"

namespace lumvane::shell {

std::string command_not_found_text(std::string_view name) {
  return "Command " + std::string(name) + " not found";
}

// With 32 MiB this reads "call is larger than 33554432 bytes".
std::string call_too_large_text() {
  return "call is larger than " + std::to_string(kMaxCallBytes) + " bytes";
}

struct Responder::Shared {
  Sink sink;
  std::atomic<bool> done{false};

  // The last copy is gone and nobody answered (a fault of ours): the caller
  // still learns that the call ended, instead of waiting for ever.
  ~Shared() {
    // A call already answered needs nothing more, and an empty sink has no one to tell.
    if (done.exchange(true) || !sink) return;
    try {
      // Serialised as a JSON string, the same form reject_text produces.
      sink({CallAnswer::Kind::Reject, nlohmann::json(kUnansweredCallText).dump()});
    } catch (...) {
      // Nowhere left to report it.
    }
  }
};

Responder::Responder(Sink sink) : shared_(std::make_shared<Shared>()) {
  shared_->sink = std::move(sink);
}

void Responder::answer(CallAnswer a) const {
  // The first caller to flip done wins; every later resolve or reject is dropped silently, on any
  // thread.
  if (shared_->done.exchange(true)) return;
  // The sink runs on the answering thread, with no lock held.
  shared_->sink(std::move(a));
}

bool Responder::answered() const { return shared_->done.load(); }

namespace {
template <class J>
CallAnswer serialise_resolve(const J& value) {
  try {
    // dump with the default handler throws on a string that is not valid UTF-8; the catch turns
    // the resolve into a reject carrying the library's message.
    return {CallAnswer::Kind::Resolve, value.dump()};
  } catch (const std::exception& e) {
    return {CallAnswer::Kind::Reject, nlohmann::json(std::string(e.what())).dump()};
  }
}
}  // namespace

void Responder::resolve(const nlohmann::json& value) const { answer(serialise_resolve(value)); }
void Responder::resolve(const nlohmann::ordered_json& value) const {
  answer(serialise_resolve(value));
}

void Responder::resolve_json_text(std::string json_text) const {
  // The text is not checked and goes to the sink as given.
  answer({CallAnswer::Kind::Resolve, std::move(json_text)});
}

void Responder::resolve_bytes(std::string bytes) const {
  answer({CallAnswer::Kind::ResolveBytes, std::move(bytes)});
}

namespace {
template <class J>
CallAnswer serialise_reject(const J& value) {
  try {
    // An error text that is not valid UTF-8 keeps its readable part.
    return {CallAnswer::Kind::Reject, value.dump(-1, ' ', false, J::error_handler_t::replace)};
  } catch (const std::exception& e) {
    // Reached only if dumping still throws; the message is itself dumped with replacement so that
    // bad bytes in it cannot throw again.
    return {CallAnswer::Kind::Reject,
            nlohmann::json(std::string(e.what()))
                .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)};
  }
}
}  // namespace

void Responder::reject(const nlohmann::json& value) const { answer(serialise_reject(value)); }
void Responder::reject(const nlohmann::ordered_json& value) const {
  answer(serialise_reject(value));
}

void AppHandle::emit(const std::string& event, const nlohmann::json& payload) const {
  // Invalid UTF-8 in the payload is replaced instead of thrown, so emitting does not throw on it;
  // without a host the event is dropped.
  if (host_) host_->emit(event, payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

void AppHandle::emit(const std::string& event, const nlohmann::ordered_json& payload) const {
  if (host_)
    host_->emit(event, payload.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

Status AppHandle::open_url(const std::string& url) const {
  if (!host_) return Error{"no shell host"};
  return host_->open_url(url);
}

void AppHandle::focus_main_window() const {
  if (host_) host_->focus_main_window();
}

// Defaults for hosts without a window; a window host overrides both.
Status ShellHost::window_action(WindowAction) { return Error{"window not found"}; }
Result<bool> ShellHost::window_is_maximized() { return Error{"window not found"}; }

Status AppHandle::window_action(WindowAction action) const {
  if (!host_) return Error{"window not found"};
  return host_->window_action(action);
}

Result<bool> AppHandle::window_is_maximized() const {
  if (!host_) return Error{"window not found"};
  return host_->window_is_maximized();
}

Result<std::optional<std::string>> ShellHost::choose_folder(const std::string&) { return Error{kNoFolderDialogText}; }

Result<std::optional<std::string>> AppHandle::choose_folder(const std::string& title) const {
  if (!host_) return Error{kNoFolderDialogText};
  return host_->choose_folder(title);
}

void ShellHost::request_restart(std::filesystem::path program) {
  {
    std::lock_guard lock(restart_mu_);
    // The first request wins: later programs are ignored and the loop is not asked to end again.
    if (restart_program_) return;
    restart_program_ = std::move(program);
  }
  // Called after the lock is released, so end_event_loop may itself call restart_program without
  // deadlock.
  end_event_loop();
}

std::optional<std::filesystem::path> ShellHost::restart_program() const {
  std::lock_guard lock(restart_mu_);
  return restart_program_;
}

void AppHandle::send_to_channel(std::int64_t channel, const nlohmann::ordered_json& message) const {
  if (host_)
    host_->send_to_channel(channel, message.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

void AppHandle::request_restart(std::filesystem::path program) const {
  if (host_) host_->request_restart(std::move(program));
}

// Needs no host because it resolves the folder directly, so it also works on a default-constructed
// handle.
Result<std::filesystem::path> AppHandle::app_data_dir() const { return resolve_app_data_dir(); }

}  // namespace lumvane::shell
