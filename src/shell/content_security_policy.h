// The content-security policy of the front-end's pages: configured directives
// plus the script directive the shell adds for each page it serves.
#pragma once

#include <string>
#include <vector>

namespace lumvane::shell {

struct CspDirective {
  std::string name;
  std::vector<std::string> sources;
};

// Directives in the order they are written out.
using ContentSecurityPolicy = std::vector<CspDirective>;

// The policy with "'self'" and the hashes added to "script-src" (made when
// missing, "'self'" not repeated); unchanged when there are no hashes.
ContentSecurityPolicy with_script_hashes(ContentSecurityPolicy policy,
                                         const std::vector<std::string>& hashes);

// The header value: "name src src; name src ...".
std::string policy_header_value(const ContentSecurityPolicy& policy);

}  // namespace lumvane::shell
