// Runs the real lumvaneai (or another program) with pipes, for end-to-end tests.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace lumvane::testing {

class ChildProcess {
 public:
  // Starts `argv[0]` with the current environment plus `env` (a value of
  // nullopt removes the variable), in `cwd` when not empty.
  ChildProcess(const std::vector<std::string>& argv,
               const std::map<std::string, std::optional<std::string>>& env,
               const std::string& cwd = "");
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  void write_line(const std::string& line);
  void close_stdin();
  // The deadlines only end a test that has already failed; they are long
  // because the program prepares and warms up its real models at start,
  // which a busy machine slows down a lot.
  // The next stdout line, or nullopt at end of output or after the deadline.
  std::optional<std::string> read_line(std::chrono::milliseconds timeout = std::chrono::seconds(60));
  // Waits for exit; returns the exit status, or -1 on a signal or time-out.
  int wait(std::chrono::milliseconds timeout = std::chrono::seconds(60));
  // Everything the child wrote to stderr so far (read after wait()).
  std::string stderr_text();
  int pid() const { return pid_; }

 private:
  int pid_ = -1;
  int in_fd_ = -1, out_fd_ = -1, err_fd_ = -1;
  std::string out_buf_, err_buf_;
  bool exited_ = false;
  int status_ = -1;
};

}  // namespace lumvane::testing
