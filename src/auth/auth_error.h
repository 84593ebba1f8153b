// AuthError: the structured error of the browser sign-ins, sent to the
// front-end as {"code"} or {"code","message":{<one member>}}.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "base/result.h"

namespace lumvane::auth {

class AuthError {
 public:
  enum class Code {
    NotConfigured,
    PortBusy,
    BrowserOpenFailed,
    Timeout,
    Cancelled,
    AlreadyInProgress,
    ProviderDenied,
    ProviderError,
    StateMismatch,
    TokenExchangeFailed,
    NetworkError,
  };

  static AuthError not_configured() { return AuthError(Code::NotConfigured); }
  static AuthError port_busy(std::string bind) { return AuthError(Code::PortBusy, std::move(bind)); }
  static AuthError browser_open_failed(std::string reason) {
    return AuthError(Code::BrowserOpenFailed, std::move(reason));
  }
  static AuthError timeout() { return AuthError(Code::Timeout); }
  static AuthError cancelled() { return AuthError(Code::Cancelled); }
  static AuthError already_in_progress() { return AuthError(Code::AlreadyInProgress); }
  static AuthError provider_denied() { return AuthError(Code::ProviderDenied); }
  static AuthError provider_error(std::string description) {
    return AuthError(Code::ProviderError, std::move(description));
  }
  static AuthError state_mismatch() { return AuthError(Code::StateMismatch); }
  static AuthError token_exchange_failed(std::string reason) {
    return AuthError(Code::TokenExchangeFailed, std::move(reason));
  }
  static AuthError network_error(std::string reason) {
    return AuthError(Code::NetworkError, std::move(reason));
  }

  Code code() const { return code_; }
  // The code's name, e.g. "PortBusy".
  const char* code_name() const;
  // The carried text (bind, reason or description); empty for codes without one.
  const std::string& text() const { return text_; }

  // {"code":"Timeout"}, or {"code":"PortBusy","message":{"bind":"127.0.0.1:18742"}}.
  nlohmann::ordered_json to_json() const;

  bool operator==(const AuthError&) const = default;

 private:
  explicit AuthError(Code code, std::string text = {}) : code_(code), text_(std::move(text)) {}

  Code code_;
  std::string text_;
};

// A value of T, or an AuthError.
template <class T>
using AuthResult = BasicResult<T, AuthError>;

}  // namespace lumvane::auth
