// Page serving on the "lumvane" scheme, and the answers every scheme shares.
#include "shell/front_end_pages.h"
#include "shell/window_host_internal.h"

namespace lumvane::shell {

// The shared end of every scheme answer: status, type and headers on a response around the stream.
// Our response reference is dropped on return.
void finish_with_stream(WebKitURISchemeRequest* request, int status, const std::string& content_type,
                        GInputStream* stream, gint64 length,
                        const HeaderList& headers) {
  GObjectPtr<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(stream, length));
  webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(status), nullptr);
  webkit_uri_scheme_response_set_content_type(response.get(), content_type.c_str());
  // Headers are appended in list order, so a repeated name is added again rather than replaced.
  SoupMessageHeaders* soup_headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : headers)
    soup_message_headers_append(soup_headers, name.c_str(), value.c_str());
  webkit_uri_scheme_response_set_http_headers(response.get(), soup_headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

// The body is copied into GBytes and served from a memory stream; the stream keeps the bytes, so
// the local reference and the string can go.
void finish_request(WebKitURISchemeRequest* request, int status, const std::string& content_type,
                    std::string body, const HeaderList& headers) {
  const gsize size = body.size();
  GBytes* bytes = g_bytes_new_take(g_memdup2(body.data(), size), size);
  GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
  g_bytes_unref(bytes);
  finish_with_stream(request, status, content_type, stream.get(), static_cast<gint64>(size), headers);
}

// An absent header, or a request without headers, gives ""; an empty header value looks the same.
std::string header_value(WebKitURISchemeRequest* request, const char* name) {
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  const char* value = headers ? soup_message_headers_get_one(headers, name) : nullptr;
  return value ? value : "";
}

// A failed page lookup answers 500 with its message. A content-security policy header is sent only
// when the answer has one, and these answers carry no CORS header.
void serve_front_end(WindowHost::Impl& impl, WebKitURISchemeRequest* request) {
  auto answer = answer_front_end_request(impl.context, webkit_uri_scheme_request_get_path(request));
  if (!answer) {
    finish_request(request, 500, "text/plain", answer.message(), {});
    return;
  }
  HeaderList headers;
  if (!answer->policy.empty()) headers.emplace_back("Content-Security-Policy", answer->policy);
  finish_request(request, 200, answer->content_type, std::move(answer->body), headers);
}

}  // namespace lumvane::shell
