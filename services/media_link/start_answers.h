#pragma once

#include <chrono>
#include <deque>

namespace crcp::video {

// What a receiver's answer to a start does, for the video and the audio command
// session alike. An answer carries nothing that tells which start it answers, and the
// receiver may answer late or never, so:
// - while a start waits, the first answer settles it: an accepting one brings the
//   share up (whichever start it answers), any other ends the start at once and is
//   reported, whatever starts were called off before;
// - while none waits, an answer starts nothing. One that may answer a start called off
//   before its answer (the owner's stop, a lock, the owner's time-out) is taken for
//   that start's, and when it accepts while no share is up the receiver is told to stop;
// - a called-off start's answer is looked for only until the start's bound has passed
//   (kAnswerBound after it was sent); a start called off after that, as the owner's
//   time-out calls it off, has no answer due at all.
// The session keeps its status and calls this under its own lock.
class StartAnswers {
 public:
  using Clock = std::chrono::steady_clock;
  // How long a start waits for its answer: the owner's start limit as well.
  static constexpr std::chrono::seconds kAnswerBound{15};

  enum class Act {
    kPlay,          // a start waits and the answer accepts: the share comes up
    kRefuse,        // a start waits and the answer does not accept: the start ends, reported
    kStopReceiver,  // none waits; it may accept a called-off start while no share is up
    kCalledOff,     // none waits; taken for a called-off start's answer, nothing else
    kUnasked,       // none waits and no called-off start's answer is due
  };

  // A start went out at `now`; the session waits for its answer.
  void Sent(Clock::time_point now) { sent_at_ = now; }
  // The waiting start was called off at `now`, before its answer came.
  void CalledOff(Clock::time_point now);
  // What an answer does. `waiting`: a start waits for one; `up`: a share of the session
  // is up (playing or paused).
  Act Answer(bool waiting, bool accepting, bool up, Clock::time_point now);

 private:
  void DropPassed(Clock::time_point now);

  Clock::time_point sent_at_{};
  // The bounds of the called-off starts whose answers may still come, earliest first.
  std::deque<Clock::time_point> due_;
};

}  // namespace crcp::video
