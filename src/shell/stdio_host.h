// The headless shell host: one JSON object a line on stdin and stdout.
//   in:  {"id":N,"cmd":"name","payload":{...}} or {"id":N,"cmd":"name","bytes":"<base64>"}
//   out: {"id":N,"resolve":V} {"id":N,"reject":V} {"id":N,"resolveBytes":"<base64>"}
//        {"event":"name","payload":V} {"opener":"url"}
// Stdout carries only these lines; logs go to stderr.
#pragma once

#include <functional>
#include <istream>
#include <mutex>
#include <string>
#include <string_view>

#include "shell/shell_host.h"
#include "shell/shell_host.h"

namespace lumvane::shell {

class SharedPlugins;

class StdioHost : public ShellHost {
 public:
  explicit StdioHost(int out_fd = 1) : out_fd_(out_fd) {}

  void emit(const std::string& event, const std::string& payload_json) override;
  Status open_url(const std::string& url) override;

  // Reads calls until end of input; event-loop commands run on this thread.
  // Plug-in calls ("plugin:...") pass the main window's access check and go
  // to `plugins` (may be null). Returns the exit status (0). Running tasks
  // are the caller's to wait for.
  int run_event_loop(std::istream& in, const CallHandler& handle, SharedPlugins* plugins = nullptr);

 private:
  void write_line(const std::string& line);
  void handle_line(const std::string& line, const CallHandler& handle, SharedPlugins* plugins);

  int out_fd_;
  std::mutex out_mu_;
};

}  // namespace lumvane::shell
