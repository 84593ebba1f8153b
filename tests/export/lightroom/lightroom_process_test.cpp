/*
 * Checks how Lightroom processes are found, aged, launched, awaited and closed through the rig's
 * process control. parse_proc_stat reads the state and start ticks from a stat line, and
 * process_age_seconds turns them into whole seconds of age. An exited child that was not reaped
 * does not count as running. wait_for_lightroom_catalog looks in the console log past a byte
 * offset for the catalog-opened line and otherwise falls back after 25 seconds. close_lightroom
 * asks Lightroom to quit and forces it only when the request is ignored.
 */
#include "export/lightroom/lightroom_process.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include "export/lightroom/proc_process_control.h"
#include "support/eventually.h"
#include "support/fake_lightroom.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace lumvane::exporting::lightroom {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using std::chrono::seconds;
using testing::write_file;

constexpr const char* kCatalogLine = "Catalog Preferences (CatalogOpened)\n";

TEST(ProcStat, ReadsStateAndStartTimePastAnyCommandName) {
  // Counting the state as field 3, this tail makes field 22 equal 123456, which is read as
  // start_ticks.
  const std::string tail = " 1 1 1 0 -1 4194560 100 0 0 0 5 3 0 0 20 0 1 0 123456 1000 50";
  struct Case {
    const char* name;
    std::string line;
    std::optional<char> state;
    std::uint64_t start;
  };
  const Case cases[] = {
      {"plain", "42 (Lightroom) S" + tail, 'S', 123456},
      {"name with ) ( and spaces", "42 (a) (b c) Z" + tail, 'Z', 123456},
      {"cut short", "42 (Lightroom) S 1 1 1", std::nullopt, 0},
      {"no name", "42 Lightroom S" + tail, std::nullopt, 0},
      {"start not a number", "42 (x) S 1 1 1 0 -1 4194560 100 0 0 0 5 3 0 0 20 0 1 0 -7 1000", std::nullopt, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<ProcStat> stat = parse_proc_stat(c.line);
    ASSERT_EQ(stat.has_value(), c.state.has_value());
    if (!stat) continue;
    EXPECT_EQ(stat->state, *c.state);
    EXPECT_EQ(stat->start_ticks, c.start);
  }
}

TEST(ProcStat, AgeIsWholeSecondsSinceTheStart) {
  // 10,000 start ticks at 100 per second is second 100, so an uptime of 119.99 gives 19 whole
  // seconds. An uptime before the start gives 0.
  EXPECT_EQ(process_age_seconds(10'000, 100.0 + 19.99, 100), 19u);
  EXPECT_EQ(process_age_seconds(10'000, 100.0 + 20.0, 100), 20u);
  EXPECT_EQ(process_age_seconds(10'000, 99.0, 100), 0u);
}

class LightroomProcess : public ::testing::Test {
 protected:
  testing::TempDir tmp;
};

TEST_F(LightroomProcess, ALaunchedLightroomRunsAndItsAgeDecidesAtTwentySeconds) {
  testing::LightroomRig rig(tmp.path());
  EXPECT_FALSE(is_lightroom_running(rig.system));
  EXPECT_FALSE(lightroom_running_for_at_least(rig.system, 0));
  ASSERT_TRUE(launch_lightroom(rig.system, rig.fake.exe()));
  EXPECT_TRUE(is_lightroom_running(rig.system));
  EXPECT_TRUE(lightroom_running_for_at_least(rig.system, 0));
  // Just launched, the process is younger than 20 s.
  EXPECT_FALSE(lightroom_running_for_at_least(rig.system, 20));
  // The stand-in has run a moment: older by 19 s it is still short of 20.
  rig.processes.extra_age_seconds = 19;
  EXPECT_FALSE(lightroom_running_for_at_least(rig.system, 20));
  // At exactly 20 s the check passes, so the bound is inclusive.
  rig.processes.extra_age_seconds = 20;
  EXPECT_TRUE(lightroom_running_for_at_least(rig.system, 20));
  EXPECT_TRUE(testing::eventually([&] { return rig.fake.events() == std::vector<std::string>{"launch 1"}; }));

  // Launching a missing file reports the spawn error with its OS error number.
  Status missing = launch_lightroom(rig.system, tmp / "Lightroom.exe");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.message(), "Couldn't open Lightroom Classic: No such file or directory (os error 2)");
}

TEST_F(LightroomProcess, AnEndedChildThatNobodyReapedDoesNotCount) {
  testing::LightroomRig rig(tmp.path());
  std::string program = rig.fake.exe().string();
  char* argv[] = {program.data(), nullptr};
  pid_t pid = 0;
  // The child is spawned directly rather than through launch_lightroom and is still reported as
  // running.
  ASSERT_EQ(::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ), 0);
  EXPECT_TRUE(is_lightroom_running(rig.system));
  ::kill(pid, SIGKILL);
  // A zombie of this test until waited for: the control never sees it run.
  EXPECT_TRUE(testing::eventually([&] { return !is_lightroom_running(rig.system); }));
  siginfo_t info{};
  // WNOWAIT confirms the child has exited without reaping it, so it is still unreaped when checked
  // again.
  EXPECT_EQ(::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT), 0);
  EXPECT_FALSE(is_lightroom_running(rig.system));
  ::waitpid(pid, nullptr, 0);
}

TEST_F(LightroomProcess, CatalogWaitFailsAtTheLimitWhenLightroomNeverRuns) {
  testing::LightroomRig rig(tmp.path());
  // With nothing launched the wait polls until 45 s on the rig clock, then fails with the generic
  // text, overshooting by under a second.
  Status s = wait_for_lightroom_catalog(rig.system, seconds(45), 0);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.message(), "Couldn't open Lightroom Classic.");
  EXPECT_GE(rig.clock.elapsed(), seconds(45));
  EXPECT_LT(rig.clock.elapsed(), seconds(46));
}

TEST_F(LightroomProcess, CatalogWaitEndsWithTheLineWrittenAfterTheOffset) {
  testing::LightroomRig rig(tmp.path());
  write_file(rig.fake.console_log(), "earlier session\n");
  // "earlier session\n" is 16 bytes, so only text written after byte 16 is searched.
  const std::uint64_t offset = console_log_size(rig.system);
  EXPECT_EQ(offset, 16u);
  ASSERT_TRUE(launch_lightroom(rig.system, rig.fake.exe()));
  ASSERT_TRUE(wait_for_lightroom_catalog(rig.system, seconds(45), offset));
  EXPECT_LT(rig.clock.elapsed(), seconds(25));
}

TEST_F(LightroomProcess, CatalogWaitFallsBackOnTwentyFiveSeconds) {
  struct Case {
    const char* name;
    std::string log;
    bool log_known;
    std::uint64_t offset;
    bool at_once;
  };
  const Case cases[] = {
      {"line before the offset", std::string("old\n") + kCatalogLine, true, 40, false},
      {"truncated log searched whole", kCatalogLine, true, 100'000, true},
      {"offset inside a character", "\xc3\xa9" + std::string(kCatalogLine), true, 1, true},
      {"no log", "", false, 0, false},
      {"log not UTF-8", "\xff" + std::string(kCatalogLine), true, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir root;
    // catalog_line = false stops the launched program from writing the line itself, so only the
    // prepared log can end the wait early.
    testing::LightroomRig rig(root.path(), {.catalog_line = false});
    if (c.log_known) write_file(rig.fake.console_log(), c.log);
    if (!c.log_known) rig.host.console_log_ = std::nullopt;
    ASSERT_TRUE(launch_lightroom(rig.system, rig.fake.exe()));
    ASSERT_TRUE(wait_for_lightroom_catalog(rig.system, seconds(45), c.offset));
    if (c.at_once) {
      EXPECT_EQ(rig.clock.elapsed(), milliseconds(0));
    } else {
      EXPECT_GE(rig.clock.elapsed(), seconds(25));
      EXPECT_LT(rig.clock.elapsed(), seconds(26));
    }
  }
}

TEST_F(LightroomProcess, AGracefulQuitIsNeverForced) {
  testing::LightroomRig rig(tmp.path());
  ASSERT_TRUE(launch_lightroom(rig.system, rig.fake.exe()));
  ASSERT_TRUE(testing::eventually([&] { return !rig.fake.events().empty(); }));
  // A quit honoured at once is logged as "quit" well before the 15 s force point.
  ASSERT_TRUE(close_lightroom(rig.system));
  EXPECT_FALSE(is_lightroom_running(rig.system));
  EXPECT_EQ(rig.fake.events(), (std::vector<std::string>{"launch 1", "quit"}));
  EXPECT_LT(rig.clock.elapsed(), seconds(14));
}

TEST_F(LightroomProcess, OneThatIgnoresTheRequestIsEndedByForce) {
  // ignore_sigterm makes the program ignore the quit request, so no "quit" is logged, and the
  // process is ended by force after 15 s on the rig clock.
  testing::LightroomRig rig(tmp.path(), {.ignore_sigterm = true});
  ASSERT_TRUE(launch_lightroom(rig.system, rig.fake.exe()));
  ASSERT_TRUE(testing::eventually([&] { return !rig.fake.events().empty(); }));
  ASSERT_TRUE(close_lightroom(rig.system));
  EXPECT_FALSE(is_lightroom_running(rig.system));
  EXPECT_EQ(rig.fake.events(), std::vector<std::string>{"launch 1"});
  EXPECT_GE(rig.clock.elapsed(), seconds(15));
  EXPECT_LT(rig.clock.elapsed(), seconds(17));
}

}  // namespace
}  // namespace lumvane::exporting::lightroom
