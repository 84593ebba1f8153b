// The headless shell host: one JSON object a line on stdin and stdout.
//   in:  {"id":N,"cmd":"name","payload":{...}} or {"id":N,"cmd":"name","bytes":"<base64>"}
//   out: {"id":N,"resolve":V} {"id":N,"reject":V} {"id":N,"resolveBytes":"<base64>"}
//        {"event":"name","payload":V} {"opener":"url"} {"channel":ID,"message":V}
// Stdout carries only these lines; logs go to stderr.
#pragma once

#include <istream>
#include <string>
#include <thread>

#include "base/channel.h"
#include "base/file_io.h"
#include "shell/shell_host.h"

namespace lumvane::shell {

class SharedPlugins;

class StdioHost : public ShellHost {
 public:
  // Lines go out through the host's own writer thread, so neither an answer
  // nor a log event ever waits for a slow reader of `out_fd`.
  explicit StdioHost(int out_fd = 1);
  // Writes every line still queued, then ends the writer.
  ~StdioHost() override;
  StdioHost(const StdioHost&) = delete;
  StdioHost& operator=(const StdioHost&) = delete;

  void emit(const std::string& event, const std::string& payload_json) override;
  Status open_url(const std::string& url) override;
  void send_to_channel(std::int64_t channel, const std::string& message_json) override;

  // Reads calls until end of input; event-loop commands run on this thread.
  // Every call passes the main window's access check and goes to `handle`;
  // plug-in rows find their services in `plugins` (may be null). A line longer than kMaxCallBytes, nested too
  // deeply or otherwise malformed is refused whenever its id can be read.
  // Returns the exit status (0). Running tasks are the caller's to wait for.
  int run_event_loop(std::istream& in, const CallHandler& handle, SharedPlugins* plugins = nullptr);
  // The same over a descriptor; a restart request ends it as the end of
  // input would (lines read but not yet handled are dropped).
  int run_event_loop(int in_fd, const CallHandler& handle, SharedPlugins* plugins = nullptr);

 protected:
  void end_event_loop() override;

 private:
  void write_line(std::string line);
  Responder responder_for(const std::string& id_text);
  void handle_line(const std::string& line, bool cut, const CallHandler& handle);

  const int out_fd_;
  base::UniqueFd wake_;  // an eventfd that ends the descriptor loop
  base::Sender<std::string> lines_;
  std::jthread writer_;
};

}  // namespace lumvane::shell
