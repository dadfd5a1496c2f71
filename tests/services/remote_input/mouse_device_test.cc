/*
 * Tests MouseDevice against a RecordingMouse, which stores each injected call as a Call of flags,
 * two coordinates and a wheel amount. Events go through Process one at a time, and a frame is
 * injected only when its EV_SYN arrives, as one call holding everything the frame gathered. Each
 * case builds a fresh mouse and device, so no state carries between rows. ReleaseHeld is checked
 * after closed frames and after an unfinished one, and Process is checked to refuse events that
 * are not mouse input.
 */
#include "services/remote_input/mouse_device.h"

#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <vector>

#include "platform/input/recording_mouse.h"

namespace crcp::ril {
namespace {

using Call = platform::input::RecordingMouse::Call;

// The first two fields are fixed at 1 and 0 in every case; only type, code and value vary.
InputEvent E(uint16_t type, uint16_t code, int32_t value) { return {1, 0, type, code, value}; }
const InputEvent kSyn = E(ev::kSyn, 0, 0);

TEST(MouseDevice, MappingTable) {
  struct Case {
    const char* name;
    std::vector<InputEvent> events;  // one frame, without its EV_SYN
    Call call;
    bool consumed = true;  // whether the frame's events are taken
  };
  // Flags from one frame merge into one call: a middle press and release give 0x0060 together. A
  // repeated axis keeps its latest value rather than a sum, and each wheel step becomes 120,
  // saturating at the int limits. An absolute event with an unknown code is refused but still
  // marks the frame with 0x8000.
  const std::vector<Case> cases = {
      {"nothing", {}, {0, 0, 0, 0}},
      {"left down", {E(ev::kKey, ev::kBtnLeft, 1)}, {0x0002, 0, 0, 0}},
      {"left up", {E(ev::kKey, ev::kBtnLeft, 0)}, {0x0004, 0, 0, 0}},
      {"right down, up", {E(ev::kKey, ev::kBtnRight, 1), E(ev::kKey, ev::kBtnRight, 2)}, {0x0018, 0, 0, 0}},
      {"middle", {E(ev::kKey, ev::kBtnMiddle, 1), E(ev::kKey, ev::kBtnMiddle, 0)}, {0x0060, 0, 0, 0}},
      {"relative move", {E(ev::kRel, ev::kRelX, -3), E(ev::kRel, ev::kRelY, 7)}, {0x0001, -3, 7, 0}},
      {"later move overwrites", {E(ev::kRel, ev::kRelX, 1), E(ev::kRel, ev::kRelX, 9)}, {0x0001, 9, 0, 0}},
      {"wheel -1", {E(ev::kRel, ev::kRelWheel, -1)}, {0x0800, 0, 0, -120}},
      {"wheel saturates high", {E(ev::kRel, ev::kRelWheel, INT_MAX)}, {0x0800, 0, 0, INT_MAX}},
      {"wheel saturates low", {E(ev::kRel, ev::kRelWheel, INT_MIN)}, {0x0800, 0, 0, INT_MIN}},
      {"absolute", {E(ev::kAbsolutePointer, 0, 32768), E(ev::kAbsolutePointer, 1, 100)},
       {0x8001, 32768, 100, 0}},
      {"absolute unknown code keeps the absolute flag", {E(ev::kAbsolutePointer, 5, 1)}, {0x8000, 0, 0, 0}, false},
      {"absolute click", {E(ev::kAbsolutePointer, 0, 10), E(ev::kKey, ev::kBtnLeft, 1)}, {0x8003, 10, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto mouse = std::make_shared<platform::input::RecordingMouse>();
    MouseDevice device(mouse);
    ASSERT_TRUE(device.Open());
    // Every event of a case gets the same expected result, so a refused event never shares a frame
    // with taken ones here.
    for (const auto& e : c.events) EXPECT_EQ(device.Process(e), c.consumed);
    EXPECT_TRUE(device.Process(kSyn));
    // The pending state is cleared by the EV_SYN.
    EXPECT_TRUE(device.Process(kSyn));
    auto calls = mouse->Calls();
    // Exactly two calls show that nothing is injected before an EV_SYN. The all-zero second call
    // shows the first EV_SYN cleared the gathered flags, moves and wheel.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0], c.call);
    EXPECT_EQ(calls[1], (Call{0, 0, 0, 0}));
  }
}

// When injection ends, a button the receiver pressed and never let go is released,
// once; a frame still being gathered is dropped.
TEST(MouseDevice, ReleaseHeldLetsGoOfPressedButtons) {
  struct Case {
    const char* name;
    std::vector<std::vector<InputEvent>> frames;  // the last one without its EV_SYN
    uint32_t released;                            // 0: nothing injected
  };
  const std::vector<Case> cases = {
      {"left held", {{E(ev::kKey, ev::kBtnLeft, 1)}, {}}, 0x0004},
      {"right and middle held",
       {{E(ev::kKey, ev::kBtnRight, 1)}, {E(ev::kKey, ev::kBtnMiddle, 1), E(ev::kRel, ev::kRelX, 3)}, {}},
       0x0050},
      {"pressed and let go in one frame", {{E(ev::kKey, ev::kBtnLeft, 1), E(ev::kKey, ev::kBtnLeft, 0)}, {}}, 0},
      {"let go later", {{E(ev::kKey, ev::kBtnLeft, 1)}, {E(ev::kKey, ev::kBtnLeft, 0)}, {}}, 0},
      {"a press without its EV_SYN", {{E(ev::kKey, ev::kBtnLeft, 1)}}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto mouse = std::make_shared<platform::input::RecordingMouse>();
    MouseDevice device(mouse);
    // Every frame except the last is closed, so the last one is still pending when ReleaseHeld
    // runs.
    for (size_t i = 0; i < c.frames.size(); ++i) {
      for (const auto& e : c.frames[i]) EXPECT_TRUE(device.Process(e));
      if (i + 1 < c.frames.size()) {
        EXPECT_TRUE(device.Process(kSyn));
      }
    }
    // Only the calls that ReleaseHeld adds are compared; calls from earlier frames are skipped.
    const size_t before = mouse->CallCount();
    device.ReleaseHeld();
    // The second call must add nothing, because buttons already released are no longer held.
    device.ReleaseHeld();
    const std::vector<Call> calls = mouse->Calls();
    const std::vector<Call> added(calls.begin() + static_cast<long>(before), calls.end());
    // Releases of several held buttons come as one call, for example 0x0050 for right and middle
    // together.
    const std::vector<Call> expected =
        c.released ? std::vector<Call>{{c.released, 0, 0, 0}} : std::vector<Call>{};
    EXPECT_EQ(added, expected);
    // The dropped frame's press is not injected by a later EV_SYN.
    EXPECT_TRUE(device.Process(kSyn));
    EXPECT_EQ(mouse->Calls().back(), (Call{0, 0, 0, 0}));
  }
}

TEST(MouseDevice, RefusesWhatIsNotMouseInput) {
  MouseDevice device(std::make_shared<platform::input::RecordingMouse>());
  EXPECT_EQ(device.GetType(), 1);
  // The type and code are streamed on failure to show which of the four events was wrongly taken.
  for (const InputEvent& e : {E(ev::kKey, ev::kBtnTouch, 1), E(ev::kRel, 6, 1),
                              E(ev::kAbs, ev::kAbsMtSlot, 0), E(4, 0, 0)})
    EXPECT_FALSE(device.Process(e)) << e.type << "/" << e.code;
}

}  // namespace
}  // namespace crcp::ril
