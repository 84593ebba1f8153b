/*
 * Builds a crash envelope ahead of time, with the time, signal name and signal number left as
 * single marker bytes, and installs a fatal-signal handler that fills those in and writes the
 * result into a spool folder. native_crash_envelope_template makes the text.
 * install_native_crash_capture copies it into static buffers, opens the folder and sets the
 * handlers to run on an alternate stack. The handler reads only those globals and writes under a
 * temporary name before renaming. It then restores the default action and re-raises, so the
 * process still dies by the signal.
 */
#include "base/native_crash.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <iterator>

#include <nlohmann/json.hpp>

#include "base/fd_write.h"

namespace lumvane::base {

namespace {

using ojson = nlohmann::ordered_json;

// Placeholders in the built envelope become single marker bytes; the handler
// replaces each marker with the crash's own value.
constexpr char kTimeMarker = '\x01';
// Any raw byte with one of these values in the template is treated as a marker by record_crash.
constexpr char kSignalNameMarker = '\x02';
constexpr char kSignalNumberMarker = '\x03';
// The number placeholder includes its quotes, so the JSON string "@@lv-signal-number@@" becomes a
// bare number: for signal 6, "number":"@@lv-signal-number@@" ends up as "number":6.
constexpr std::pair<const char*, char> kPlaceholders[] = {
    {"@@lv-crash-time@@", kTimeMarker},
    {"@@lv-signal-name@@", kSignalNameMarker},
    {"\"@@lv-signal-number@@\"", kSignalNumberMarker},
};

constexpr std::size_t kEnvelopeCapacity = 16 * 1024;
constexpr std::size_t kAltStackBytes = 64 * 1024;

// Written only while no handler is installed; read by the handler.
char g_envelope[kEnvelopeCapacity];
std::size_t g_envelope_len = 0;
int g_spool_fd = -1;
// Twice the envelope size, because each marker byte expands to the whole time text or signal name.
char g_output[kEnvelopeCapacity * 2];
alignas(16) char g_alt_stack[kAltStackBytes];
// The first signal to arrive records the crash. A later one, from another thread or raised while
// recording, goes straight to the default action.
std::atomic<bool> g_handling{false};
bool g_installed = false;
// Indexed like kFatalSignals; holds the actions that uninstall puts back.
struct sigaction g_previous[std::size(kFatalSignals)];

const char* signal_name(int sig) {
  switch (sig) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGILL: return "SIGILL";
    case SIGFPE: return "SIGFPE";
    case SIGABRT: return "SIGABRT";
    case SIGTRAP: return "SIGTRAP";
    case SIGSYS: return "SIGSYS";
    default: return "SIGNAL";
  }
}

// Appends text to buf at *len, never past cap.
void put_text(char* buf, std::size_t cap, std::size_t* len, const char* text) {
  while (*text && *len < cap) buf[(*len)++] = *text++;
}

// Negative values are clamped to 0. Digits are gathered least significant first, then copied out
// in reverse: 407 gives '7','0','4', written as "407".
void put_number(char* buf, std::size_t cap, std::size_t* len, long long value) {
  char digits[24];
  int n = 0;
  if (value < 0) value = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value > 0 && n < 24);
  while (n > 0 && *len < cap) buf[(*len)++] = digits[--n];
}

// Uses only static buffers and stack arrays, with no allocation, because it runs inside the signal
// handler.
void record_crash(int sig) {
  if (g_spool_fd < 0) return;
  struct timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  char time_text[kUtcTimeChars + 1] = {};
  format_utc_time(now.tv_sec, -1, time_text);

  std::size_t len = 0;
  for (std::size_t i = 0; i < g_envelope_len; ++i) {
    char c = g_envelope[i];
    // Output that passes g_output's size is cut off silently rather than failing.
    if (c == kTimeMarker) put_text(g_output, sizeof g_output, &len, time_text);
    else if (c == kSignalNameMarker) put_text(g_output, sizeof g_output, &len, signal_name(sig));
    else if (c == kSignalNumberMarker) put_number(g_output, sizeof g_output, &len, sig);
    else if (len < sizeof g_output) g_output[len++] = c;
  }

  // Writing stops one short of each array's size, so the zero-filled last byte ends the name.
  char tmp_name[64] = {};
  char final_name[96] = {};
  std::size_t n = 0;
  put_text(tmp_name, sizeof tmp_name - 1, &n, "native-");
  put_number(tmp_name, sizeof tmp_name - 1, &n, getpid());
  put_text(tmp_name, sizeof tmp_name - 1, &n, ".tmp");
  n = 0;
  // Milliseconds since the epoch: tv_sec 1000 and tv_nsec 250000000 give 1000250.
  put_number(final_name, sizeof final_name - 1, &n,
             static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000);
  put_text(final_name, sizeof final_name - 1, &n, "-native-");
  put_number(final_name, sizeof final_name - 1, &n, getpid());
  put_text(final_name, sizeof final_name - 1, &n, ".envelope");

  // O_TRUNC overwrites a temporary file left behind by an earlier crash with the same pid.
  int fd = ::openat(g_spool_fd, tmp_name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return;
  (void)write_all_to_fd(fd, g_output, len);
  ::close(fd);
  // Rename last: the sender must never pick up half an envelope.
  ::renameat(g_spool_fd, tmp_name, g_spool_fd, final_name);
}

void on_fatal_signal(int sig, siginfo_t*, void*) {
  // The calls below may change errno; it is restored in case the handler returns.
  int saved_errno = errno;
  if (!g_handling.exchange(true)) record_crash(sig);
  // Default action, then re-raise: the signal is blocked while we run, so it
  // lands on return (a faulting instruction would also fault again).
  struct sigaction dfl{};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(sig, &dfl, nullptr);
  raise(sig);
  errno = saved_errno;
}

// The search resumes after the inserted text, so a replacement that contains `from` is not scanned
// again.
std::string replace_all(std::string text, const std::string& from, const std::string& to) {
  for (auto pos = text.find(from); pos != std::string::npos; pos = text.find(from, pos + to.size()))
    text.replace(pos, from.size(), to);
  return text;
}

}  // namespace

std::string native_crash_envelope_template(const CrashEventContext& context,
                                           const std::optional<CrashSessionUpdate>& session) {
  ojson event = make_exception_event(context, CrashLevel::Fatal, kPlaceholders[1].first,
                                     std::string("Fatal signal ") + kPlaceholders[1].first, {});
  event["timestamp"] = kPlaceholders[0].first;
  event["exception"]["values"][0]["mechanism"] = {
      {"type", "signalhandler"},
      {"handled", false},
      {"meta", {{"signal", {{"number", "@@lv-signal-number@@"}, {"name", kPlaceholders[1].first}}}}}};

  std::vector<CrashEnvelopeItem> items{{"event", &event}};
  ojson update;
  if (session) {
    CrashSessionUpdate crashed = *session;
    crashed.init = false;
    crashed.status = "crashed";
    crashed.timestamp = kPlaceholders[0].first;
    crashed.duration_s = -1;
    update = make_session_update(context, crashed);
    items.push_back({"session", &update});
  }
  // The event id is read here once, so every crash recorded from this template carries the same
  // id.
  std::string text = make_crash_envelope(event["event_id"].get<std::string>(), items);
  for (const auto& [placeholder, marker] : kPlaceholders) text = replace_all(text, placeholder, std::string(1, marker));
  return text;
}

Status install_native_crash_capture(const std::filesystem::path& spool_dir, const std::string& envelope) {
  // The envelope must fit in g_envelope.
  if (envelope.size() > kEnvelopeCapacity) return Error{"crash envelope too large"};
  int fd = ::open(spool_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Error{std::string("crash spool: ") + std::strerror(errno)};

  // Uninstalling first restores the earlier actions, so the sigaction calls below save those
  // original actions again, not this file's handler. It also closes any previous folder.
  uninstall_native_crash_capture();
  std::memcpy(g_envelope, envelope.data(), envelope.size());
  g_envelope_len = envelope.size();
  g_spool_fd = fd;
  // Re-arms recording after an earlier install.
  g_handling.store(false);

  stack_t alt{};
  alt.ss_sp = g_alt_stack;
  alt.ss_size = sizeof g_alt_stack;
  // Sets the alternate stack for the calling thread only; handlers on other threads use their own
  // stacks.
  sigaltstack(&alt, nullptr);

  struct sigaction action{};
  action.sa_sigaction = &on_fatal_signal;
  // Without SA_NODEFER, the signal being handled stays blocked while the handler runs.
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  for (std::size_t i = 0; i < std::size(kFatalSignals); ++i)
    sigaction(kFatalSignals[i], &action, &g_previous[i]);
  g_installed = true;
  return Status::ok();
}

void uninstall_native_crash_capture() {
  // Skipped when not installed, so g_previous is never applied before it has been filled.
  if (g_installed) {
    for (std::size_t i = 0; i < std::size(kFatalSignals); ++i)
      sigaction(kFatalSignals[i], &g_previous[i], nullptr);
    g_installed = false;
  }
  if (g_spool_fd >= 0) ::close(g_spool_fd);
  g_spool_fd = -1;
}

}  // namespace lumvane::base
