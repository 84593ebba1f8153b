// The test probe: a script the environment names (LUMVANE_WINDOW_PROBE) is run
// in the page once it has loaded, and its result written to stdout.
#include <cstdio>
#include <cstdlib>

#include <nlohmann/json.hpp>

#include "shell/window_host_internal.h"

namespace lumvane::shell {

namespace {

// Only the probe writes to stdout, from the main thread.
void write_stdout_line(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

void run_probe(WindowHost::Impl& impl, const char* body) {
  webkit_web_view_call_async_javascript_function(
      impl.view, body, -1, nullptr, nullptr, nullptr, nullptr,
      [](GObject* view, GAsyncResult* result, gpointer) {
        GError* error = nullptr;
        JSCValue* value =
            webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
        if (!value) {
          nlohmann::json line = {{"probeError", error ? error->message : "probe failed"}};
          g_clear_error(&error);
          write_stdout_line(line.dump());
          return;
        }
        char* json = jsc_value_is_undefined(value) ? nullptr : jsc_value_to_json(value, 0);
        write_stdout_line(std::string("{\"probe\":") + (json ? json : "null") + "}");
        g_free(json);
        g_object_unref(value);
      },
      nullptr);
}

}  // namespace

void maybe_run_probe(WindowHost::Impl& impl) {
  if (impl.probe_started) return;
  if (const char* probe = std::getenv("LUMVANE_WINDOW_PROBE"); probe && *probe) {
    impl.probe_started = true;
    run_probe(impl, probe);
  }
}

}  // namespace lumvane::shell
