// Answering a front-end call exactly once.
#include "shell/shell_host.h"

#include <gtest/gtest.h>

#include <thread>

namespace lumvane::shell {
namespace {

using nlohmann::json;

struct Answers {
  std::vector<CallAnswer> got;
  Responder responder() {
    return Responder([this](CallAnswer a) { got.push_back(std::move(a)); });
  }
};

TEST(Responder, AnswersOnceAndIgnoresLaterAnswers) {
  Answers answers;
  {
    Responder r = answers.responder();
    Responder copy = r;
    r.resolve(json(1));
    copy.reject_text("late");
    EXPECT_TRUE(copy.answered());
  }
  ASSERT_EQ(answers.got.size(), 1u);
  EXPECT_EQ(answers.got[0].kind, CallAnswer::Kind::Resolve);
  EXPECT_EQ(answers.got[0].text, "1");
}

// A body that forgets its responder (or a task dropped on the way) must not
// leave the page waiting for ever.
TEST(Responder, RejectsTheCallWhenItsLastCopyGoesUnanswered) {
  Answers answers;
  {
    Responder r = answers.responder();
    std::jthread([copy = r] { (void)copy; }).join();
    EXPECT_TRUE(answers.got.empty()) << "a copy is still alive";
  }
  ASSERT_EQ(answers.got.size(), 1u);
  EXPECT_EQ(answers.got[0].kind, CallAnswer::Kind::Reject);
  EXPECT_EQ(answers.got[0].text, json(kUnansweredCallText).dump());
  EXPECT_EQ(json::parse(answers.got[0].text), "the call ended without an answer");
}

}  // namespace
}  // namespace lumvane::shell
