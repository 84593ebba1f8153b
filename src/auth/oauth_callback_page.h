// The pages the loopback listener answers the browser's redirect with.
#pragma once

#include <string>

namespace lumvane::auth {

enum class CallbackPage { Success, Failure };

// The whole HTML document (UTF-8).
std::string oauth_callback_page(CallbackPage page);

}  // namespace lumvane::auth
