// The AI agent switch in the real window under Xvfb: Edit > Preferences... >
// AI agent switches the agent server on and shows the note about its helper.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/sign_in_probe.h"
#include "support/temp_dir.h"
#include "support/window_program.h"
#include "support/xvfb_display.h"

namespace lumvane {
namespace {

using nlohmann::json;

// Runs after the sign-in probe. It opens Edit, then Preferences..., then AI agent, and records the
// switch's aria-checked value before and after a click. It then waits for either of two notes and
// asks agent_status over ipc. The returned object comes back as the "probe" value of the program's
// output line.
constexpr const char* kAgentSwitchProbe = R"JS(
const item = (label) => [...document.querySelectorAll('[role="menuitem"]')].find((e) => e.textContent.startsWith(label));
byText("button", "Edit").click();
(await waitFor(() => item("Preferences..."))).click();
(await waitFor(() => byText("button", "AI agent"))).click();
const toggle = await waitFor(() => document.getElementById("pref-agent-enabled"));
const before = toggle.getAttribute("aria-checked");
toggle.click();
const note = await waitFor(() =>
  [...document.querySelectorAll("p")].find((p) => /^(The connection is on|Point Claude)/.test(p.textContent)), 400);
return { before, after: toggle.getAttribute("aria-checked"), note: note && note.textContent,
         status: await ipc.invoke("agent_status", {}) };
)JS";

TEST(AgentPreferencesWindowE2E, TheSwitchTurnsTheAgentServerOnAndShowsItsNote) {
  testing::TempDir dir;
  testing::XvfbDisplay display(dir.path(), 1280, 800);
  // The sign-in probe is prepended, so the switch is clicked in a signed-in window.
  auto app = testing::start_window_program(dir, display, std::string(testing::kSignInProbe) + kAgentSwitchProbe);
  // The program's output line is awaited for up to 90 seconds; stderr is attached to any failure.
  auto line = app->read_line(std::chrono::seconds(90));
  ASSERT_TRUE(line) << app->stderr_text();
  const json answer = json::parse(*line);
  ASSERT_TRUE(answer.contains("probe")) << answer;
  const json& page = answer["probe"];
  // aria-checked is compared as the strings "false" and "true", so the switch must start off.
  EXPECT_EQ(page["before"], "false");
  EXPECT_EQ(page["after"], "true");
  ASSERT_TRUE(page["note"].is_string()) << page << app->stderr_text();
  const std::string note = page["note"];
  // Either note is accepted: which one appears depends on whether the helper is found next to the
  // app.
  EXPECT_TRUE(note.starts_with("Point Claude, Cursor, or Codex at this helper: ") ||
              note == "The connection is on, but the lumvane_mcp helper was not found next to the app. Build or "
                      "install that helper before an external client can connect.")
      << note;
  // The status is read after the click, so the server must be running, with a numeric port.
  EXPECT_EQ(page["status"]["enabled"], true) << page;
  EXPECT_TRUE(page["status"]["port"].is_number_integer()) << page;
}

}  // namespace
}  // namespace lumvane
