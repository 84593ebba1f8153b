/*
 * Passes the page's crash-reporting calls to the program's crash client, which is looked up afresh
 * on every call. forward_page_envelope parses the header line, drops the page's "dsn" and forwards
 * the rest. It and is_crash_reporting_on treat a missing or disabled client as off.
 * record_page_breadcrumb hands a breadcrumb to any client that is present.
 */
#include "shell/crash_bridge_plugin.h"

#include "base/crash_client.h"

namespace lumvane::shell {

using nlohmann::ordered_json;

Status forward_page_envelope(const std::string& envelope) {
  // For a header-only envelope header_end is npos, so the whole text is parsed as the header and
  // nothing is appended after it.
  const std::size_t header_end = envelope.find('\n');
  ordered_json header = ordered_json::parse(envelope.substr(0, header_end), nullptr,
                                            /*allow_exceptions=*/false);
  if (!header.is_object()) return Error{"envelope header is not a JSON object"};
  auto client = base::current_crash_client();
  if (!client || !client->is_enabled()) return Status::ok();
  header.erase("dsn");
  // The header is dumped compactly, and invalid UTF-8 is replaced instead of making dump throw;
  // the items from the newline on, newline included, follow unchanged.
  std::string forwarded = header.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
  if (header_end != std::string::npos) forwarded += envelope.substr(header_end);
  client->send_envelope(std::move(forwarded));
  return Status::ok();
}

Status record_page_breadcrumb(const nlohmann::json& breadcrumb) {
  if (!breadcrumb.is_object()) return Error{"breadcrumb is not a JSON object"};
  if (auto client = base::current_crash_client()) client->add_breadcrumb(ordered_json(breadcrumb));
  return Status::ok();
}

bool is_crash_reporting_on() {
  auto client = base::current_crash_client();
  return client && client->is_enabled();
}

}  // namespace lumvane::shell
