/*
 * Drives TouchDevice with multitouch input events and checks the HID reports it writes to a
 * simulated bus device. TouchFixture puts one SimHidDevice with chosen ids on a SimHidBus and
 * builds the TouchDevice on that bus; Feed passes events one at a time and requires each to be
 * taken. Report builds the 65-byte report a test expects, so the tables compare whole byte vectors
 * with the device's record of what was sent. A frame is gathered from EV_ABS events and goes out
 * on EV_SYN or on ReleaseHeld, and Open must succeed before anything is sent.
 */
#include "services/remote_input/touch_device.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/input/sim_hid_bus.h"
#include "platform/input/sim_window_system.h"

namespace crcp::ril {
namespace {

using platform::input::HidDeviceInfo;
using platform::input::SimHidBus;
using platform::input::SimHidDevice;
using platform::input::SimWindowSystem;
using Bytes = std::vector<uint8_t>;

InputEvent Abs(uint16_t code, int32_t value) { return {1, 0, ev::kAbs, code, value}; }
InputEvent Syn() { return {1, 0, ev::kSyn, 0, 0}; }

// A touch device on a simulated bus holding one recording device with the given ids.
struct TouchFixture {
  // The defaults are the ids and usage the device accepts; OpenFailsWithoutOurDevice changes one
  // of them at a time so that Open finds no match.
  explicit TouchFixture(uint16_t vendor = 0x001F, uint16_t product = 0xBA1C,
                        uint16_t usage_page = 0xFF00, uint16_t usage = 0x01)
      : bus(std::make_shared<SimHidBus>()),
        windows(std::make_shared<SimWindowSystem>()),
        hid(std::make_shared<SimHidDevice>(HidDeviceInfo{"sim:0", vendor, product, usage_page, usage})),
        touch(platform::input::kNullWindow, bus, windows) {
    // The device is added before any Open, so the first enumeration already lists it.
    bus->AddDevice(hid);
  }
  void Feed(const std::vector<InputEvent>& events) {
    // Every event fed here must be taken, including ones the device ignores, such as touch size,
    // pressure and BTN_TOUCH.
    for (const auto& e : events) EXPECT_TRUE(touch.Process(e));
  }
  std::shared_ptr<SimHidBus> bus;
  std::shared_ptr<SimWindowSystem> windows;
  std::shared_ptr<SimHidDevice> hid;
  TouchDevice touch;
};

// The report layout: 40 16 01, contact k, contact k+1, count, 41 zero bytes.
Bytes Report(Bytes contact_k, Bytes contact_k1, uint8_t count) {
  // The byte offsets follow from this layout: contact k starts at 3 (status at 3, slot at 4),
  // contact k+1 starts at 13, and the count sits at 23, which later tests index directly.
  Bytes r = {0x40, 0x16, 0x01};
  r.insert(r.end(), contact_k.begin(), contact_k.end());
  // A missing second contact becomes ten zero bytes, so a single-contact report still has its
  // count at offset 23.
  if (contact_k1.empty()) contact_k1.assign(10, 0);
  r.insert(r.end(), contact_k1.begin(), contact_k1.end());
  r.push_back(count);
  // 3 + 10 + 10 + 1 = 24 bytes so far, padded with zeros to 65.
  r.resize(65, 0);
  return r;
}

// Each contact is a status byte, its slot, then x, y, width and height as little-endian 16-bit
// values. Positions are sent at half the event value (x 1000 becomes 500, 0x200 becomes 0x100),
// and width 20 and height 30 are the same in every row. The id byte is the slot, not the tracking
// id: the first row sets tracking id 5 and sends id 0. With three contacts, only the first report
// of the frame carries the total count 3; the second carries 0.
TEST(TouchDevice, ReportTable) {
  struct Case {
    const char* name;
    std::vector<InputEvent> events;
    std::vector<Bytes> reports;
  };
  const std::vector<Case> cases = {
      {"one contact",
       {Abs(ev::kAbsMtSlot, 0), Abs(ev::kAbsMtTrackingId, 5), Abs(ev::kAbsMtPositionX, 1000),
        Abs(ev::kAbsMtPositionY, 600), Syn()},
       // status 7, id 0, x 500 = F4 01, y 300 = 2C 01, w 20, h 30
       {Report({0x07, 0x00, 0xF4, 0x01, 0x2C, 0x01, 0x14, 0x00, 0x1E, 0x00}, {}, 1)}},
      {"three contacts make two reports",
       {Abs(ev::kAbsMtSlot, 0), Abs(ev::kAbsMtPositionX, 2), Abs(ev::kAbsMtPositionY, 4),
        Abs(ev::kAbsMtSlot, 1), Abs(ev::kAbsMtPositionX, 6), Abs(ev::kAbsMtPositionY, 8),
        Abs(ev::kAbsMtSlot, 2), Abs(ev::kAbsMtPositionX, 0x200), Abs(ev::kAbsMtPositionY, 12),
        Syn()},
       {Report({7, 0, 1, 0, 2, 0, 20, 0, 30, 0}, {7, 1, 3, 0, 4, 0, 20, 0, 30, 0}, 3),
        Report({7, 2, 0x00, 0x01, 6, 0, 20, 0, 30, 0}, {}, 0)}},
      {"empty frame sends nothing", {Syn()}, {}},
      {"position and tracking id before any slot are ignored",
       {Abs(ev::kAbsMtPositionX, 100), Abs(ev::kAbsMtTrackingId, -1), Syn()},
       {}},
      {"slot 70000 and -1 select nothing",
       {Abs(ev::kAbsMtSlot, 70000), Abs(ev::kAbsMtPositionX, 100), Abs(ev::kAbsMtSlot, -1),
        Abs(ev::kAbsMtPositionY, 100), Syn()},
       {}},
      {"touch size, pressure and BTN_TOUCH are taken and ignored",
       {Abs(ev::kAbsMtSlot, 3), Abs(ev::kAbsMtTouchMajor, 9), Abs(ev::kAbsMtPressure, 9),
        {1, 0, ev::kKey, ev::kBtnTouch, 1}, Syn()},
       {Report({7, 3, 0, 0, 0, 0, 20, 0, 30, 0}, {}, 1)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row gets a fresh fixture, so no slot state carries over from one case to the next.
    TouchFixture f;
    ASSERT_TRUE(f.touch.Open());
    f.Feed(c.events);
    // A row with no reports checks that nothing was sent at all.
    EXPECT_EQ(f.hid->Reports(), c.reports);
  }
}

TEST(TouchDevice, ReleaseInALaterFrameKeepsLastCoordinates) {
  TouchFixture f;
  ASSERT_TRUE(f.touch.Open());
  // Frame one sends slot 4 as touching at (40, 80), halved to (20, 40). Frame two lifts it with
  // tracking id -1 and no position, and the lift report has status 4 with those same halved
  // coordinates.
  f.Feed({Abs(ev::kAbsMtSlot, 4), Abs(ev::kAbsMtPositionX, 40), Abs(ev::kAbsMtPositionY, 80), Syn()});
  f.Feed({Abs(ev::kAbsMtSlot, 4), Abs(ev::kAbsMtTrackingId, -1), Syn()});
  auto reports = f.hid->Reports();
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[1], Report({4, 4, 20, 0, 40, 0, 20, 0, 30, 0}, {}, 1));
}

// When injection ends, the contacts the device was last sent as touching are lifted as
// one frame, at their last position; nothing else is sent, and a second release sends
// nothing more.
TEST(TouchDevice, ReleaseHeldLiftsWhatTheDeviceHolds) {
  struct Case {
    const char* name;
    std::vector<InputEvent> events;  // before the release
    std::vector<Bytes> lift;         // the reports the release adds
  };
  // In the second row, slot 1 is lifted and given tracking id 9 within one frame, so it stays
  // held; it is lifted at (20, 0) because no y was ever set. In the third row the receiver's own
  // lift leaves nothing held.
  const std::vector<Case> cases = {
      {"two contacts",
       {Abs(ev::kAbsMtSlot, 0), Abs(ev::kAbsMtPositionX, 40), Abs(ev::kAbsMtPositionY, 80),
        Abs(ev::kAbsMtSlot, 2), Abs(ev::kAbsMtPositionX, 6), Abs(ev::kAbsMtPositionY, 8), Syn()},
       {Report({4, 0, 20, 0, 40, 0, 20, 0, 30, 0}, {4, 2, 3, 0, 4, 0, 20, 0, 30, 0}, 2)}},
      {"lifted and touched again in one frame",
       {Abs(ev::kAbsMtSlot, 1), Abs(ev::kAbsMtPositionX, 40), Syn(), Abs(ev::kAbsMtSlot, 1),
        Abs(ev::kAbsMtTrackingId, -1), Abs(ev::kAbsMtSlot, 1), Abs(ev::kAbsMtTrackingId, 9), Syn()},
       {Report({4, 1, 20, 0, 0, 0, 20, 0, 30, 0}, {}, 1)}},
      {"lifted by the receiver",
       {Abs(ev::kAbsMtSlot, 0), Syn(), Abs(ev::kAbsMtSlot, 0), Abs(ev::kAbsMtTrackingId, -1), Syn()},
       {}},
      // Never sent: the device holds nothing of it, and the frame is dropped.
      {"a frame without its EV_SYN", {Abs(ev::kAbsMtSlot, 5), Abs(ev::kAbsMtPositionX, 40)}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TouchFixture f;
    ASSERT_TRUE(f.touch.Open());
    f.Feed(c.events);
    std::vector<Bytes> expected = f.hid->Reports();
    expected.insert(expected.end(), c.lift.begin(), c.lift.end());
    // The second ReleaseHeld and the bare EV_SYN must add nothing: once released the device holds
    // no contacts, and an empty frame sends nothing.
    f.touch.ReleaseHeld();
    f.touch.ReleaseHeld();
    f.Feed({Syn()});
    EXPECT_EQ(f.hid->Reports(), expected);
  }
}

// All 256 slots held: one more than a frame's count byte holds, so two lift frames.
TEST(TouchDevice, ReleaseOfEverySlotKeepsTheCountInItsByte) {
  TouchFixture f;
  ASSERT_TRUE(f.touch.Open());
  // kMaxSlot is the last slot, so this loop selects 256 slots. EV_SYN after slot 254 sends slots 0
  // to 254 (255 contacts, two per report, 128 reports), and EV_SYN after slot 255 sends that slot
  // in one more report.
  for (int slot = 0; slot <= TouchDevice::kMaxSlot; ++slot) {
    f.Feed({Abs(ev::kAbsMtSlot, slot)});
    if (slot == 254 || slot == 255) f.Feed({Syn()});
  }
  const size_t held = f.hid->Reports().size();
  ASSERT_EQ(held, 129u);  // 255 contacts in 128 reports, then one
  // Lifting 256 contacts takes two frames because the count byte stops at 255: 128 reports
  // counting 255, then one counting 1 for slot 255. Offset 3, the first contact's status, reads 4
  // in a lift.
  f.touch.ReleaseHeld();
  auto reports = f.hid->Reports();
  ASSERT_EQ(reports.size(), 2 * held);
  EXPECT_EQ(reports[held][23], 255);
  EXPECT_EQ(reports[held][3], 4);
  EXPECT_EQ(reports.back()[23], 1);
  EXPECT_EQ(reports.back()[4], 255);  // the last slot
}

// The device is never opened here, and these events are refused all the same, which leaves them
// for another device to take.
TEST(TouchDevice, EventsOtherDevicesOwnAreRefused) {
  TouchFixture f;
  for (const InputEvent& e : std::vector<InputEvent>{{1, 0, ev::kKey, ev::kBtnLeft, 1},
                                                     {1, 0, ev::kRel, ev::kRelX, 1},
                                                     Abs(50, 1), Abs(55, 1), Abs(46, 1), Abs(59, 1),
                                                     {1, 0, ev::kAbsolutePointer, 0, 1}})
    EXPECT_FALSE(f.touch.Process(e)) << e.type << "/" << e.code;
}

TEST(TouchDevice, FailedReportDropsRestOfFrameOnly) {
  TouchFixture f;
  ASSERT_TRUE(f.touch.Open());
  // The first send fails, and the device drops the rest of that frame. The failed report is not
  // recorded, so SendCount is 1 and Reports is empty; the next three-contact frame still goes out
  // whole as two reports.
  f.hid->FailReportAt(0);
  const std::vector<InputEvent> three = {Abs(ev::kAbsMtSlot, 0), Abs(ev::kAbsMtSlot, 1),
                                         Abs(ev::kAbsMtSlot, 2), Syn()};
  f.Feed(three);
  EXPECT_EQ(f.hid->SendCount(), 1u);  // the second report of the frame is never sent
  EXPECT_TRUE(f.hid->Reports().empty());
  f.Feed(three);
  EXPECT_EQ(f.hid->Reports().size(), 2u);
}

TEST(TouchDevice, FrameWithoutSynIsCapped) {
  TouchFixture f;
  ASSERT_TRUE(f.touch.Open());
  // Slots 0 and 1 alternate a thousand times without EV_SYN, and the frame stops growing at 255
  // contacts. EV_SYN then sends 128 reports, and the first carries count 255.
  for (int i = 0; i < 1000; ++i) EXPECT_TRUE(f.touch.Process(Abs(ev::kAbsMtSlot, i % 2)));
  f.Feed({Syn()});
  auto reports = f.hid->Reports();
  ASSERT_EQ(reports.size(), 128u);  // 255 contacts, two per report
  EXPECT_EQ(reports[0][23], 255);
}

TEST(TouchDevice, NothingIsSentOnceTheWindowIsGone) {
  auto bus = std::make_shared<SimHidBus>();
  auto hid = std::make_shared<SimHidDevice>(HidDeviceInfo{"sim:0", 0x001F, 0xBA1C, 0xFF00, 0x01});
  bus->AddDevice(hid);
  auto windows = std::make_shared<SimWindowSystem>();
  windows->AddWindow(42);
  // Window 42 exists when the device opens. After it is removed, the second frame is still taken
  // but not sent, which leaves only the first report.
  TouchDevice touch(42, bus, windows);
  ASSERT_TRUE(touch.Open());
  touch.Process(Abs(ev::kAbsMtSlot, 0));
  touch.Process(Syn());
  windows->RemoveWindow(42);
  touch.Process(Abs(ev::kAbsMtSlot, 0));
  touch.Process(Syn());
  EXPECT_EQ(hid->Reports().size(), 1u);
}

TEST(TouchDevice, OpenTriesTheFiveHardwareIdsInOrder) {
  // The fixture's device matches pair index i, and kHardwareIds is tried in order, so Open makes i
  // + 1 attempts before it succeeds.
  for (size_t pair = 0; pair < TouchDevice::kHardwareIds.size(); ++pair) {
    SCOPED_TRACE(pair);
    const auto ids = TouchDevice::kHardwareIds[pair];
    TouchFixture f(ids.first, ids.second);
    ASSERT_TRUE(f.touch.Open());
    // Each attempt opens the one present device and checks it against its pair.
    EXPECT_EQ(f.bus->OpenAttempts().size(), pair + 1);
    f.Feed({Abs(ev::kAbsMtSlot, 0), Syn()});
    EXPECT_EQ(f.hid->Reports().size(), 1u);
  }
}

TEST(TouchDevice, OpenFailsWithoutOurDevice) {
  struct Case {
    const char* name;
    uint16_t vendor, product, usage_page, usage;
    bool open_fails, enumerate_fails;
  };
  for (const Case& c : {Case{"other ids", 0x001F, 0xBA2C, 0xFF00, 0x01, false, false},
                        Case{"other usage page", 0x001F, 0xBA1C, 0x000D, 0x01, false, false},
                        Case{"other usage", 0x001F, 0xBA1C, 0xFF00, 0x04, false, false},
                        Case{"not openable", 0x001F, 0xBA1C, 0xFF00, 0x01, true, false},
                        Case{"bus not listable", 0x001F, 0xBA1C, 0xFF00, 0x01, false, true}}) {
    SCOPED_TRACE(c.name);
    TouchFixture f(c.vendor, c.product, c.usage_page, c.usage);
    f.hid->SetOpenFails(c.open_fails);
    f.bus->SetEnumerateFails(c.enumerate_fails);
    EXPECT_FALSE(f.touch.Open());
    // With no match, all five pairs are tried; when the bus cannot be listed, no device is opened
    // at all.
    EXPECT_EQ(f.bus->OpenAttempts().size(), c.enumerate_fails ? 0u : 5u);
    // Not open: a frame is consumed and goes nowhere.
    f.Feed({Abs(ev::kAbsMtSlot, 0), Syn()});
    EXPECT_TRUE(f.hid->Reports().empty());
  }
}

}  // namespace
}  // namespace crcp::ril
