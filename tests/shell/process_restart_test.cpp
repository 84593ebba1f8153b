// The restart: what it runs (the layout's `current`, which an update has
// switched), under the arguments and environment the program started with;
// and the stdio host ending its loop for it while its input is still open.
#include "shell/process_restart.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <future>

#include "shell/install_layout.h"
#include "shell/stdio_host.h"
#include "support/temp_dir.h"
#include "support/update_fixtures.h"

namespace lumvane::shell {
namespace {

namespace fs = std::filesystem;

// Runs exec_program in a child with stdout on a pipe; returns what the child wrote.
std::string output_of_exec(const fs::path& program, const LaunchRecord& launch) {
  // The child writes to this pipe, so the parent can read whatever the started program prints.
  int out[2];
  if (::pipe(out) != 0) return "pipe failed";
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(out[1], STDOUT_FILENO);
    ::close(out[0]);
    ::close(out[1]);
    // exec_program returns only when it fails; the child then prints the error and _exit skips the
    // test framework's exit handlers in the fork.
    const Error failed = exec_program(program, launch);
    (void)!::write(STDOUT_FILENO, failed.message.data(), failed.message.size());
    ::_exit(1);
  }
  ::close(out[1]);
  std::string text;
  char buffer[512];
  // The parent closed its write end, so read reaches end-of-file once the child side closes
  // stdout.
  for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
  ::close(out[0]);
  ::waitpid(child, nullptr, 0);
  return text;
}

TEST(ProcessRestart, RunsTheSwitchedCurrentWithTheSameArgumentsAndEnvironment) {
  testing::TempDir dir;
  // Two versions are installed with current pointing at 0.2.5; the call gives back the versions
  // folder.
  const fs::path versions = testing::make_install_layout(dir / "prefix", {"0.2.5", "0.2.6"}, "0.2.5");
  // The running program is the old version; an update then switched `current`.
  fs::remove(versions / "current");
  fs::create_directory_symlink("0.2.6", versions / "current");

  // Asked from inside the old 0.2.5 folder, it still chooses current, which now leads to 0.2.6.
  auto program = restart_program_for(versions / "0.2.5" / "lumvaneai");
  ASSERT_TRUE(program) << program.message();
  EXPECT_EQ(*program, versions / "current" / "lumvaneai");

  char arg0[] = "lumvaneai", arg1[] = "--flag", arg2[] = "two words";
  char* argv[] = {arg0, arg1, arg2, nullptr};
  char env0[] = "LUMVANE_RESTART_PROBE=as started", env1[] = "PATH=/usr/bin:/bin";
  char* envp[] = {env0, env1, nullptr};
  const LaunchRecord launch = record_launch(3, argv, envp);
  // The expected line shows 0.2.6 ran with argv after its name and the recorded environment, not
  // the test's own.
  EXPECT_EQ(output_of_exec(*program, launch),
            R"({"ran":"0.2.6","args":"--flag two words","probe":"as started"})"
            "\n");
}

TEST(ProcessRestart, OutsideALayoutRunsTheProgramItselfAndRefusesWhatCannotRun) {
  testing::TempDir dir;
  testing::write_file(dir / "lumvaneai", testing::stand_in_program("dev"));
  fs::permissions(dir / "lumvaneai", fs::perms(0755));
  // Outside a layout the program restarts as itself.
  auto program = restart_program_for(dir / "lumvaneai");
  ASSERT_TRUE(program) << program.message();
  EXPECT_EQ(*program, dir / "lumvaneai");

  fs::permissions(dir / "lumvaneai", fs::perms(0644));
  // Without the execute bit, or with no file, the error carries the system message and errno.
  EXPECT_EQ(restart_program_for(dir / "lumvaneai").message(),
            "cannot restart with " + (dir / "lumvaneai").string() + ": Permission denied (os error 13)");
  EXPECT_EQ(restart_program_for(dir / "gone").message(),
            "cannot restart with " + (dir / "gone").string() + ": No such file or directory (os error 2)");
}

TEST(ProcessRestart, EndsTheStdioLoopWhileItsInputIsStillOpen) {
  int in[2];
  // The write end is kept open throughout, so the loop cannot end by reaching end-of-file.
  ASSERT_EQ(::pipe2(in, O_CLOEXEC), 0);
  const int null_out = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  {
    StdioHost host(null_out);
    // The loop runs on another thread and answers every request with null.
    auto loop = std::async(std::launch::async, [&] {
      return host.run_event_loop(in[0], [](std::string_view, Payload, const Responder& r) {
        r.resolve(nlohmann::json(nullptr));
        return true;
      });
    });
    host.request_restart("/opt/first");
    // The second request does not replace the first.
    host.request_restart("/opt/second");
    // The wait is bounded, so a loop that keeps reading fails the test instead of hanging it.
    ASSERT_EQ(loop.wait_for(std::chrono::seconds(30)), std::future_status::ready) << "the loop kept reading";
    EXPECT_EQ(loop.get(), 0);
    EXPECT_EQ(host.restart_program(), fs::path("/opt/first")) << "the first request wins";
  }
  ::close(in[0]);
  ::close(in[1]);
  ::close(null_out);
}

}  // namespace
}  // namespace lumvane::shell
