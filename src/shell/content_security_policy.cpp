/*
 * Adds script hashes to a content security policy and renders a policy as a header value.
 */
#include "shell/content_security_policy.h"

#include <algorithm>

namespace lumvane::shell {

ContentSecurityPolicy with_script_hashes(ContentSecurityPolicy policy,
                                         const std::vector<std::string>& hashes) {
  if (hashes.empty()) return policy;
  auto it = std::find_if(policy.begin(), policy.end(),
                         [](const CspDirective& d) { return d.name == "script-src"; });
  // Without a script-src directive, one is appended at the end. Hashes are appended after 'self'
  // and are not deduplicated.
  if (it == policy.end()) it = policy.insert(policy.end(), CspDirective{"script-src", {}});
  auto& sources = it->sources;
  if (std::find(sources.begin(), sources.end(), "'self'") == sources.end())
    sources.push_back("'self'");
  sources.insert(sources.end(), hashes.begin(), hashes.end());
  return policy;
}

std::string policy_header_value(const ContentSecurityPolicy& policy) {
  std::string out;
  for (const CspDirective& d : policy) {
    // For example, {connect-src: 'self'} followed by {img-src: data:} gives "connect-src 'self';
    // img-src data:".
    if (!out.empty()) out += "; ";
    out += d.name;
    for (const std::string& s : d.sources) out += " " + s;
  }
  return out;
}

}  // namespace lumvane::shell
