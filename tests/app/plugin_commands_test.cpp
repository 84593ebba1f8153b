/*
 * Tests the folder-picker command "plugin:dialog|open" against stub hosts. AnsweringHost records
 * each dialog title and returns the answer a test set; WindowlessHost overrides only emit and
 * open_url, so its folder dialog is whatever the base ShellHost does. A chosen folder resolves as
 * a JSON string and a cancel resolves as null. A file dialog, an empty payload, a multiple-folder
 * dialog or a non-string title is rejected without opening the dialog, and a host without a window
 * rejects with kNoFolderDialogText.
 */
#include "app/plugin_commands.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/command_dispatch.h"
#include "support/command_call.h"

namespace lumvane::app {
namespace {

using nlohmann::json;
using shell::CallAnswer;

// A host without a window, like the stdio host.
class WindowlessHost : public shell::ShellHost {
 public:
  void emit(const std::string&, const std::string&) override {}
  Status open_url(const std::string&) override { return Status::ok(); }
};

// A host whose folder dialog answers what the test set, as a user would.
class AnsweringHost : public WindowlessHost {
 public:
  Result<std::optional<std::string>> choose_folder(const std::string& title) override {
    titles.push_back(title);
    return answer;
  }
  std::optional<std::string> answer;
  std::vector<std::string> titles;
};

class FolderDialogCommand : public ::testing::Test {
 protected:
  CallAnswer call(shell::ShellHost* host, json payload) {
    return testing::call_command("plugin:dialog|open", std::move(payload), nullptr, shell::AppHandle{host, &runtime_});
  }
  shell::TaskRuntime runtime_{1, 1};
};

TEST_F(FolderDialogCommand, AnswersTheChosenFolderOrNullWhenCancelled) {
  AnsweringHost host;
  host.answer = "/home/ana/Shoots/Sharma";
  const json ask = {{"directory", true}, {"multiple", false}, {"title", "Select import folder"}};
  CallAnswer chosen = call(&host, ask);
  EXPECT_EQ(chosen.kind, CallAnswer::Kind::Resolve);
  // Answer texts are JSON, so the path comes back quoted.
  EXPECT_EQ(chosen.text, R"("/home/ana/Shoots/Sharma")");
  host.answer.reset();
  EXPECT_EQ(call(&host, ask).text, "null");
  // Both calls opened the dialog, each with the title taken from the payload.
  EXPECT_EQ(host.titles, (std::vector<std::string>{"Select import folder", "Select import folder"}));
}

TEST_F(FolderDialogCommand, RefusesEveryOtherDialogAndAnswersPlainlyWithoutAWindow) {
  AnsweringHost host;
  const std::vector<json> refused = {
      {{"directory", false}, {"multiple", false}},
      json::object(),
      {{"directory", true}, {"multiple", true}},
      {{"directory", true}, {"title", 7}},
  };
  for (const json& payload : refused) {
    SCOPED_TRACE(payload.dump());
    EXPECT_EQ(call(&host, payload).kind, CallAnswer::Kind::Reject);
  }
  // None of the refused payloads reached the dialog.
  EXPECT_TRUE(host.titles.empty());

  WindowlessHost windowless;
  CallAnswer no_window = call(&windowless, {{"directory", true}});
  EXPECT_EQ(no_window.kind, CallAnswer::Kind::Reject);
  EXPECT_EQ(no_window.text, json(shell::kNoFolderDialogText).dump());
}

}  // namespace
}  // namespace lumvane::app
