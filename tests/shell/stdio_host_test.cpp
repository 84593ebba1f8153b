// The stdio host in-process, over a pipe that the test reads (or does not).
#include "shell/stdio_host.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <future>
#include <sstream>


namespace lumvane::shell {
namespace {

using nlohmann::json;

struct Pipe {
  int fds[2] = {-1, -1};
  Pipe() {
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  }
  ~Pipe() {
    for (int fd : fds)
      if (fd >= 0) ::close(fd);
  }
  // Reads until every writer has closed.
  std::string read_all() {
    std::string out;
    char buf[65536];
    ssize_t n = 0;
    while ((n = ::read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
    return out;
  }
};

// A reader that stalls must not hold up the program: answers and events
// queue in the host and reach the reader, in order, once it reads again.
TEST(StdioHost, NeitherAnswersNorEventsWaitForAReaderThatStalls) {
  Pipe pipe;
  auto host = std::make_unique<StdioHost>(pipe.fds[1]);
  constexpr int kCalls = 400;
  const std::string big(4096, 'x');  // far beyond what the pipe holds
  auto work = std::async(std::launch::async, [&] {
    std::ostringstream calls;
    for (int id = 0; id < kCalls; ++id)
      calls << R"({"id":)" << id << R"(,"cmd":"echo","payload":{"text":")" << big << "\"}}\n";
    std::istringstream in(calls.str());
    return host->run_event_loop(in, [&](std::string_view, Payload payload, const Responder& r) {
      host->emit("note", json(payload.value["text"]).dump());
      r.resolve(payload.value["text"]);
      return true;
    });
  });
  // Nothing reads the pipe until the calls are all done (a hang guard, not a timing).
  const bool finished = work.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
  auto drained = std::async(std::launch::async, [&] { return pipe.read_all(); });
  EXPECT_TRUE(finished) << "the host blocked on the stalled reader";
  EXPECT_EQ(work.get(), 0);
  host.reset();  // writes everything still queued
  ::close(pipe.fds[1]);
  pipe.fds[1] = -1;
  std::istringstream lines(drained.get());
  std::string line;
  int next_answer = 0;
  int events = 0;
  while (std::getline(lines, line)) {
    json j = json::parse(line);
    if (j.contains("event")) {
      ++events;
      continue;
    }
    EXPECT_EQ(j["id"], next_answer++);
    EXPECT_EQ(j["resolve"], big);
  }
  EXPECT_EQ(next_answer, kCalls);
  EXPECT_EQ(events, kCalls);
}

}  // namespace
}  // namespace lumvane::shell
