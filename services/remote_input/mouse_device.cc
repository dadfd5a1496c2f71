/*
 * Collects the events of one input frame into pending flags, x and y values and wheel data, and at
 * EV_SYN sends them to the injector as a single mouse input. After each send it updates a mask of
 * the buttons it has told the injector are down. ReleaseHeld uses that mask to let go of those
 * buttons. Process returns false for any event type or code it does not handle.
 */
#include "services/remote_input/mouse_device.h"

#include <algorithm>
#include <limits>

#include "utils/logger.h"

namespace crcp::ril {

namespace {
const char* const kLogTag = "REMOTE_INPUT::windows_mouse_device";
namespace mf = platform::input::mouse_flags;

// Pairs each button's down flag with its up flag, so the down flags stored in held_ can be turned
// into the up flags that release them.
struct ButtonFlags {
  uint32_t down;
  uint32_t up;
};
constexpr ButtonFlags kButtons[] = {
    {mf::kLeftDown, mf::kLeftUp}, {mf::kRightDown, mf::kRightUp}, {mf::kMiddleDown, mf::kMiddleUp}};
}  // namespace

MouseDevice::MouseDevice(std::shared_ptr<platform::input::IMouseInjector> injector)
    : injector_(injector ? std::move(injector) : platform::input::CreateMouseInjector()) {}

bool MouseDevice::Open() {
  open_.exchange(true);
  return true;
}

void MouseDevice::Close() { open_.exchange(false); }

// The product is computed in 64 bits and then clamped, so even INT32_MAX notches saturate instead
// of overflowing. For example, 3 notches give 3 * kWheelDelta.
int32_t MouseDevice::WheelData(int32_t notches) {
  const int64_t data = static_cast<int64_t>(notches) * platform::input::kWheelDelta;
  return static_cast<int32_t>(std::clamp<int64_t>(data, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

// The pending frame is cleared first, so a half-gathered frame never goes out. For example, with
// left and middle held, a single input carries both up flags, with no movement.
void MouseDevice::ReleaseHeld() {
  flags_ = 0;
  dx_ = dy_ = data_ = 0;
  if (held_ == 0) return;
  uint32_t up = 0;
  for (const ButtonFlags& b : kButtons)
    if (held_ & b.down) up |= b.up;
  LOG_INFO("Release mouse buttons still down at the end of injection, flag: {}", up);
  injector_->Inject(up, 0, 0, 0);
  held_ = 0;
}

bool MouseDevice::Process(const InputEvent& event) {
  switch (event.type) {
    case ev::kSyn:
      injector_->Inject(flags_, dx_, dy_, data_);
      LOG_TRACE("mouse event, flag: {}, dx: {}, dy: {}, data: {}", flags_, dx_, dy_, data_);
      // A frame with both flags of a button presses it, then lets it go.
      for (const ButtonFlags& b : kButtons) {
        if (flags_ & b.down) held_ |= b.down;
        if (flags_ & b.up) held_ &= ~b.down;
      }
      flags_ = 0;
      dx_ = dy_ = data_ = 0;
      return true;
    case ev::kKey: {
      // Only a value of 1 counts as a press; any other value sets the button's up flag.
      const bool down = event.value == 1;
      switch (event.code) {
        case ev::kBtnLeft:
          flags_ |= down ? mf::kLeftDown : mf::kLeftUp;
          return true;
        case ev::kBtnRight:
          flags_ |= down ? mf::kRightDown : mf::kRightUp;
          return true;
        case ev::kBtnMiddle:
          flags_ |= down ? mf::kMiddleDown : mf::kMiddleUp;
          return true;
        default:
          return false;
      }
    }
    case ev::kRel:
      switch (event.code) {
        case ev::kRelX:
          flags_ |= mf::kMove;
          // The value is overwritten, not added: with two kRelX events in one frame, only the last
          // one is sent.
          dx_ = event.value;
          return true;
        case ev::kRelY:
          flags_ |= mf::kMove;
          dy_ = event.value;
          return true;
        case ev::kRelWheel:
          flags_ |= mf::kWheel;
          data_ = WheelData(event.value);
          return true;
        default:
          return false;
      }
    case ev::kAbsolutePointer:
      // The absolute flag is taken before the code is looked at, so an unknown code
      // still leaves it pending for the frame.
      flags_ |= mf::kAbsolute;
      switch (event.code) {
        // Code 0 fills dx_ and code 1 fills dy_, as for relative motion, but with kAbsolute also
        // set for the frame.
        case 0:
          flags_ |= mf::kMove;
          dx_ = event.value;
          return true;
        case 1:
          flags_ |= mf::kMove;
          dy_ = event.value;
          return true;
        default:
          return false;
      }
    default:
      return false;
  }
}

}  // namespace crcp::ril
