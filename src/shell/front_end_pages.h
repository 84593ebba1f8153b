// What the application origin answers: the embedded file a path names,
// decompressed, and for an HTML page the policy header with its script
// directive.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"
#include "shell/app_context.h"

namespace lumvane::shell {

struct PageAnswer {
  std::string key;  // the embedded file that answered
  std::string content_type;
  std::string body;
  std::string policy;  // "Content-Security-Policy" value; empty: no header
};

// Answers any path: one that names no file gets the entry page. Fails only
// when the table is damaged or has no entry page.
Result<PageAnswer> answer_front_end_request(const AppContext& context, std::string_view path);

}  // namespace lumvane::shell
