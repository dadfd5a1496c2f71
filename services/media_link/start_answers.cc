#include "services/media_link/start_answers.h"

namespace crcp::video {

void StartAnswers::CalledOff(Clock::time_point now) {
  DropPassed(now);
  const Clock::time_point bound = sent_at_ + kAnswerBound;
  if (now < bound) due_.push_back(bound);
}

StartAnswers::Act StartAnswers::Answer(bool waiting, bool accepting, bool up,
                                       Clock::time_point now) {
  DropPassed(now);
  if (waiting) {
    // One answer came for the waiting start and the called-off ones together; as many
    // are still due as were called off, and one of them may be the waiting start's,
    // whose bound is the latest.
    if (!due_.empty()) {
      due_.pop_front();
      due_.push_back(sent_at_ + kAnswerBound);
    }
    return accepting ? Act::kPlay : Act::kRefuse;
  }
  if (due_.empty()) return Act::kUnasked;
  due_.pop_front();
  return accepting && !up ? Act::kStopReceiver : Act::kCalledOff;
}

void StartAnswers::DropPassed(Clock::time_point now) {
  while (!due_.empty() && due_.front() <= now) due_.pop_front();
}

}  // namespace crcp::video
