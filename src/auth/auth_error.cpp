/*
 * Turns an AuthError into the JSON the front-end receives. code_name gives the code's name, and
 * to_json adds a one-member "message" object holding the error's text, but only when
 * message_member names a member for the code.
 */
#include "auth/auth_error.h"

namespace lumvane::auth {

namespace {

// The member name of the carried text; null for codes without one.
const char* message_member(AuthError::Code code) {
  // PortBusy carries the bind address, three codes share "reason" and ProviderError uses
  // "description". Every other code yields null, so to_json writes no message for it.
  switch (code) {
    case AuthError::Code::PortBusy: return "bind";
    case AuthError::Code::BrowserOpenFailed:
    case AuthError::Code::TokenExchangeFailed:
    case AuthError::Code::NetworkError: return "reason";
    case AuthError::Code::ProviderError: return "description";
    default: return nullptr;
  }
}

}  // namespace

const char* AuthError::code_name() const {
  switch (code_) {
    case Code::NotConfigured: return "NotConfigured";
    case Code::PortBusy: return "PortBusy";
    case Code::BrowserOpenFailed: return "BrowserOpenFailed";
    case Code::Timeout: return "Timeout";
    case Code::Cancelled: return "Cancelled";
    case Code::AlreadyInProgress: return "AlreadyInProgress";
    case Code::ProviderDenied: return "ProviderDenied";
    case Code::ProviderError: return "ProviderError";
    case Code::StateMismatch: return "StateMismatch";
    case Code::TokenExchangeFailed: return "TokenExchangeFailed";
    case Code::NetworkError: return "NetworkError";
  }
  return "NetworkError";
}

nlohmann::ordered_json AuthError::to_json() const {
  nlohmann::ordered_json j;
  j["code"] = code_name();
  if (const char* member = message_member(code_)) j["message"] = {{member, text_}};
  return j;
}

}  // namespace lumvane::auth
