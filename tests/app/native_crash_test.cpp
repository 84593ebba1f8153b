/*
 * Checks that a native crash is written to the spool and sent at the next start. For each case a
 * forked child turns off core dumps, installs the capture with an envelope template built
 * beforehand, and dies through one of three crash functions. The parent checks the signal and the
 * single spool file, then builds a CrashClient on the same spool pointed at a local envelope stub.
 * The stub must receive one envelope holding a fatal event and a crashed session update that share
 * one timestamp, and after a flush the spool must be empty.
 */
#include "base/native_crash.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include <nlohmann/json.hpp>

#include "base/crash_client.h"
#include "app/crash_setup.h"
#include "support/envelope_stub.h"
#include "support/temp_dir.h"

namespace lumvane::app {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Forks a child that installs the capture and dies through `crash`; returns
// the signal that ended it, or -1.
int crash_in_child(const fs::path& spool, const std::string& envelope, void (*crash)()) {
  // Forking lets the crash kill only the child, not the test process.
  pid_t pid = fork();
  if (pid == 0) {
    // A zero core limit keeps the crashes from leaving core files behind.
    rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    // Exit codes 3 (install failed) and 4 (the crash returned) are not signals, so the parent
    // returns -1 and the case fails.
    if (!base::install_native_crash_capture(spool, envelope)) _exit(3);
    crash();
    _exit(4);
  }
  int status = 0;
  // -1 is also returned when fork or waitpid fails.
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
  return WIFSIGNALED(status) ? WTERMSIG(status) : -1;
}

void write_through_null() {
  volatile int* volatile target = nullptr;
  *target = 1;
}

void call_abort() { std::abort(); }

// A depth of 2^30 with 512-byte frames is far beyond any thread stack, so the recursion ends in
// SIGSEGV before the limit is ever reached.
volatile int g_depth_limit = 1 << 30;

int recurse(int depth) {
  volatile char frame[512];
  frame[0] = static_cast<char>(depth);
  if (depth >= g_depth_limit) return frame[0];
  // frame[0] is used after the call returns, so each frame stays in use while deeper ones are
  // pushed.
  return recurse(depth + 1) + frame[0];
}
// Overflowing the stack: the handler runs only thanks to its own stack.
void overflow_stack() { (void)recurse(0); }

TEST(NativeCrash, CrashOfAChildIsRecordedAndSentAtTheNextStart) {
  struct Case {
    const char* name;
    void (*crash)();
    int signal;
  };
  // Two cases end in SIGSEGV; the name is the text the event's exception type and value must
  // carry.
  const Case cases[] = {{"SIGSEGV", &write_through_null, SIGSEGV}, {"SIGABRT", &call_abort, SIGABRT},
                          {"SIGSEGV", &overflow_stack, SIGSEGV}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    fs::create_directories(dir / "spool");
    base::CrashEventContext context{kCrashRelease, kCrashEnvironment};
    base::CrashSessionUpdate session{"4b1e0c7a-8f0d-4c2e-9a51-0d9f2b6c1e77", "2024-05-01T10:00:00.000Z",
                               "2024-05-01T10:00:00.000Z", "ok", true, 0, -1};
    std::string envelope = base::native_crash_envelope_template(context, session);

    ASSERT_EQ(crash_in_child(dir / "spool", envelope, c.crash), c.signal);
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(dir / "spool")) files.push_back(e.path());
    ASSERT_EQ(files.size(), 1u);
    // One file per crash, with "-native-" in its name.
    EXPECT_NE(files[0].filename().string().find("-native-"), std::string::npos);

    testing::EnvelopeStub stub;
    base::CrashClientOptions options;
    options.dsn = base::parse_crash_dsn(stub.dsn()).value();
    options.context = context;
    options.spool_dir = dir / "spool";
    // Session tracking is off for the new client; the test expects exactly one envelope, the
    // spooled one.
    options.track_session = false;
    base::CrashClient next_start(std::move(options));
    auto envelopes = stub.wait_for(1);
    ASSERT_EQ(envelopes.size(), 1u);
    ASSERT_EQ(envelopes[0].items.size(), 2u);

    const json& event = envelopes[0].items[0].payload;
    EXPECT_EQ(envelopes[0].items[0].type, "event");
    EXPECT_EQ(event["level"], "fatal");
    EXPECT_EQ(event["release"], "lumvaneai@0.2.5");
    EXPECT_EQ(event["environment"], "production");
    // The envelope header carries the same event_id as the event inside it.
    EXPECT_EQ(envelopes[0].header["event_id"], event["event_id"]);
    const json& exception = event["exception"]["values"][0];
    EXPECT_EQ(exception["type"], c.name);
    EXPECT_EQ(exception["value"], std::string("Fatal signal ") + c.name);
    EXPECT_EQ(exception["mechanism"]["handled"], false);
    EXPECT_EQ(exception["mechanism"]["meta"]["signal"]["number"], c.signal);
    std::string timestamp = event["timestamp"];
    EXPECT_EQ(timestamp.size(), 20u);
    EXPECT_GE(timestamp, "2024-");

    const json& update = envelopes[0].items[1].payload;
    EXPECT_EQ(envelopes[0].items[1].type, "session");
    // The session update keeps the template's session id, turns to crashed with init false, and
    // shares the event's timestamp.
    EXPECT_EQ(update["sid"], session.session_id);
    EXPECT_EQ(update["status"], "crashed");
    EXPECT_EQ(update["init"], false);
    EXPECT_EQ(update["timestamp"], timestamp);

    // After a flush within 10 s the spooled file must be gone.
    ASSERT_TRUE(next_start.flush(std::chrono::seconds(10)));
    EXPECT_TRUE(fs::is_empty(dir / "spool"));
  }
}

}  // namespace
}  // namespace lumvane::app
