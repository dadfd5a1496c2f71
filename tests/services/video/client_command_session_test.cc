/*
 * Tests ClientCommandSession against a LoopbackPeer that plays the receiver: the test writes the
 * receiver's packets into the session and reads back what the session sends. FakeSender and
 * RecordingListener record, under a mutex, the sender calls and listener events the session makes,
 * since packets are handled off the test thread; RecordingListener can also wait until a number of
 * events has arrived. CommandSessionTest::Build connects a fresh session to a fresh peer. Reach
 * drives the session to playing or paused. Sync sends a resolution change as a probe, and its
 * answer shows that every earlier packet was handled. Table-driven suites cover the receiver's
 * commands in each state, the answer to start, and the orders in which starts, stops and answers
 * can arrive.
 */
#include "services/video/client_command_session.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/services/media_link/loopback_peer.h"

namespace crcp::video {
namespace {

using testing::LoopbackPeer;
using Strings = std::vector<std::string>;
// This is the upper bound for any wait on the session's thread; on a timeout the wait returns
// false and the test fails instead of hanging.
constexpr auto kWait = std::chrono::seconds(5);

// Records what the command session asks of the video sender.
class FakeSender : public IVideoSender {
 public:
  void ChangeResolution(uint16_t width, uint16_t height) override {
    Record("resolution " + std::to_string(width) + "x" + std::to_string(height));
  }
  void StartSender() override { Record("start"); }
  void StopSender() override { Record("stop"); }
  void Pause() override { Record("pause"); }
  void RequestKeyFrame() override { Record("keyframe"); }
  // The session installs its callback here. ReplacedSenderLosesItsCallback and the destruction
  // test check that the session resets it to empty through this same call.
  void SetTcpInfoCallback(TcpInfoCallback callback) override {
    std::lock_guard<std::mutex> lock(mutex_);
    callback_ = std::move(callback);
  }

  // Returns a copy, so the test can inspect it while the session keeps recording.
  Strings calls() {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.clear();
  }
  TcpInfoCallback callback() {
    std::lock_guard<std::mutex> lock(mutex_);
    return callback_;
  }

 private:
  void Record(std::string call) {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back(std::move(call));
  }
  std::mutex mutex_;
  Strings calls_;
  TcpInfoCallback callback_;
};

class RecordingListener : public MirrorSenderSession::Listener {
 public:
  void OnError(int code) override { Record("error " + std::to_string(code)); }
  void OnPlay() override { Record("play"); }
  void OnPause() override { Record("pause"); }
  void OnTeardown() override { Record("teardown"); }

  // Waits for at least n events, not exactly n, so callers compare the whole list afterwards to
  // catch extra events.
  bool WaitEvents(size_t n) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, kWait, [&] { return events_.size() >= n; });
  }
  Strings events() {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.clear();
  }

 private:
  void Record(std::string event) {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back(std::move(event));
    // Notifies under the lock, so a pending WaitEvents re-checks the count after each event.
    changed_.notify_all();
  }
  std::mutex mutex_;
  std::condition_variable changed_;
  Strings events_;
};

// These are only the states Reach can drive the session into; the start-sent state is reached by
// calling SetupMirrorStart alone.
enum class State { kStopped, kPlaying, kPaused };

class CommandSessionTest : public ::testing::Test {
 protected:
  void SetUp() override { Build({}); }

  void Build(ClientCommandSession::StartCheck check, bool with_sender = true) {
    // The old session is destroyed first, while the peer it is connected to still exists.
    // Destroying it stops the sender, so a test that rebuilds may have to clear that call, as the
    // lock test does.
    session_.reset();
    peer_ = std::make_unique<LoopbackPeer>();
    session_ = std::make_unique<ClientCommandSession>(std::move(check));
    session_->SetListener(listener_);
    // The id set here is what the start check receives; ReceiverStartRefusedByTheStartCheck sees
    // "session-1".
    session_->SetSessionId("session-1");
    if (with_sender) session_->SetVideoSender(sender_);
    ASSERT_EQ(session_->Connect("127.0.0.1", peer_->port()), 0);
    // Connect returns 0 on success, and the peer must accept the link before any packet is
    // exchanged.
    ASSERT_TRUE(peer_->Accept());
  }

  // Reads the next packet the session sent and checks its id and body.
  void ExpectSent(uint32_t id, const std::string& body) {
    const auto packet = peer_->ReadPacket();
    ASSERT_TRUE(packet.has_value()) << "expected packet " << id;
    EXPECT_EQ(packet->type, id);
    EXPECT_EQ(packet->body, body);
    // Every packet the session sends in these tests carries stamp 0.
    EXPECT_EQ(packet->stamp, 0u);
  }

  // Packets are handled one at a time in order: once the answer to a resolution
  // change comes back, everything sent before it has been handled.
  void Sync() {
    // The probe also makes the sender record "resolution 2x2" in each state used in the table.
    // That is why AnswersAndEffects drops the last call with pop_back.
    ASSERT_TRUE(peer_->WritePacket(kCommandResolutionChange, R"({"screenHeight":2,"screenWidth":2})"));
    ExpectSent(0x5400, R"({"resultType":0})");
  }

  // Playing takes the full handshake: the start is sent, an accepting answer for 1920x1080 comes
  // back, and "play" arrives. Paused adds a client pause on top. The recorded events and calls are
  // then cleared, so each case sees only its own effects.
  void Reach(State state) {
    if (state == State::kStopped) return;
    ASSERT_TRUE(session_->SetupMirrorStart(0));
    ExpectSent(kCommandStart, R"({"codec":"h264","displayMode":0})");
    ASSERT_TRUE(peer_->WritePacket(kCommandStartAnswer,
                                   R"({"resultType":0,"screenHeight":1080,"screenWidth":1920})"));
    ASSERT_TRUE(listener_->WaitEvents(1));
    ASSERT_EQ(listener_->events(), Strings{"play"});
    if (state == State::kPaused) {
      ASSERT_TRUE(session_->SetupMirrorPause());
      ExpectSent(kCommandPause, "");
    }
    listener_->Clear();
    sender_->Clear();
  }

  std::shared_ptr<FakeSender> sender_ = std::make_shared<FakeSender>();
  std::shared_ptr<RecordingListener> listener_ = std::make_shared<RecordingListener>();
  std::unique_ptr<LoopbackPeer> peer_;
  std::unique_ptr<ClientCommandSession> session_;
};

// --- the receiver's commands, in every state that matters ---

struct ReceiverCase {
  const char* name;
  State state;
  uint16_t id;
  const char* body;
  std::optional<uint16_t> reply_id;  // none: no reply
  const char* reply_body;
  Strings events;
  Strings sender_calls;
  VideoCommandStatus status;
};

class ReceiverCommandTest : public CommandSessionTest,
                            public ::testing::WithParamInterface<ReceiverCase> {};

TEST_P(ReceiverCommandTest, AnswersAndEffects) {
  const ReceiverCase& c = GetParam();
  Reach(c.state);
  ASSERT_TRUE(peer_->WritePacket(c.id, c.body));
  // The reply is read before the probe, so a missing reply, or a stray packet ahead of it, fails
  // here or in Sync.
  if (c.reply_id) ExpectSent(*c.reply_id, c.reply_body);
  Sync();  // no other packet came before the probe's answer
  if (!c.events.empty()) {
    ASSERT_TRUE(listener_->WaitEvents(c.events.size()));
  }
  EXPECT_EQ(listener_->events(), c.events);
  Strings calls = sender_->calls();
  // The probe always adds one call, so pop_back never runs on an empty list.
  ASSERT_FALSE(calls.empty());
  calls.pop_back();  // the probe's resolution change
  EXPECT_EQ(calls, c.sender_calls);
  EXPECT_EQ(session_->GetStatus(), c.status);
}

const char* const kNoBody = "";
// The fourth argument names each instance by its name field. In these rows, a pause or stop that
// the state does not allow is answered with its own negative result and changes nothing. A zero
// width gives error -1400, while an out-of-range, negative, non-JSON or incomplete resolution
// gives -1600, and none of these gets an answer. A key frame is asked of the sender only while
// playing. Answers to the client's pause and stop, and unknown ids, are ignored. The receiver's
// start, while stopped, is answered with the session's own start carrying the receiver's
// displayMode.
INSTANTIATE_TEST_SUITE_P(
    Table, ReceiverCommandTest,
    ::testing::Values(
        ReceiverCase{"PauseWhileStopped", State::kStopped, 0x52, kNoBody, 0x5200,
                     R"({"resultType":-1201})", {}, {}, kStatusStopped},
        ReceiverCase{"PauseWhilePlaying", State::kPlaying, 0x52, kNoBody, 0x5200,
                     R"({"resultType":0})", {"pause"}, {"pause"}, kStatusPaused},
        ReceiverCase{"PauseWhilePaused", State::kPaused, 0x52, kNoBody, 0x5200,
                     R"({"resultType":-1201})", {}, {}, kStatusPaused},
        ReceiverCase{"StopWhileStopped", State::kStopped, 0x53, kNoBody, 0x5300,
                     R"({"resultType":-1301})", {}, {}, kStatusStopped},
        ReceiverCase{"StopWhilePlaying", State::kPlaying, 0x53, kNoBody, 0x5300,
                     R"({"resultType":0})", {"teardown"}, {"stop"}, kStatusStopped},
        ReceiverCase{"StopWhilePaused", State::kPaused, 0x53, kNoBody, 0x5300,
                     R"({"resultType":0})", {"teardown"}, {"stop"}, kStatusStopped},
        ReceiverCase{"ResolutionChange", State::kPlaying, 0x54,
                     R"({"screenHeight":720,"screenWidth":1280})", 0x5400, R"({"resultType":0})",
                     {}, {"resolution 1280x720"}, kStatusPlaying},
        ReceiverCase{"ResolutionZeroWidth", State::kPlaying, 0x54,
                     R"({"screenHeight":720,"screenWidth":0})", std::nullopt, "", {"error -1400"},
                     {}, kStatusPlaying},
        ReceiverCase{"ResolutionBeyondU16", State::kPlaying, 0x54,
                     R"({"screenHeight":720,"screenWidth":70000})", std::nullopt, "",
                     {"error -1600"}, {}, kStatusPlaying},
        ReceiverCase{"ResolutionNegative", State::kPlaying, 0x54,
                     R"({"screenHeight":-720,"screenWidth":1280})", std::nullopt, "",
                     {"error -1600"}, {}, kStatusPlaying},
        ReceiverCase{"ResolutionNotJson", State::kPlaying, 0x54, "{screenWidth", std::nullopt, "",
                     {"error -1600"}, {}, kStatusPlaying},
        ReceiverCase{"ResolutionMissingMember", State::kPlaying, 0x54, R"({"screenWidth":5})",
                     std::nullopt, "", {"error -1600"}, {}, kStatusPlaying},
        ReceiverCase{"KeyFrameWhilePlaying", State::kPlaying, 0x55, kNoBody, std::nullopt, "", {},
                     {"keyframe"}, kStatusPlaying},
        ReceiverCase{"KeyFrameWhilePaused", State::kPaused, 0x55, kNoBody, std::nullopt, "", {},
                     {}, kStatusPaused},
        ReceiverCase{"UnknownId", State::kPlaying, 7, R"({"x":1})", std::nullopt, "", {}, {},
                     kStatusPlaying},
        ReceiverCase{"PauseAnswerIgnored", State::kPlaying, 0x200, "whatever", std::nullopt, "", {},
                     {}, kStatusPlaying},
        ReceiverCase{"StopAnswerIgnored", State::kPlaying, 0x300, kNoBody, std::nullopt, "", {},
                     {}, kStatusPlaying},
        // An answer to start while no start waits starts nothing, whatever it says.
        ReceiverCase{"StartAnswerWhileStopped", State::kStopped, 0x100,
                     R"({"resultType":0,"screenHeight":1080,"screenWidth":1920})", std::nullopt,
                     "", {}, {}, kStatusStopped},
        ReceiverCase{"StartAnswerWhilePlaying", State::kPlaying, 0x100,
                     R"({"resultType":0,"screenHeight":720,"screenWidth":1280})", std::nullopt,
                     "", {}, {}, kStatusPlaying},
        ReceiverCase{"StartAnswerWhilePaused", State::kPaused, 0x100,
                     R"({"resultType":0,"screenHeight":720,"screenWidth":1280})", std::nullopt,
                     "", {}, {}, kStatusPaused},
        // A refusal still ends a running share, and an unreadable answer is reported.
        ReceiverCase{"StartRefusalWhilePlaying", State::kPlaying, 0x100,
                     R"({"resultType":5,"screenHeight":0,"screenWidth":0})", std::nullopt, "",
                     {"error 5"}, {"stop"}, kStatusStopped},
        ReceiverCase{"StartAnswerNotJsonWhilePlaying", State::kPlaying, 0x100, "{", std::nullopt,
                     "", {"error -1600"}, {}, kStatusPlaying},
        ReceiverCase{"ReceiverStartWhileStopped", State::kStopped, 0x51, R"({"displayMode":1})",
                     kCommandStart, R"({"codec":"h264","displayMode":1})", {}, {},
                     kStatusStartSent},
        ReceiverCase{"ReceiverStartWhilePlaying", State::kPlaying, 0x51, R"({"displayMode":1})",
                     std::nullopt, "", {}, {}, kStatusPlaying},
        ReceiverCase{"ReceiverStartNegativeMode", State::kStopped, 0x51, R"({"displayMode":-1})",
                     std::nullopt, "", {"error -1300"}, {}, kStatusStopped},
        ReceiverCase{"ReceiverStartNotJson", State::kStopped, 0x51, "[1,2", std::nullopt, "",
                     {"error -1600"}, {}, kStatusStopped},
        ReceiverCase{"ReceiverStartModeIsText", State::kStopped, 0x51, R"({"displayMode":"1"})",
                     std::nullopt, "", {"error -1600"}, {}, kStatusStopped}),
    [](const ::testing::TestParamInfo<ReceiverCase>& p) { return p.param.name; });

// The start check receives the session id. Its false result is answered with -1500, and no start
// goes out.
TEST_F(CommandSessionTest, ReceiverStartRefusedByTheStartCheck) {
  std::string checked;
  Build([&checked](const std::string& id) {
    checked = id;
    return false;
  });
  ASSERT_TRUE(peer_->WritePacket(kCommandReceiverStart, R"({"displayMode":0})"));
  ExpectSent(0x5100, R"({"resultType":-1500})");
  Sync();
  EXPECT_EQ(checked, "session-1");
  EXPECT_EQ(session_->GetStatus(), kStatusStopped);
}

// --- the answer to start ---

struct StartAnswerCase {
  const char* name;
  const char* body;
  Strings events;
  Strings sender_calls;
  VideoCommandStatus status;
};

class StartAnswerTest : public CommandSessionTest,
                        public ::testing::WithParamInterface<StartAnswerCase> {};

TEST_P(StartAnswerTest, SettlesTheStart) {
  const StartAnswerCase& c = GetParam();
  ASSERT_TRUE(session_->SetupMirrorStart(0));
  ExpectSent(kCommandStart, R"({"codec":"h264","displayMode":0})");
  EXPECT_EQ(session_->GetStatus(), kStatusStartSent);
  ASSERT_TRUE(peer_->WritePacket(kCommandStartAnswer, c.body));
  ASSERT_TRUE(listener_->WaitEvents(c.events.size()));
  EXPECT_EQ(listener_->events(), c.events);
  EXPECT_EQ(sender_->calls(), c.sender_calls);
  EXPECT_EQ(session_->GetStatus(), c.status);
  // Every failed answer returns to stopped rather than staying start-sent, so SetupMirrorStart is
  // accepted again.
  if (c.status == kStatusStopped) {
    // Never stuck waiting: a new start goes out.
    EXPECT_TRUE(session_->SetupMirrorStart(0));
    ExpectSent(kCommandStart, R"({"codec":"h264","displayMode":0})");
  }
}

// An accepting answer sets the receiver's resolution on the sender before starting it. A refusal,
// a zero width or an unreadable answer reports its error and leaves the sender untouched. A
// resultType of 0.5, and a width of 65536, are reported like non-JSON input, with -1600.
INSTANTIATE_TEST_SUITE_P(
    Table, StartAnswerTest,
    ::testing::Values(
        StartAnswerCase{"Accepted", R"({"resultType":0,"screenHeight":1080,"screenWidth":1920})",
                        {"play"}, {"resolution 1920x1080", "start"}, kStatusPlaying},
        StartAnswerCase{"Refused", R"({"resultType":5,"screenHeight":1080,"screenWidth":1920})",
                        {"error 5"}, {}, kStatusStopped},
        StartAnswerCase{"ZeroWidth", R"({"resultType":0,"screenHeight":1080,"screenWidth":0})",
                        {"error -1400"}, {}, kStatusStopped},
        StartAnswerCase{"NotJson", "not json", {"error -1600"}, {}, kStatusStopped},
        StartAnswerCase{"MissingHeight", R"({"resultType":0,"screenWidth":1920})",
                        {"error -1600"}, {}, kStatusStopped},
        StartAnswerCase{"WidthBeyondU16",
                        R"({"resultType":0,"screenHeight":1080,"screenWidth":65536})",
                        {"error -1600"}, {}, kStatusStopped},
        StartAnswerCase{"ResultIsFloat", R"({"resultType":0.5,"screenHeight":1,"screenWidth":1})",
                        {"error -1600"}, {}, kStatusStopped}),
    [](const ::testing::TestParamInfo<StartAnswerCase>& p) { return p.param.name; });

TEST_F(CommandSessionTest, StartAnswerWithoutSenderReturnsToStopped) {
  // With no sender set, an accepting answer has nothing to start: it gives error -1700 and returns
  // to stopped.
  Build({}, /*with_sender=*/false);
  ASSERT_TRUE(session_->SetupMirrorStart(2));
  ExpectSent(kCommandStart, R"({"codec":"h264","displayMode":2})");
  ASSERT_TRUE(peer_->WritePacket(kCommandStartAnswer,
                                 R"({"resultType":0,"screenHeight":1080,"screenWidth":1920})"));
  ASSERT_TRUE(listener_->WaitEvents(1));
  EXPECT_EQ(listener_->events(), Strings{"error -1700"});
  EXPECT_EQ(session_->GetStatus(), kStatusStopped);
}

// --- the client's commands ---

TEST_F(CommandSessionTest, StartIsSentOnceWithTheCodec) {
  session_->SetCodecName("h265");
  ASSERT_TRUE(session_->SetupMirrorStart(1));
  // The second call is refused, so only one start packet goes out, and the probe in Sync confirms
  // that no other packet follows it.
  EXPECT_FALSE(session_->SetupMirrorStart(1));  // waiting for the answer
  ExpectSent(kCommandStart, R"({"codec":"h265","displayMode":1})");
  Sync();
  EXPECT_EQ(session_->GetStatus(), kStatusStartSent);
}

// A stop while the start's answer is due (a lock, a start left unanswered) calls the
// start off: its late accepting answer is torn down at once and starts nothing, and the
// next start goes out at once. A refusal while that start waits is its own at once,
// whatever was called off before; the answer still due is then torn down if it accepts,
// and the start after that plays.
TEST_F(CommandSessionTest, StopBeforeTheAnswerCallsTheStartOff) {
  const char* accepted = R"({"resultType":0,"screenHeight":1080,"screenWidth":1920})";
  ASSERT_TRUE(session_->SetupMirrorStart(0));
  ExpectSent(kCommandStart, R"({"codec":"h264","displayMode":0})");
  // Stop returns false because nothing goes out, yet the status is already stopped before any
  // answer comes.
  EXPECT_FALSE(session_->SetupMirrorStop());  // nothing sent yet
  EXPECT_EQ(session_->GetStatus(), kStatusStopped);
  ASSERT_TRUE(peer_->WritePacket(kCommandStartAnswer, accepted));
  // The late acceptance of the called-off start is answered with a stop, and no listener event is
  // recorded.
  ExpectSent(kCommandStop, "");

  ASSERT_TRUE(session_->SetupMirrorStart(0));
  ExpectSent(kCommandStart, R"({"codec":"h264","displayMode":0})");
  // The second start is called off at once, so the third start, with displayMode 1, goes out
  // immediately; the refusal that follows is counted against this third start.
  EXPECT_FALSE(session_->SetupMirrorStop());
  ASSERT_TRUE(session_->SetupMirrorStart(1));
  ExpectSent(kCommandStart, R"({"codec":"h264","displayMode":1})");
  ASSERT_TRUE(peer_->WritePacket(kCommandStartAnswer, R"({"resultType":5,"screenHeight":0,"screenWidth":0})"));
  ASSERT_TRUE(listener_->WaitEvents(1));
  EXPECT_EQ(listener_->events(), Strings{"error 5"});
  EXPECT_EQ(session_->GetStatus(), kStatusStopped);
  ASSERT_TRUE(peer_->WritePacket(kCommandStartAnswer, accepted));
  ExpectSent(kCommandStop, "");
  Sync();
  EXPECT_EQ(listener_->events(), Strings{"error 5"});
  // No called-off start ever reached the sender.
  for (const auto& call : sender_->calls()) EXPECT_EQ(call.find("start"), std::string::npos) << call;

  // Nothing remains due, so this start's accepting answer plays normally.
  ASSERT_TRUE(session_->SetupMirrorStart(0));
  ExpectSent(kCommandStart, R"({"codec":"h264","displayMode":0})");
  ASSERT_TRUE(peer_->WritePacket(kCommandStartAnswer, accepted));
  ASSERT_TRUE(listener_->WaitEvents(2));
  EXPECT_EQ(listener_->events(), (Strings{"error 5", "play"}));
  EXPECT_EQ(session_->GetStatus(), kStatusPlaying);
}

// The receiver's start racing the session's lock. The check read "unlocked" just
// before the lock's flag was set and is held open while the lock goes on (the flag,
// then the owner's stop, as the window does it). The check and the start are one
// step: the stop cannot come between them, so it finds the start sent and calls it
// off. Its accepting answer shows nothing and the receiver is told to stop; the next
// receiver's start is refused.
TEST_F(CommandSessionTest, ALockWhileTheStartCheckIsHeldOpenCallsTheStartOff) {
  std::mutex mutex;
  std::condition_variable changed;
  bool in_check = false;
  bool release = false;
  std::atomic<bool> locked{false};
  Build([&](const std::string&) {
    // The flag is read before blocking, which mimics a check that saw "unlocked" just before the
    // lock was set.
    const bool allowed = !locked;
    std::unique_lock<std::mutex> lock(mutex);
    in_check = true;
    changed.notify_all();
    // The check blocks the session's packet handling until the test releases it.
    changed.wait(lock, [&] { return release; });
    return allowed;
  });
  sender_->Clear();  // the replaced session's stop
  // This is declared before release_on_exit, so it is destroyed after it. The future from
  // std::async waits for the stop in its destructor, and the stop cannot finish until the check is
  // released, so an early ASSERT return still ends.
  std::future<bool> stop;
  struct Release {
    std::function<void()> release;
    ~Release() { release(); }
  } release_on_exit{[&] {
    {
      std::lock_guard<std::mutex> lock(mutex);
      release = true;
    }
    changed.notify_all();
  }};

  ASSERT_TRUE(peer_->WritePacket(kCommandReceiverStart, R"({"displayMode":0})"));
  {
    std::unique_lock<std::mutex> lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, kWait, [&] { return in_check; }));
  }
  // The lock's flag goes on only after the check has read it; then the owner's stop runs on
  // another thread.
  locked = true;
  stop = std::async(std::launch::async, [&] { return session_->SetupMirrorStop(); });
  // Given every chance to get in before the start, the stop waits for it.
  EXPECT_EQ(stop.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
  release_on_exit.release();
  // The stop finds the start already sent and calls it off, so it returns false with nothing to
  // send.
  EXPECT_FALSE(stop.get()) << "the start is called off: nothing to send";
  ExpectSent(kCommandStart, R"({"codec":"h264","displayMode":0})");
  EXPECT_EQ(session_->GetStatus(), kStatusStopped);

  ASSERT_TRUE(peer_->WritePacket(kCommandStartAnswer,
                                 R"({"resultType":0,"screenHeight":1080,"screenWidth":1920})"));
  // The called-off start's acceptance is answered with a stop.
  ExpectSent(kCommandStop, "");
  ASSERT_TRUE(peer_->WritePacket(kCommandReceiverStart, R"({"displayMode":0})"));
  // Now the check reads the flag as set, and the receiver's start is refused with -1500.
  ExpectSent(0x5100, R"({"resultType":-1500})");
  Sync();
  EXPECT_TRUE(listener_->events().empty());
  // The sender saw only the probe, so the called-off start never started it.
  EXPECT_EQ(sender_->calls(), Strings{"resolution 2x2"}) << "only the probe's resolution change";
  EXPECT_EQ(session_->GetStatus(), kStatusStopped);
}

// --- answers and starts called off, in the orders a receiver can give them ---

struct ScriptCase {
  const char* name;
  // "start" and "stop": the owner's; "accept" and "refuse": the receiver's answer to start.
  Strings steps;
  std::vector<uint32_t> sent;  // the ids the session sent, in order
  Strings events;
  VideoCommandStatus status;
};

class ScriptTest : public CommandSessionTest, public ::testing::WithParamInterface<ScriptCase> {};

// An answer counts only for a start that waits for one, and a called-off start (never
// answered, or answered late) never costs a later share: no stop follows a new start.
TEST_P(ScriptTest, AnswersCountOnlyForAWaitingStart) {
  const ScriptCase& c = GetParam();
  std::vector<uint32_t> sent;
  for (const std::string& step : c.steps) {
    if (step == "start") {
      // Return values are ignored here, since some scripts call start or stop where they are
      // refused.
      session_->SetupMirrorStart(0);
    } else if (step == "stop") {
      session_->SetupMirrorStop();
    } else {
      ASSERT_TRUE(peer_->WritePacket(
          kCommandStartAnswer, step == "accept"
                                   ? R"({"resultType":0,"screenHeight":1080,"screenWidth":1920})"
                                   : R"({"resultType":5,"screenHeight":0,"screenWidth":0})"));
    }
    // What the step sent, up to the answer of a probe that follows it.
    ASSERT_TRUE(peer_->WritePacket(kCommandResolutionChange, R"({"screenHeight":2,"screenWidth":2})"));
    for (;;) {
      const auto packet = peer_->ReadPacket();
      ASSERT_TRUE(packet);
      if (packet->type == 0x5400) break;
      sent.push_back(packet->type);
    }
  }
  EXPECT_EQ(sent, c.sent);
  EXPECT_EQ(listener_->events(), c.events);
  EXPECT_EQ(session_->GetStatus(), c.status);
  const Strings calls = sender_->calls();
  // Each "play" must match exactly one start of the sender, so an answer that shows nothing never
  // starts it.
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "start"),
            std::count(c.events.begin(), c.events.end(), "play"));
}

// The rows show that a late acceptance is answered with a stop only when no new start waits for
// it. Once a new start is out, the next acceptance plays that start and a further one is ignored,
// so the new share is never stopped. An acceptance after the client stopped a playing share gets
// nothing back.
INSTANTIATE_TEST_SUITE_P(
    Scripts, ScriptTest,
    ::testing::Values(
        ScriptCase{"UnaskedAfterAStop", {"start", "accept", "stop", "accept"}, {1, 3}, {"play"},
                   kStatusStopped},
        ScriptCase{"CalledOffNeverAnsweredThenANewStart", {"start", "stop", "start", "accept"},
                   {1, 1}, {"play"}, kStatusPlaying},
        ScriptCase{"CalledOffAnsweredAfterANewStart",
                   {"start", "stop", "start", "accept", "accept"}, {1, 1}, {"play"},
                   kStatusPlaying},
        ScriptCase{"CalledOffAnsweredBeforeANewStart",
                   {"start", "stop", "accept", "start", "accept"}, {1, 3, 1}, {"play"},
                   kStatusPlaying},
        ScriptCase{"CalledOffNeverAnsweredThenTwoShares",
                   {"start", "stop", "start", "accept", "stop", "start", "accept"}, {1, 1, 3, 1},
                   {"play", "play"}, kStatusPlaying}),
    [](const ::testing::TestParamInfo<ScriptCase>& p) { return p.param.name; });

TEST_F(CommandSessionTest, PauseAndStopFromTheClient) {
  EXPECT_FALSE(session_->SetupMirrorPause());  // not playing
  EXPECT_FALSE(session_->SetupMirrorStop());   // already stopped
  Reach(State::kPlaying);
  EXPECT_FALSE(session_->SetupMirrorStart(0));  // already playing
  ASSERT_TRUE(session_->SetupMirrorPause());
  ExpectSent(kCommandPause, "");
  // A client pause reports "pause" to the listener and pauses the sender, just as the receiver's
  // pause does in the table.
  EXPECT_EQ(listener_->events(), Strings{"pause"});
  EXPECT_FALSE(session_->SetupMirrorPause());
  ASSERT_TRUE(session_->SetupMirrorStop());
  ExpectSent(kCommandStop, "");
  EXPECT_EQ(sender_->calls(), (Strings{"pause", "stop"}));
  EXPECT_EQ(session_->GetStatus(), kStatusStopped);
  // A new start is accepted after a stop.
  EXPECT_TRUE(session_->SetupMirrorStart(0));
  ExpectSent(kCommandStart, R"({"codec":"h264","displayMode":0})");
}

TEST_F(CommandSessionTest, AspectAndLinkStatisticsBodies) {
  ASSERT_TRUE(session_->SendKeepAspectRatio(true));
  ExpectSent(kCommandKeepAspectRatio, R"({"keepAspectRatio":true})");
  ASSERT_TRUE(session_->SendKeepAspectRatio(false));
  ExpectSent(kCommandKeepAspectRatio, R"({"keepAspectRatio":false})");
  // The arguments are score, bandwidth, rto and rtt in that order; the body lists the keys sorted
  // by name, as every expected body here does.
  session_->OnTcpInfoNotify(1, 0, 0, 0);
  ExpectSent(kCommandLinkStatistics, R"({"bandwidth":0,"rto":0,"rtt":0,"score":1})");
  // The sender reports congestion through the callback the session installed.
  const auto callback = sender_->callback();
  ASSERT_TRUE(callback);
  // A bandwidth of 4000000000 is beyond the int32 range and still appears whole in the body.
  callback(7, 4000000000u, 3, 2);
  ExpectSent(kCommandLinkStatistics, R"({"bandwidth":4000000000,"rto":3,"rtt":2,"score":7})");
}

TEST_F(CommandSessionTest, ReplacedSenderLosesItsCallback) {
  auto other = std::make_shared<FakeSender>();
  session_->SetVideoSender(other);
  EXPECT_FALSE(sender_->callback());
  EXPECT_TRUE(other->callback());
  // Setting the current sender again does not clear its callback.
  session_->SetVideoSender(other);  // the same sender again keeps it
  EXPECT_TRUE(other->callback());
}

TEST_F(CommandSessionTest, SendPacketBuildsTheCommandBytes) {
  // The two-byte body follows 16 header bytes, and the id 0x5400 and body length 2 each appear as
  // four big-endian bytes.
  const std::vector<uint8_t> expected = {0, 0, 0x54, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, '{', '}'};
  EXPECT_EQ(session_->SendPacket(0x5400, "{}"), expected);
}

TEST_F(CommandSessionTest, LinkFailureStopsTheSenderAndIsReported) {
  Reach(State::kPlaying);
  // Closing the peer's side ends the link. The session reports error -3, stops the sender and
  // returns to stopped.
  peer_->CloseConnection();
  ASSERT_TRUE(listener_->WaitEvents(1));
  EXPECT_EQ(listener_->events(), Strings{"error -3"});
  EXPECT_EQ(sender_->calls(), Strings{"stop"});
  EXPECT_EQ(session_->GetStatus(), kStatusStopped);
}

TEST_F(CommandSessionTest, StartNeedsAConnectedLink) {
  // A session whose link was never made sends nothing and stays stopped.
  session_ = std::make_unique<ClientCommandSession>();
  session_->SetVideoSender(sender_);
  EXPECT_FALSE(session_->SetupMirrorStart(0));  // not connected
  EXPECT_EQ(session_->GetStatus(), kStatusStopped);
}

TEST_F(CommandSessionTest, DestructionStopsTheSenderAndDropsItsCallback) {
  Reach(State::kPlaying);
  // Destroying a playing session stops the sender and empties the callback it installed.
  session_.reset();
  EXPECT_EQ(sender_->calls(), Strings{"stop"});
  EXPECT_FALSE(sender_->callback());
  EXPECT_TRUE(listener_->events().empty());  // the listener is released first
}

}  // namespace
}  // namespace crcp::video
