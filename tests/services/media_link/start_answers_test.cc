#include "services/media_link/start_answers.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace crcp::video {
namespace {

using Act = StartAnswers::Act;

// One step of a session's dialogue, at a second after the first start.
struct Step {
  enum Kind { kSent, kCalledOff, kAnswer } kind;
  int at;
  // For an answer: whether a start waits, whether it accepts, whether a share is up,
  // and what it must do.
  bool waiting = false;
  bool accepting = false;
  bool up = false;
  Act act = Act::kUnasked;
};

Step Sent(int at) { return {Step::kSent, at}; }
Step Off(int at) { return {Step::kCalledOff, at}; }
Step Answer(int at, bool waiting, bool accepting, bool up, Act act) {
  return {Step::kAnswer, at, waiting, accepting, up, act};
}
constexpr bool kWaits = true, kNoneWaits = false, kAccepts = true, kRefuses = false, kUp = true,
               kNothingUp = false;

struct Case {
  const char* name;
  std::vector<Step> steps;
};

class StartAnswersTest : public ::testing::TestWithParam<Case> {};

TEST_P(StartAnswersTest, EachAnswerDoesWhatTheRulesSay) {
  StartAnswers answers;
  const auto start = StartAnswers::Clock::time_point() + std::chrono::hours(1);
  int index = 0;
  for (const Step& step : GetParam().steps) {
    const auto now = start + std::chrono::seconds(step.at);
    switch (step.kind) {
      case Step::kSent:
        answers.Sent(now);
        break;
      case Step::kCalledOff:
        answers.CalledOff(now);
        break;
      case Step::kAnswer:
        EXPECT_EQ(answers.Answer(step.waiting, step.accepting, step.up, now), step.act)
            << "step " << index;
        break;
    }
    ++index;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, StartAnswersTest,
    ::testing::Values(
        Case{"AWaitingStartTakesTheFirstAnswer",
             {Sent(0), Answer(1, kWaits, kAccepts, kNothingUp, Act::kPlay),
              Answer(2, kNoneWaits, kAccepts, kUp, Act::kUnasked),
              Answer(3, kNoneWaits, kRefuses, kUp, Act::kUnasked)}},
        Case{"AWaitingStartIsRefusedAtOnceWhateverWasCalledOff",
             {Sent(0), Off(1), Sent(2), Answer(3, kWaits, kRefuses, kNothingUp, Act::kRefuse),
              // The other answer still due: it may accept the start just refused.
              Answer(4, kNoneWaits, kAccepts, kNothingUp, Act::kStopReceiver),
              Answer(5, kNoneWaits, kAccepts, kNothingUp, Act::kUnasked)}},
        Case{"ACalledOffStartsAcceptingAnswerStopsTheReceiver",
             {Sent(0), Off(1), Answer(2, kNoneWaits, kAccepts, kNothingUp, Act::kStopReceiver),
              Answer(3, kNoneWaits, kAccepts, kNothingUp, Act::kUnasked)}},
        Case{"ACalledOffStartsRefusalIsDropped",
             {Sent(0), Off(1), Answer(2, kNoneWaits, kRefuses, kNothingUp, Act::kCalledOff),
              Answer(3, kNoneWaits, kRefuses, kNothingUp, Act::kUnasked)}},
        Case{"WhileAShareIsUpACalledOffAnswerChangesNothing",
             {Sent(0), Off(1), Sent(2), Answer(3, kWaits, kAccepts, kNothingUp, Act::kPlay),
              Answer(4, kNoneWaits, kAccepts, kUp, Act::kCalledOff),
              Answer(5, kNoneWaits, kRefuses, kUp, Act::kUnasked)}},
        Case{"ACalledOffStartCountsUntilItsBound",
             {Sent(0), Off(1), Sent(2), Off(3),
              // The first start's bound passed at 15, the second's passes at 17.
              Answer(15, kNoneWaits, kAccepts, kNothingUp, Act::kStopReceiver),
              Answer(16, kNoneWaits, kAccepts, kNothingUp, Act::kUnasked)}},
        Case{"AStartCalledOffAtItsBoundLeavesNoAnswerDue",
             {Sent(0), Off(15), Answer(16, kNoneWaits, kAccepts, kNothingUp, Act::kUnasked),
              // The next starts' refusals (a busy display) are theirs at once.
              Sent(16), Answer(16, kWaits, kRefuses, kNothingUp, Act::kRefuse), Sent(17),
              Answer(17, kWaits, kRefuses, kNothingUp, Act::kRefuse)}},
        Case{"AnAnswerWhileAStartWaitsKeepsTheLatestBound",
             {Sent(0), Off(1), Sent(10), Answer(11, kWaits, kRefuses, kNothingUp, Act::kRefuse),
              // Due until 25, the bound of the start sent at 10, not 15.
              Answer(20, kNoneWaits, kAccepts, kNothingUp, Act::kStopReceiver), Sent(21), Off(22),
              Answer(37, kNoneWaits, kAccepts, kNothingUp, Act::kUnasked)}}),
    [](const ::testing::TestParamInfo<Case>& p) { return p.param.name; });

}  // namespace
}  // namespace crcp::video
