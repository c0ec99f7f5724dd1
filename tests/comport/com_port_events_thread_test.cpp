// The port component over a scripted device (through DispatcherFactory): the
// status, timer and data notifications become the component's events in the
// documented order, and line errors and breaks are read through it.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "comport/com_port.h"
#include "tests/comport/com_port_fixture.h"
#include "tests/support/fake_device.h"

namespace vk {
namespace {

// Registers the serial-layer environment once for the whole test binary. The constant exists only
// so the registration runs during static initialisation.
const auto* const kLayer = ::testing::AddGlobalTestEnvironment(new test::SerialLayerEnvironment);

// Builds the string the events are compared as: for example, Text({5, 2}, "trigger") gives
// "trigger 5 2". A bool passed in becomes 0 or 1.
std::string Text(std::initializer_list<long> values, const char* name) {
  std::string s = name;
  for (long v : values) s += " " + std::to_string(v);
  return s;
}

// An open port component whose dispatcher is a FakeDevice, with every trigger
// event recorded in order.
class ComPortEventsTest : public ::testing::Test {
 protected:
  ComPortEventsTest() {
    // The port owns the device it creates. device_ is only a pointer kept for the tests, filled in
    // by the time SetOpen(true) below returns and used only after that.
    port_.SetDispatcherFactory([this](ZUdeVorivaVidArer& owner) {
      auto made = std::make_unique<test::FakeDevice>(&owner);
      device_ = made.get();
      return std::unique_ptr<TApdBaseDispatcher>(std::move(made));
    });
    port_.SetOnTrigger([this](ZUdeVorivaVidArer&, std::uint16_t msg, std::uint16_t handle, std::uint16_t data) {
      events_.push_back(Text({msg, handle, data}, "trigger"));
    });
    port_.SetOnTriggerAvail([this](ZUdeVorivaVidArer&, std::uint16_t n) { events_.push_back(Text({n}, "avail")); });
    port_.SetOnTriggerData([this](ZUdeVorivaVidArer&, std::uint16_t h) { events_.push_back(Text({h}, "data")); });
    port_.SetOnTriggerTimer([this](ZUdeVorivaVidArer&, std::uint16_t h) { events_.push_back(Text({h}, "timer")); });
    port_.SetOnTriggerStatus([this](ZUdeVorivaVidArer&, std::uint16_t h) { events_.push_back(Text({h}, "status")); });
    port_.SetOnTriggerLineError([this](ZUdeVorivaVidArer&, std::uint16_t error, bool lineBreak) {
      events_.push_back(Text({error, lineBreak}, "line error"));
    });
    port_.SetOnTriggerModemStatus([this](ZUdeVorivaVidArer&) { events_.push_back("modem status"); });
    port_.SetOnTriggerOutbuffFree([this](ZUdeVorivaVidArer&) { events_.push_back("outbuff free"); });
    port_.SetOnTriggerOutbuffUsed([this](ZUdeVorivaVidArer&) { events_.push_back("outbuff used"); });
    port_.SetOnTriggerOutSent([this](ZUdeVorivaVidArer&) { events_.push_back("out sent"); });
    port_.SetComNumber(1);
    port_.SetAvailThreshold(0);  // data-available notices would only add noise here
    port_.SetOpen(true);
  }

  // The events recorded from the first one naming `first` on.
  std::vector<std::string> EventsFrom(const std::string& first) const {
    // Returns the events from the first exact match to the end, or nothing when there is no match.
    // A PumpUntil predicate therefore stays false until that event is recorded.
    for (std::size_t i = 0; i < events_.size(); ++i) {
      if (events_[i] == first) return {events_.begin() + static_cast<std::ptrdiff_t>(i), events_.end()};
    }
    return {};
  }

  TApdComPort port_;
  test::FakeDevice* device_ = nullptr;
  std::vector<std::string> events_;
};

// kind and value are passed to AddStatusTrigger. cause then makes the device or the port produce
// the condition that trigger watches for.
struct StatusRow {
  const char* name;
  std::uint32_t kind;
  std::uint16_t value;
  void (*cause)(test::FakeDevice&, TApdComPort&);
  std::vector<std::string> specific;  // what follows OnTriggerStatus
};

class ComPortStatusTest : public ComPortEventsTest, public ::testing::WithParamInterface<StatusRow> {};

TEST_P(ComPortStatusTest, StatusNoticeRaisesTriggerStatusAndTheKindsEvent) {
  const StatusRow& row = GetParam();
  ASSERT_EQ(port_.PortState(), pstOpen);
  const int handle = port_.RequireDispatcher().AddStatusTrigger(row.kind, row.value);
  ASSERT_GT(handle, 0);
  row.cause(*device_, port_);
  const std::string status = Text({handle}, "status");
  // Waits until the status event is followed by exactly the row's events, no more and no fewer.
  ASSERT_TRUE(test::PumpUntil([&] { return EventsFrom(status).size() == 1 + row.specific.size(); }))
      << "events: " << ::testing::PrintToString(events_);
  const std::vector<std::string> after = EventsFrom(status);
  EXPECT_EQ(std::vector<std::string>(after.begin() + 1, after.end()), row.specific);
  // OnTrigger comes right before OnTriggerStatus, with the message and handle.
  const auto at = std::find(events_.begin(), events_.end(), status);
  ASSERT_NE(at, events_.begin());
  // Only the message and handle are checked, as a prefix; the data value that follows is not
  // compared.
  EXPECT_EQ(at[-1].rfind(Text({32260, handle}, "trigger"), 0), 0u) << at[-1];
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, ComPortStatusTest,
    ::testing::Values(
        StatusRow{"ModemLine", stModem, static_cast<std::uint16_t>(msCts << 8),
                  [](test::FakeDevice& d, TApdComPort&) { d.SetModemLines(msCts); }, {"modem status"}},
        StatusRow{"FramingError", stLine, leFraming | leBreak,
                  [](test::FakeDevice& d, TApdComPort&) { d.RaiseLineErrors(leFraming); }, {"line error 4 0"}},
        // The break is read before the line error, which then finds nothing.
        StatusRow{"Break", stLine, leFraming | leBreak,
                  [](test::FakeDevice& d, TApdComPort&) { d.RaiseLineErrors(leBreak); }, {"line error 0 1"}},
        StatusRow{"BreakAndParity", stLine, leParity | leBreak,
                  [](test::FakeDevice& d, TApdComPort&) { d.RaiseLineErrors(leParity | leBreak); },
                  {"line error 3 1"}},
        StatusRow{"OutputFree", stOutFree, 100, [](test::FakeDevice&, TApdComPort&) {}, {"outbuff free"}},
        StatusRow{"OutputUsed", stOutUsed, 10, [](test::FakeDevice&, TApdComPort&) {}, {"outbuff used"}},
        StatusRow{"OutputSent", stOutSent, 0, [](test::FakeDevice&, TApdComPort& p) { p.SendChar('s'); },
                  {"out sent"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ComPortEventsTest, TimerNoticeRaisesTriggerThenTriggerTimer) {
  const int handle = port_.RequireDispatcher().AddTimerTrigger(1);
  ASSERT_GT(handle, 0);
  const std::string timer = Text({handle}, "timer");
  ASSERT_TRUE(test::PumpUntil([&] { return !EventsFrom(timer).empty(); }));
  const auto at = std::find(events_.begin(), events_.end(), timer);
  ASSERT_NE(at, events_.begin());
  // Unlike the status case, the whole trigger event is compared, including a data value of 0.
  EXPECT_EQ(at[-1], Text({32259, handle, 0}, "trigger"));
}

TEST_F(ComPortEventsTest, DataNoticeCarriesTheTriggerLength) {
  // Five bytes arrive, but the trigger's data value must be 3: the length of "OK\r", not of
  // everything that came in.
  const int handle = port_.RequireDispatcher().AddDataTrigger("OK\r", false);
  ASSERT_GT(handle, 0);
  device_->Arrive("xxOK\r");
  const std::string data = Text({handle}, "data");
  ASSERT_TRUE(test::PumpUntil([&] { return !EventsFrom(data).empty(); }));
  const auto at = std::find(events_.begin(), events_.end(), data);
  ASSERT_NE(at, events_.begin());
  EXPECT_EQ(at[-1], Text({32258, handle, 3}, "trigger"));
}

TEST_F(ComPortEventsTest, LineErrorsAreReadThroughTheComponent) {
  device_->RaiseLineErrors(leOverrun);
  // Reading the line error clears it, so the next read gives 0. The break flag is also cleared by
  // reading it.
  ASSERT_TRUE(test::PumpUntil([&] { return port_.ReadLineError() == 2; }));
  EXPECT_EQ(port_.ReadLineError(), 0) << "reading cleared it";
  device_->RaiseLineErrors(leBreak);
  ASSERT_TRUE(test::PumpUntil([&] { return port_.ReadLineBreak(); }));
  EXPECT_FALSE(port_.ReadLineBreak());
}

// These are globals because a plain function handler cannot capture. They are atomic because the
// handler writes them while PumpUntil predicates read them.
std::atomic<int> timerNoticesSeen{0};
std::atomic<int> dataNoticesSeen{0};
void CountNotices(platform::UINT msg, platform::WPARAM, platform::LPARAM) {
  if (msg == msgTriggerTimer) ++timerNoticesSeen;
  if (msg == msgTriggerData) ++dataNoticesSeen;
}

TEST_F(ComPortEventsTest, WithNoTriggerEventAssignedTheComponentHearsNothing) {
  port_.SetOnTrigger(nullptr);
  port_.SetOnTriggerAvail(nullptr);
  port_.SetOnTriggerData(nullptr);
  port_.SetOnTriggerTimer(nullptr);
  port_.SetOnTriggerStatus(nullptr);
  port_.SetOnTriggerLineError(nullptr);
  port_.SetOnTriggerModemStatus(nullptr);
  port_.SetOnTriggerOutbuffFree(nullptr);
  port_.SetOnTriggerOutbuffUsed(nullptr);
  port_.SetOnTriggerOutSent(nullptr);
  int waitChars = 0;
  port_.SetOnWaitChar([&](ZUdeVorivaVidArer&, char) { ++waitChars; });  // only stored
  // A procedure handler still hears the dispatcher's notices, so the timer
  // is seen to fire and the bytes to arrive.
  TApdBaseDispatcher& d = port_.RequireDispatcher();
  // The counters are globals and outlive each test, so they are reset before the handler is
  // registered.
  timerNoticesSeen = 0;
  dataNoticesSeen = 0;
  d.RegisterProcHandler(&CountNotices);
  ASSERT_GT(d.AddTimerTrigger(1), 0);
  ASSERT_GT(d.AddDataTrigger("xyz", false), 0);
  device_->Arrive("xyz");
  ASSERT_TRUE(test::PumpUntil([] { return timerNoticesSeen.load() == 1 && dataNoticesSeen.load() == 1; }));
  // A few more passes of the dispatch loop: anything the component would
  // still be told has been delivered by then.
  const auto mark = test::FakeDevice::PassMark();
  ASSERT_TRUE(test::PumpUntil([&] { return test::FakeDevice::PassedSince(mark); }));
  EXPECT_TRUE(events_.empty()) << ::testing::PrintToString(events_);
  EXPECT_EQ(waitChars, 0) << "OnWaitChar is raised by no operation, not even arriving bytes";

  // Events assigned again: the component hears the next timer and the next
  // bytes, and still never raises OnWaitChar.
  int timers = 0;
  int data = 0;
  port_.SetOnTriggerTimer([&](ZUdeVorivaVidArer&, std::uint16_t) { ++timers; });
  port_.SetOnTriggerData([&](ZUdeVorivaVidArer&, std::uint16_t) { ++data; });
  // A new timer trigger is added for the handlers just set. The second "xyz" is matched by the
  // data trigger added earlier.
  ASSERT_GT(d.AddTimerTrigger(1), 0);
  device_->Arrive("xyz");
  EXPECT_TRUE(test::PumpUntil([&] { return timers == 1 && data == 1; }));
  EXPECT_EQ(waitChars, 0);
  // The handler is removed before the test ends, so later tests do not call CountNotices or change
  // its counters.
  d.DeregisterProcHandler(&CountNotices);
}

}  // namespace
}  // namespace vk
