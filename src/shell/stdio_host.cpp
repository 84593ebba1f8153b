#include "shell/stdio_host.h"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <streambuf>

#include <nlohmann/json.hpp>

#include "base/base64.h"
#include "base/debug_log.h"
#include "base/fd_write.h"
#include "shell/permissions.h"

namespace lumvane::shell {

using nlohmann::json;

namespace {

// How much of a line past the size limit is read to find its id.
constexpr std::size_t kCutLineHeadBytes = 4096;

// One line without its '\n', keeping at most `limit` bytes; `cut` tells that
// more were dropped. False at end of input with nothing read.
bool read_bounded_line(std::istream& in, std::string& line, std::size_t limit, bool& cut) {
  line.clear();
  cut = false;
  std::streambuf* buf = in.rdbuf();
  bool any = false;
  for (int c = buf->sbumpc(); c != std::char_traits<char>::eof(); c = buf->sbumpc()) {
    any = true;
    if (c == '\n') return true;
    if (line.size() < limit) line.push_back(static_cast<char>(c));
    else cut = true;
  }
  return any;
}

// The input descriptor for the line reader: at end of input, or once the
// wake descriptor is signalled, it reports the end of input.
class WakeableFdBuffer : public std::streambuf {
 public:
  WakeableFdBuffer(int fd, int wake_fd) : fd_(fd), wake_fd_(wake_fd) {}

 protected:
  int_type underflow() override {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
    for (;;) {
      int n = ::poll(fds, 2, -1);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 || fds[1].revents != 0) return traits_type::eof();
      break;
    }
    ssize_t got = 0;
    do {
      got = ::read(fd_, buffer_, sizeof buffer_);
    } while (got < 0 && errno == EINTR);
    if (got <= 0) return traits_type::eof();
    setg(buffer_, buffer_, buffer_ + got);
    return traits_type::to_int_type(*gptr());
  }

 private:
  const int fd_;
  const int wake_fd_;
  char buffer_[64 * 1024];
};

}  // namespace

StdioHost::StdioHost(int out_fd) : out_fd_(out_fd), wake_(::eventfd(0, EFD_CLOEXEC)) {
  auto [sender, receiver] = base::make_channel<std::string>();
  lines_ = std::move(sender);
  writer_ = std::jthread([fd = out_fd_, rx = std::move(receiver)]() mutable {
    pthread_setname_np(pthread_self(), "stdio-writer");
    // A reader that is gone drops the lines, as a closed window would.
    while (auto line = rx.recv()) (void)base::write_all_to_fd(fd, line->data(), line->size());
  });
}

StdioHost::~StdioHost() {
  lines_.close();
  if (writer_.joinable()) writer_.join();
}

void StdioHost::write_line(std::string line) {
  line.push_back('\n');
  (void)lines_.send(std::move(line));
}

void StdioHost::emit(const std::string& event, const std::string& payload_json) {
  write_line("{\"event\":" + json(event).dump() + ",\"payload\":" + payload_json + "}");
}

Status StdioHost::open_url(const std::string& url) {
  write_line("{\"opener\":" + json(url).dump(-1, ' ', false, json::error_handler_t::replace) + "}");
  return Status::ok();
}

void StdioHost::send_to_channel(std::int64_t channel, const std::string& message_json) {
  write_line("{\"channel\":" + std::to_string(channel) + ",\"message\":" + message_json + "}");
}

void StdioHost::end_event_loop() {
  const std::uint64_t one = 1;
  if (wake_.get() >= 0) (void)!::write(wake_.get(), &one, sizeof one);
}

int StdioHost::run_event_loop(int in_fd, const CallHandler& handle, SharedPlugins* plugins) {
  WakeableFdBuffer buffer(in_fd, wake_.get());
  std::istream in(&buffer);
  return run_event_loop(in, handle, plugins);
}

Responder StdioHost::responder_for(const std::string& id) {
  return Responder([this, id](CallAnswer a) {
    switch (a.kind) {
      case CallAnswer::Kind::Resolve: write_line("{\"id\":" + id + ",\"resolve\":" + a.text + "}"); break;
      case CallAnswer::Kind::Reject: write_line("{\"id\":" + id + ",\"reject\":" + a.text + "}"); break;
      case CallAnswer::Kind::ResolveBytes:
        write_line("{\"id\":" + id + ",\"resolveBytes\":\"" + base::base64_encode(a.text) + "\"}");
        break;
    }
  });
}

void StdioHost::handle_line(const std::string& line, bool cut, const CallHandler& handle) {
  // The id as read so far, so a line that fails later can still be answered.
  std::optional<std::string> early_id;
  auto note_id = [&](const std::string& key, const json& value) {
    if (key == "id" && value.is_number_integer() && !early_id) early_id = value.dump();
  };
  auto refuse = [&](const std::string& text) {
    if (early_id) responder_for(*early_id).reject_text(text);
    else base::push_debug_log("[shell] ignored malformed call line");
  };

  Payload payload;
  json call;
  try {
    // Of a line past the limit only the head is read, for its id.
    const std::string_view text = cut ? std::string_view(line).substr(0, kCutLineHeadBytes) : line;
    call = base::parse_json_noting_duplicates(text, payload.duplicate_keys, note_id);
  } catch (const base::JsonTooDeepError& e) {
    return refuse(cut ? call_too_large_text() : e.what());
  } catch (const json::exception&) {
    return refuse(cut ? call_too_large_text() : "call line is not valid JSON");
  }
  if (cut) return refuse(call_too_large_text());
  if (!call.is_object() || !call.contains("id") || !call["id"].is_number_integer()) {
    base::push_debug_log("[shell] ignored malformed call line");
    return;
  }
  Responder responder = responder_for(call["id"].dump());
  auto cmd = call.find("cmd");
  if (cmd == call.end() || !cmd->is_string()) {
    responder.reject_text("malformed call line: `cmd` must be a string");
    return;
  }
  std::string name = cmd->get<std::string>();
  if (auto b = call.find("bytes"); b != call.end()) {
    auto raw = b->is_string() ? base::base64_decode(b->get<std::string>()) : std::nullopt;
    if (!raw) {
      responder.reject_text("bytes payload is not valid base64");
      return;
    }
    payload.is_bytes = true;
    payload.bytes = std::move(*raw);
    payload.duplicate_keys.clear();
  } else if (auto p = call.find("payload"); p != call.end()) {
    payload.value = std::move(*p);
    payload.value_path = {"payload"};
  } else {
    payload.duplicate_keys.clear();
  }
  // The caller stands for the page of the window "main".
  AccessDecision access = check_access(name, {"main", true});
  if (access.kind == AccessDecision::Kind::Refused) {
    responder.reject_text(access.refusal);
  } else if (!handle(name, std::move(payload), responder)) {
    responder.reject_text(not_found_text(name, access));
  }
}

int StdioHost::run_event_loop(std::istream& in, const CallHandler& handle, SharedPlugins* plugins) {
  serve_plugins(plugins);
  std::string line;
  bool cut = false;
  while (read_bounded_line(in, line, kMaxCallBytes, cut)) {
    if (!cut && line.find_first_not_of(" \t\r") == std::string::npos) continue;
    try {
      handle_line(line, cut, handle);
    } catch (const std::exception& e) {
      // A fault of ours: the call still gets its answer (the responder's
      // last copy is gone by now), and the loop goes on.
      base::push_debug_log(std::string("[shell] call failed: ") + e.what());
    }
  }
  serve_plugins(nullptr);
  return 0;
}

}  // namespace lumvane::shell
