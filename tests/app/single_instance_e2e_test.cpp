// A second start of the real program on a data folder in use ends at once
// with a clear text (in a message box under the window host) and leaves the
// first program and its catalogue alone.
#include <gtest/gtest.h>

#include "app/data_folder_lock.h"
#include "shell/window_host.h"
#include "support/child_process.h"
#include "support/stdio_session.h"
#include "support/temp_dir.h"
#include "support/window_program.h"
#include "support/x_keyboard.h"
#include "support/xvfb_display.h"

namespace lumvane {
namespace {

namespace fs = std::filesystem;

std::unique_ptr<testing::ChildProcess> start_second_stdio(const fs::path& root) {
  return std::make_unique<testing::ChildProcess>(
      std::vector<std::string>{LUMVANE_BINARY},
      std::map<std::string, std::optional<std::string>>{
          {"LUMVANE_SHELL", "stdio"}, {"XDG_DATA_HOME", (root / "data").string()}, {"SENTRY_DSN", std::nullopt}},
      root.string());
}

TEST(SingleInstanceE2E, ASecondStartOnTheSameDataFolderExitsWithAClearTextAndTheFirstRunsOn) {
  testing::TempDir dir;
  testing::StdioSession first(dir.path());
  ASSERT_TRUE(first.call("get_debug_logs", nlohmann::json::object()).contains("resolve"));

  auto second = start_second_stdio(dir.path());
  EXPECT_EQ(second->read_line(std::chrono::seconds(30)), std::nullopt) << "the second answered nothing";
  EXPECT_EQ(second->wait(std::chrono::seconds(30)), 1);
  const fs::path data = dir / "data" / "com.lumvane.ai";
  EXPECT_NE(second->stderr_text().find(app::data_folder_in_use_text(data)), std::string::npos)
      << second->stderr_text();

  auto answer = first.call("get_debug_logs", nlohmann::json::object());
  ASSERT_TRUE(answer.contains("resolve"));
  EXPECT_EQ(first.finish(), 0);

  // The lock went with the first program: the next start is served.
  testing::StdioSession third(dir.path());
  EXPECT_TRUE(third.call("get_debug_logs", nlohmann::json::object()).contains("resolve"));
  EXPECT_EQ(third.finish(), 0);
}

TEST(SingleInstanceE2E, TheWindowShowsWhyASecondStartCannotRun) {
  testing::TempDir dir;
  testing::StdioSession first(dir.path());
  ASSERT_TRUE(first.call("get_debug_logs", nlohmann::json::object()).contains("resolve"));

  testing::XvfbDisplay display(dir.path(), 800, 600);
  auto second = testing::start_window_program(dir, display, "return 1;");
  // The box stays until the user closes it; the program then exits.
  EXPECT_TRUE(testing::type_into_window(display.name(), shell::kStartupErrorTitle, "", testing::FinalKey::Escape,
                                        std::chrono::seconds(60)));
  EXPECT_EQ(second->wait(std::chrono::seconds(30)), 1);
  EXPECT_NE(second->stderr_text().find("Lumvane is already running with the data folder"), std::string::npos);
  EXPECT_EQ(second->read_line(std::chrono::seconds(1)), std::nullopt) << "no page was probed";
  EXPECT_EQ(first.finish(), 0);
}

}  // namespace
}  // namespace lumvane
