// The crash-report bridge plug-in ("sentry"): the page's crash-reporting
// client hands its event envelopes and breadcrumbs to the program, which sends
// them with its own DSN. The page never talks to the service itself.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "base/result.h"

namespace lumvane::shell {

// Queues one envelope of the page for sending. Its header line must be a JSON
// object; the page's placeholder "dsn" is dropped from it, the items pass
// unchanged. Does nothing when crash reporting is off. Thread-safe.
Status forward_page_envelope(const std::string& envelope);

// Keeps one breadcrumb (a JSON object) for the program's next events.
Status record_page_breadcrumb(const nlohmann::json& breadcrumb);

// True when the program sends crash reports (it has a DSN). The page records
// replays and traces only then: without a DSN nobody would ever read them.
bool is_crash_reporting_on();

}  // namespace lumvane::shell
