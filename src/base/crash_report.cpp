/*
 * Entry points that send one crash event through the process-wide client, and do nothing when
 * there is no client or it is disabled.
 */
#include "base/crash_report.h"

#include "base/crash_client.h"

namespace lumvane::base {

namespace {

constexpr auto kFatalFlush = std::chrono::seconds(2);

}  // namespace

void report_message(std::string_view area, std::string_view message) {
  auto client = current_crash_client();
  if (!client || !client->is_enabled()) return;
  // The scope is a local, so it ends when this function returns, right after the capture.
  CrashScope scope;
  scope.set_tag("area", area);
  scope.set_tag("source", kCrashReportSource);
  client->capture_message(message, CrashLevel::Error);
}

void report_error(std::string_view area, std::string_view error_type, std::string_view error_text) {
  auto client = current_crash_client();
  if (!client || !client->is_enabled()) return;
  CrashScope scope;
  scope.set_tag("area", area);
  scope.set_tag("source", kCrashReportSource);
  client->capture_error(error_type, error_text);
}

void report_fatal_error(std::string_view text) {
  auto client = current_crash_client();
  if (!client || !client->is_enabled()) return;
  // Unlike the other two, no scope or tags are set here, and the outcome of the flush is
  // discarded.
  client->capture_message(text, CrashLevel::Fatal);
  client->end_session("crashed");
  (void)client->flush(kFatalFlush);
}

}  // namespace lumvane::base
