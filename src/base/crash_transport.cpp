/*
 * Builds one POST carrying the envelope and the service's key header, sends it through http_send,
 * and maps the outcome to Sent, Rejected or Failed.
 */
#include "base/crash_transport.h"

#include "base/http_client.h"

namespace lumvane::base {

CrashSendResult post_crash_envelope(const CrashEnvelopePost& post, std::stop_token stop) {
  HttpRequest request;
  request.method = "POST";
  request.url = post.url;
  request.headers = {{"Content-Type", "application/x-sentry-envelope"},
                     {"X-Sentry-Auth", "Sentry sentry_version=7, sentry_client=lumvane.native/" LUMVANE_VERSION
                                       ", sentry_key=" + post.public_key}};
  request.body = post.body;
  request.timeouts = {post.connect_timeout, post.total_timeout};
  request.stop = std::move(stop);

  auto response = http_send(request);
  if (!response) return {CrashSendOutcome::Failed, response.message()};
  long status = response->status;
  // By status: 202 gives Sent, 413 gives Rejected with "HTTP 413", while 408, 429, 503 or a 3xx
  // (never followed) give Failed.
  if (status >= 200 && status < 300) return {CrashSendOutcome::Sent, ""};
  std::string detail = "HTTP " + std::to_string(status);
  if (status >= 400 && status < 500 && status != 408 && status != 429)
    return {CrashSendOutcome::Rejected, detail};
  return {CrashSendOutcome::Failed, detail};
}

}  // namespace lumvane::base
