// Local-file serving on the "asset" scheme: the file a URL names, checked
// against the asset scope, streamed whole or as one byte range.
#include "base/file_io.h"
#include "shell/asset_protocol.h"
#include "shell/asset_scope.h"
#include "shell/window_host_internal.h"

namespace lumvane::shell {

namespace {

// A range answer is read into memory; longer ranges are cut (the client asks again).
constexpr std::uint64_t kMaxRangeBytes = 8 * 1024 * 1024;

}  // namespace

// Steps: origin check, scope lookup, opening as a regular file, stream and size, then a whole or
// ranged answer. Every answer, errors included, carries the page-origin CORS header.
void serve_local_file(WindowHost::Impl& impl, WebKitURISchemeRequest* request) {
  const HeaderList cors = {
      {"Access-Control-Allow-Origin", kAppOrigin}};
  if (!is_local_request(impl, request)) {
    finish_request(request, 403, "text/plain", "forbidden", cors);
    return;
  }
  // A path outside the asset scope is logged and gets 403; a path the scope does not find gets
  // 404.
  std::filesystem::path requested = asset_file_path(webkit_uri_scheme_request_get_path(request));
  AssetLookup found = asset_scope().lookup(requested);
  if (found.access == AssetAccess::Forbidden) {
    base::push_debug_log("[shell] asset outside the allowed folders refused: " + requested.string());
    finish_request(request, 403, "text/plain", "forbidden", cors);
    return;
  }
  if (found.access == AssetAccess::Missing) {
    finish_request(request, 404, "text/plain", "not found", cors);
    return;
  }
  // GIO would open a FIFO named like a photo and stall the window's loop
  // for good: it reads the very file opened and checked here.
  auto opened = base::open_regular_file(found.file);
  if (!opened) {
    finish_request(request, 404, "text/plain", opened.message(), cors);
    return;
  }
  GObjectPtr<GFile> file(g_file_new_for_path(opened->name_of_descriptor().c_str()));
  GError* error = nullptr;
  GObjectPtr<GFileInputStream> stream(g_file_read(file.get(), nullptr, &error));
  GObjectPtr<GFileInfo> info(stream ? g_file_input_stream_query_info(stream.get(), G_FILE_ATTRIBUTE_STANDARD_SIZE,
                                                                      nullptr, &error)
                                    : nullptr);
  // If the stream failed, no size query is tried; either failure ends in 404 with GIO's message
  // when there is one.
  if (!stream || !info) {
    std::string text = error ? error->message : "cannot read file";
    g_clear_error(&error);
    finish_request(request, 404, "text/plain", text, cors);
    return;
  }
  const auto size = static_cast<std::uint64_t>(g_file_info_get_size(info.get()));
  const std::string type(content_type_for(found.file.filename().string()));
  auto headers = cors;
  headers.emplace_back("Accept-Ranges", "bytes");

  // A range longer than kMaxRangeBytes is cut to that length, so one ranged answer is read into
  // memory at most 8 MiB at a time.
  RangeRequest range = parse_range_header(header_value(request, "Range"), size, kMaxRangeBytes);
  if (range.kind == RangeRequest::Kind::Whole) {
    // A whole-file answer streams straight from the file with the size from the query, without
    // reading it into memory.
    finish_with_stream(request, 200, type, G_INPUT_STREAM(stream.get()), static_cast<gint64>(size), headers);
    return;
  }
  if (range.kind == RangeRequest::Kind::Unsatisfiable) {
    headers.emplace_back("Content-Range", "bytes */" + std::to_string(size));
    finish_request(request, 416, "text/plain", "range not satisfiable", headers);
    return;
  }
  // The buffer is range-sized, filled after a seek to the range start; read_all may return fewer
  // bytes if the file is shorter now, and the buffer is cut to what was read.
  std::string bytes(range.range.length(), '\0');
  gsize read = 0;
  bool ok = g_seekable_seek(G_SEEKABLE(stream.get()), static_cast<goffset>(range.range.first),
                            G_SEEK_SET, nullptr, &error) &&
            g_input_stream_read_all(G_INPUT_STREAM(stream.get()), bytes.data(), bytes.size(), &read,
                                    nullptr, &error);
  if (!ok) {
    std::string text = error ? error->message : "cannot read file";
    g_clear_error(&error);
    finish_request(request, 500, "text/plain", text, cors);
    return;
  }
  bytes.resize(read);
  // The range end comes from the bytes actually read: first 100, read 50, size 1000 gives "bytes
  // 100-149/1000".
  headers.emplace_back("Content-Range", "bytes " + std::to_string(range.range.first) + "-" +
                                            std::to_string(range.range.first + read - 1) + "/" +
                                            std::to_string(size));
  finish_request(request, 206, type, std::move(bytes), headers);
}

}  // namespace lumvane::shell
