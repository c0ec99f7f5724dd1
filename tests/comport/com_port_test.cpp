// The port component without a running port: defaults, the setters on a
// closed port, the checks before an open, failed opens, loading, the notify
// list, copying, and the port chooser's number conversion.

#include "comport/com_port.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "comport/port_chooser.h"
#include "dispatcher/serial_device.h"
#include "errors/exceptions.h"
#include "errors/error_codes.h"
#include "platform/window.h"
#include "tests/comport/com_port_fixture.h"
#include "tests/platform/message_recorder.h"
#include "tests/support/pty_pair.h"

namespace vk {
namespace {

// Registers the serial layer environment with gtest, so the layer is started before the first test
// runs and stopped after the last one. The returned pointer is not used again.
const auto* const kLayer = ::testing::AddGlobalTestEnvironment(new test::SerialLayerEnvironment);

// Pins every property of a freshly made component. AutoOpen and PromptForPort start true while
// Open starts false, so the first read of the dispatcher on a fresh port tries to open it and asks
// for a port number.
TEST(ComPortDefaultsTest, EveryPropertyStartsAtItsDefault) {
  TApdComPort port;
  EXPECT_STREQ(port.VodeVersion(), "v2.58");
  EXPECT_EQ(port.DeviceLayer(), dlWin32);
  EXPECT_EQ(port.ComNumber(), 0);
  EXPECT_EQ(port.Baud(), 19200);
  EXPECT_TRUE(port.PromptForPort());
  EXPECT_EQ(port.Parity(), pNone);
  EXPECT_EQ(port.DataBits(), 8);
  EXPECT_EQ(port.StopBits(), 1);
  EXPECT_EQ(port.InSize(), 4096);
  EXPECT_EQ(port.OutSize(), 4096);
  EXPECT_TRUE(port.AutoOpen());
  EXPECT_FALSE(port.Open());
  EXPECT_TRUE(port.DTR());
  EXPECT_TRUE(port.RTS());
  EXPECT_TRUE(port.HWFlowOptions().Empty());
  EXPECT_EQ(port.SWFlowOptions(), swfNone);
  EXPECT_EQ(port.XOnChar(), 17);
  EXPECT_EQ(port.XOffChar(), 19);
  EXPECT_EQ(port.BufferFull(), 0);
  EXPECT_EQ(port.BufferResume(), 0);
  EXPECT_EQ(port.Tracing(), tlOff);
  EXPECT_EQ(port.TraceSize(), 10000u);
  EXPECT_EQ(port.TraceName(), "VODE.TRC");
  EXPECT_TRUE(port.TraceHex());
  EXPECT_EQ(port.Logging(), tlOff);
  EXPECT_EQ(port.LogSize(), 10000u);
  EXPECT_EQ(port.LogName(), "VODE.LOG");
  EXPECT_TRUE(port.LogHex());
  EXPECT_TRUE(port.UseMSRShadow());
  EXPECT_TRUE(port.UseEventWord());
  EXPECT_EQ(port.CommNotificationLevel(), 10);
  EXPECT_EQ(port.TapiMode(), tmAuto);
  EXPECT_FALSE(port.RS485Mode());
  EXPECT_EQ(port.Tag(), 0);
  EXPECT_EQ(port.AvailThreshold(), 1);
  EXPECT_EQ(port.PriorityBoost(), 0);
  EXPECT_EQ(port.TapiDeviceHandle(), 0);
  EXPECT_FALSE(port.DispatcherFactory());
  EXPECT_EQ(port.PortState(), pstClosed);
  EXPECT_FALSE(port.ForceApply());
  EXPECT_FALSE(port.OpenAtLoad());
  EXPECT_FALSE(port.ReopenPending());
  EXPECT_FALSE(port.RestoreTriggersOnOpen());
  EXPECT_EQ(port.NotifyWindow(), 0u);
  EXPECT_EQ(port.NotifyListCount(), 0u);
}

// ComNumber is 0 and AutoOpen is on, so CurrentDispatcher tries to open and the missing port
// number raises. With AutoOpen off it only returns null, while RequireDispatcher raises
// ECommNotOpen where CurrentDispatcher gives null.
TEST(ComPortDefaultsTest, CurrentDispatcherOpensWithAutoOpenAndRaisesWithoutAPort) {
  TApdComPort port;
  EXPECT_THROW(port.CurrentDispatcher(), ENoPortSelected);
  port.SetAutoOpen(false);
  EXPECT_EQ(port.CurrentDispatcher(), nullptr);
  EXPECT_THROW(port.RequireDispatcher(), ECommNotOpen);
}

// ---- Setters on a closed port

TEST(ComPortSetterTest, ClosedPortOnlyStoresLineSettings) {
  // On a closed port each setter only stores its value. PortState still being pstClosed shows that
  // none of them opened the port.
  TApdComPort port;
  port.SetBaud(9600);
  port.SetParity(pEven);
  port.SetDataBits(7);
  port.SetStopBits(2);
  port.SetDTR(false);
  port.SetRTS(false);
  port.SetXOnChar('Q');
  EXPECT_EQ(port.Baud(), 9600);
  EXPECT_EQ(port.Parity(), pEven);
  EXPECT_EQ(port.DataBits(), 7);
  EXPECT_EQ(port.StopBits(), 2);
  EXPECT_FALSE(port.DTR());
  EXPECT_FALSE(port.RTS());
  EXPECT_EQ(port.XOnChar(), 'Q');
  EXPECT_EQ(port.PortState(), pstClosed);
}

// With the default InSize of 4096, 90% is 3686.4, kept as 3686, and 10% is 409.6, kept as 409, so
// the fractions are cut off, not rounded. hwfUseRTS alone reads back as option value 2 and leaves
// RS485 mode off.
TEST(ComPortSetterTest, HardwareFlowFixesThresholdsAtNinetyAndTenPercent) {
  TApdComPort port;
  port.SetHWFlowOptions({hwfUseRTS});
  EXPECT_EQ(port.BufferFull(), 3686);
  EXPECT_EQ(port.BufferResume(), 409);
  EXPECT_EQ(port.HWFlowOptions().OptionValue(), 2u);
  EXPECT_FALSE(port.RS485Mode());
}

// Software flow splits the buffer by quarters: three quarters of 4096 is 3072 and one quarter is
// 1024.
TEST(ComPortSetterTest, SoftwareFlowFixesThresholdsAtThreeQuartersAndAQuarter) {
  TApdComPort port;
  port.SetSWFlowOptions(swfBoth);
  EXPECT_EQ(port.BufferFull(), 3072);
  EXPECT_EQ(port.BufferResume(), 1024);
}

// The software setting runs first and fixes 3072 and 1024. The later hardware setting finds the
// thresholds already set and within InSize, so it does not apply its 90/10 split.
TEST(ComPortSetterTest, WhicheverFlowSettingComesFirstFixesTheThresholdsForBoth) {
  TApdComPort port;
  port.SetSWFlowOptions(swfReceive);
  port.SetHWFlowOptions({hwfRequireCTS});
  EXPECT_EQ(port.BufferFull(), 3072);
  EXPECT_EQ(port.BufferResume(), 1024);
}

// The first call fixes 3686 and 409 for an InSize of 4096. After InSize shrinks to 1000, the next
// flow setting finds BufferFull above the new size and recomputes it as 90% of 1000, 900;
// BufferResume 409 is still below 900 and stays.
TEST(ComPortSetterTest, ThresholdsFollowAnInSizeTheyNoLongerFit) {
  TApdComPort port;
  port.SetHWFlowOptions({hwfUseDTR});
  port.SetInSize(1000);
  port.SetHWFlowOptions({hwfUseDTR, hwfRequireDSR});
  EXPECT_EQ(port.BufferFull(), 900);
  EXPECT_EQ(port.BufferResume(), 409) << "still below BufferFull: kept";
}

// 5000 is above InSize 4096, so it becomes 90% of 4096, 3686. 2000 fits and is stored as given.
TEST(ComPortSetterTest, BufferFullAboveInSizeBecomesNinetyPercent) {
  TApdComPort port;
  port.SetBufferFull(5000);
  EXPECT_EQ(port.BufferFull(), 3686);
  port.SetBufferFull(2000);
  EXPECT_EQ(port.BufferFull(), 2000);
}

// A resume of 2500 is above BufferFull 2000 and becomes 2000 / 10 = 200. 1500 fits and is kept.
TEST(ComPortSetterTest, BufferResumeAboveBufferFullBecomesATenthOfIt) {
  TApdComPort port;
  port.SetBufferFull(2000);
  port.SetBufferResume(2500);
  EXPECT_EQ(port.BufferResume(), 200);
  port.SetBufferResume(1500);
  EXPECT_EQ(port.BufferResume(), 1500);
}

// Turning RS485 on removes hwfUseRTS and hwfRequireCTS from the hardware options, keeps hwfUseDTR
// and clears RTS. A later hardware setting with no RTS-side option keeps RS485 on; one with
// hwfRequireCTS turns it off.
TEST(ComPortSetterTest, RS485ModeGivesUpTheRtsLinesAndRtsHandshakeEndsIt) {
  TApdComPort port;
  port.SetHWFlowOptions({hwfUseDTR, hwfUseRTS, hwfRequireCTS});
  port.SetRS485Mode(true);
  EXPECT_TRUE(port.RS485Mode());
  EXPECT_EQ(port.HWFlowOptions(), THWFlowOptionSet({hwfUseDTR}));
  EXPECT_FALSE(port.RTS());

  port.SetHWFlowOptions({hwfUseDTR, hwfRequireDSR});
  EXPECT_TRUE(port.RS485Mode()) << "DTR and DSR do not touch the RTS line";
  port.SetHWFlowOptions({hwfRequireCTS});
  EXPECT_FALSE(port.RS485Mode());
}

// One row of the closed-port table: the trace or log state requested and the state that reads back
// afterwards.
struct ClosedTraceRow {
  const char* name;
  TTraceLogState requested;
  TTraceLogState stored;
};

class ClosedTraceTest : public ::testing::TestWithParam<ClosedTraceRow> {};

// Both start at tlOn, so each row shows what a request does to a wish to run. Only tlOff and tlOn
// are stored on a closed port; the command states dump, append, clear and pause all read back as
// tlOff.
TEST_P(ClosedTraceTest, TracingAndLoggingKeepOnlyTheWishToRun) {
  TApdComPort port;
  port.SetTracing(tlOn);
  port.SetLogging(tlOn);
  port.SetTracing(GetParam().requested);
  port.SetLogging(GetParam().requested);
  EXPECT_EQ(port.Tracing(), GetParam().stored);
  EXPECT_EQ(port.Logging(), GetParam().stored);
}

INSTANTIATE_TEST_SUITE_P(Requests, ClosedTraceTest,
                         ::testing::Values(ClosedTraceRow{"tlOff", tlOff, tlOff},
                                           ClosedTraceRow{"tlOn", tlOn, tlOn},
                                           ClosedTraceRow{"tlDump", tlDump, tlOff},
                                           ClosedTraceRow{"tlAppend", tlAppend, tlOff},
                                           ClosedTraceRow{"tlClear", tlClear, tlOff},
                                           ClosedTraceRow{"tlPause", tlPause, tlOff}),
                         [](const auto& info) { return std::string(info.param.name); });

// The trace size is capped at 4,000,000 and the log size at 16,000,000. Names are cut to 255
// characters, whether they come in at 300 or at 256.
TEST(ComPortSetterTest, SizesAreCappedAndNamesCut) {
  TApdComPort port;
  port.SetTraceSize(5'000'000);
  port.SetLogSize(20'000'000);
  EXPECT_EQ(port.TraceSize(), 4'000'000u);
  EXPECT_EQ(port.LogSize(), 16'000'000u);
  port.SetTraceName(std::string(300, 't'));
  port.SetLogName(std::string(256, 'l'));
  EXPECT_EQ(port.TraceName(), std::string(255, 't'));
  EXPECT_EQ(port.LogName(), std::string(255, 'l'));
}

// Each of the other layers is refused, and dlWin32 stays after every attempt.
TEST(ComPortSetterTest, OnlyTheSupportedDeviceLayerIsAccepted) {
  TApdComPort port;
  for (TDeviceLayer layer : {dlWin16, dlFossil, dlWinsock}) {
    port.SetDeviceLayer(layer);
    EXPECT_EQ(port.DeviceLayer(), dlWin32);
  }
}

// UseMSRShadow stays true whatever is written. CommNotificationLevel is stored as given, which
// shows the neighbouring setter still works.
TEST(ComPortSetterTest, UseMSRShadowIgnoresWrites) {
  TApdComPort port;
  port.SetUseMSRShadow(false);
  EXPECT_TRUE(port.UseMSRShadow());
  port.SetCommNotificationLevel(3);
  EXPECT_EQ(port.CommNotificationLevel(), 3);
}

// ---- Before an open: the port number

TEST(ComPortNumberTest, NoPortAndNoPromptRaisesWithoutAsking) {
  // With PromptForPort off and ComNumber 0, the open raises at once. The chooser's count of 0
  // shows it was never asked, and both Open and PortState stay closed.
  TApdComPort port;
  test::ScriptedChooser chooser(5);
  port.SetPortChooser(&chooser);
  port.SetPromptForPort(false);
  const auto message = test::MessageRaised<ENoPortSelected>([&] { port.SetOpen(true); });
  EXPECT_EQ(message, "The ComNumber property of the TApdComPort has not been set");
  EXPECT_EQ(chooser.asked, 0);
  EXPECT_FALSE(port.Open());
  EXPECT_EQ(port.PortState(), pstClosed);
}

// Here the chooser is installed for the whole program through InstalledChooser instead of being
// set on the port. A refusal raises with code errNoPortSelected after exactly one question, and
// ComNumber stays 0.
TEST(ComPortNumberTest, RefusedPromptRaisesAndStaysClosed) {
  TApdComPort port;
  test::ScriptedChooser chooser(std::nullopt);
  test::InstalledChooser installed(&chooser);
  try {
    port.SetOpen(true);
    FAIL() << "no exception";
  } catch (const ENoPortSelected& e) {
    EXPECT_EQ(e.ErrorCode(), errNoPortSelected);
  }
  EXPECT_EQ(chooser.asked, 1);
  EXPECT_FALSE(port.Open());
  EXPECT_EQ(port.ComNumber(), 0);
}

// No chooser is set on the port and none is installed, so the prompt behaves as if the operator
// had refused.
TEST(ComPortNumberTest, NoChooserInstalledCountsAsRefused) {
  TApdComPort port;
  EXPECT_THROW(port.SetOpen(true), ENoPortSelected);
}

// The chooser throws PortNumberOfItem's conversion error for an empty item before it answers. That
// error passes through SetOpen as it is, instead of becoming ENoPortSelected, and the port stays
// closed.
TEST(ComPortNumberTest, ChooserErrorEndsTheOpenAttempt) {
  TApdComPort port;
  test::ScriptedChooser chooser(std::nullopt);
  chooser.RaiseOnAsk([] { PortNumberOfItem(""); });
  port.SetPortChooser(&chooser);
  const auto message = test::MessageRaised<EConvertError>([&] { port.SetOpen(true); });
  EXPECT_EQ(message, "'' is not a valid integer value");
  EXPECT_FALSE(port.Open());
  EXPECT_EQ(port.PortState(), pstClosed);
}

// The ports folder has no links, so COM4 has no device and the open fails with EBadId. The
// chooser's answer is stored in ComNumber before the device open is tried, so it survives the
// failure.
TEST(ComPortNumberTest, AcceptedPortIsTheOneOpened) {
  test::PortsDir ports;  // empty: COM4 does not exist
  TApdComPort port;
  test::ScriptedChooser chooser(4);
  port.SetPortChooser(&chooser);
  EXPECT_THROW(port.SetOpen(true), EBadId);
  EXPECT_EQ(port.ComNumber(), 4) << "the operator's choice is kept";
}

// ---- Failed opens

TEST(ComPortOpenFailureTest, MissingDeviceIsBadIdAndLeavesNothingBehind) {
  // Besides the message, a failed device open leaves no notify window and no dispatcher. AutoOpen
  // is turned off before CurrentDispatcher is read, so that the read does not try to open again.
  test::PortsDir ports;
  TApdComPort port;
  port.SetComNumber(3);
  const auto message = test::MessageRaised<EBadId>([&] { port.SetOpen(true); });
  EXPECT_EQ(message, "ie_BadId - Specified comport doesn't exist");
  EXPECT_FALSE(port.Open());
  EXPECT_EQ(port.PortState(), pstClosed);
  EXPECT_EQ(port.NotifyWindow(), 0u);
  port.SetAutoOpen(false);
  EXPECT_EQ(port.CurrentDispatcher(), nullptr);
}

// The test itself holds the slave through a SerialDevice, so the component's own open of COM2
// fails with EAlreadyOpen.
TEST(ComPortOpenFailureTest, PortHeldElsewhereIsAlreadyOpen) {
  test::PtyPort pty(2);
  SerialDevice holder;
  ASSERT_EQ(holder.Open(pty.pty().slavePath()), 0u);
  TApdComPort port;
  port.SetComNumber(2);
  const auto message = test::MessageRaised<EAlreadyOpen>([&] { port.SetOpen(true); });
  EXPECT_EQ(message, "ie_Open - device already open");
  EXPECT_FALSE(port.Open());
  EXPECT_EQ(port.PortState(), pstClosed);
}

// A dispatcher factory that returns an empty pointer makes the open fail with ENullApi. No device
// is needed, because the factory step is the one that fails.
TEST(ComPortOpenFailureTest, FactoryThatMakesNoDispatcherIsNullApi) {
  TApdComPort port;
  port.SetComNumber(1);
  port.SetDispatcherFactory([](ZUdeVorivaVidArer&) { return std::unique_ptr<TApdBaseDispatcher>(); });
  const auto message = test::MessageRaised<ENullApi>([&] { port.SetOpen(true); });
  EXPECT_EQ(message, "No device layer specified");
  EXPECT_FALSE(port.Open());
  EXPECT_EQ(port.PortState(), pstClosed);
}

// With AutoOpen off, SendChar on a closed port raises ECommNotOpen instead of opening the port.
TEST(ComPortOpenFailureTest, SendCharOnAClosedPortWithoutAutoOpenIsNotOpen) {
  TApdComPort port;
  port.SetAutoOpen(false);
  port.SetComNumber(1);
  const auto message = test::MessageRaised<ECommNotOpen>([&] { port.SendChar('T'); });
  EXPECT_EQ(message, "ie_NOpen - device not open");
  EXPECT_EQ(port.PortState(), pstClosed);
}

// On a closed port, ReadLineError gives 0 and ReadLineBreak gives false instead of raising.
TEST(ComPortOpenFailureTest, ClosedPortReadsNoLineErrorAndNoBreak) {
  TApdComPort port;
  EXPECT_EQ(port.ReadLineError(), 0);
  EXPECT_FALSE(port.ReadLineBreak());
  port.SetOpen(false);
  EXPECT_EQ(port.PortState(), pstClosed) << "closing a closed port does nothing";
}

// ---- Loading

TEST(ComPortLoadingTest, OpenWhileLoadingOnlyRecordsTheWish) {
  // While loading, SetOpen(true) sets Open and OpenAtLoad but opens nothing. EndLoading then tries
  // the open. Its failure does not leave EndLoading but goes to the application's exception
  // handling, captured here, and both flags end up cleared.
  test::PortsDir ports;
  TApdComPort port;
  port.BeginLoading();
  port.SetComNumber(9);
  port.SetOpen(true);
  EXPECT_TRUE(port.Open());
  EXPECT_TRUE(port.OpenAtLoad());
  EXPECT_EQ(port.PortState(), pstClosed);
  EXPECT_EQ(port.CurrentDispatcher(), nullptr) << "nothing opens by itself while loading";

  test::CaughtByApplication caught;
  port.EndLoading();  // COM9 does not exist
  ASSERT_EQ(caught.messages.size(), 1u);
  EXPECT_EQ(caught.messages[0], "ie_BadId - Specified comport doesn't exist");
  EXPECT_FALSE(port.Open());
  EXPECT_FALSE(port.OpenAtLoad());
  EXPECT_EQ(port.PortState(), pstClosed);
}

// RequestOpenAtLoad only records the wish when AutoOpen is on.
TEST(ComPortLoadingTest, OpenAtLoadRequestFollowsAutoOpen) {
  TApdComPort manual;
  manual.SetAutoOpen(false);
  manual.RequestOpenAtLoad();
  EXPECT_FALSE(manual.OpenAtLoad());

  TApdComPort automatic;
  automatic.RequestOpenAtLoad();
  EXPECT_TRUE(automatic.OpenAtLoad());
}

// The application's handler itself throws while handling the failed open at the end of loading.
// EndLoading still returns normally, and Open ends false.
TEST(ComPortLoadingTest, ApplicationHandlerFailureDoesNotEscape) {
  test::PortsDir ports;
  test::ScopedApplicationHandler failing([](const std::exception&) { throw std::runtime_error("box"); });
  TApdComPort port;
  port.BeginLoading();
  port.SetComNumber(9);
  port.SetOpen(true);
  EXPECT_NO_THROW(port.EndLoading());
  EXPECT_FALSE(port.Open());
}

// ---- Notify list and copying

TEST(ComPortNotifyListTest, PositionsAndDeregistrationOfEveryEntryOfAWindow) {
  // Positions count from 0 and each registration appends, so one window can hold two entries (0
  // and 2), and a callback takes the next free slot. Deregistering window 11 removes both of its
  // entries; an unknown window removes nothing.
  TApdComPort port;
  EXPECT_EQ(port.RegisterNotifyWindow(11), 0);
  EXPECT_EQ(port.RegisterNotifyWindow(12), 1);
  EXPECT_EQ(port.RegisterNotifyWindow(11), 2);
  EXPECT_EQ(port.RegisterNotifyCallback([](ZUdeVorivaVidArer&, bool) {}), 3);
  port.DeregisterNotifyWindow(11);
  EXPECT_EQ(port.NotifyListCount(), 2u);
  port.DeregisterNotifyWindow(99);
  EXPECT_EQ(port.NotifyListCount(), 2u);
}

// Three windows A, B, C registered in that order (so C is told first); while
// it is told of the open, one of them deregisters one of them.
struct NoticeWalkRow {
  const char* name;
  int deregistering;       // 0 A, 1 B, 2 C
  int deregistered;
  std::array<int, 3> told;  // how often A, B and C heard of the open
};
// gtest calls this to print a row by its name in failure messages instead of dumping its bytes.
void PrintTo(const NoticeWalkRow& row, std::ostream* os) { *os << row.name; }

class NoticeWalkTest : public ::testing::TestWithParam<NoticeWalkRow> {};

// Each window counts its msgPortOpened, and the chosen window deregisters another during its own
// notice. The walk runs from the last registered to the first. A window removed before its turn is
// skipped (C_drops_A: A never hears), while removing a window already told, or the current one,
// changes nothing for the rest.
TEST_P(NoticeWalkTest, EveryWindowStillRegisteredAtItsTurnIsToldOnce) {
  const NoticeWalkRow& row = GetParam();
  TApdComPort port;
  std::array<int, 3> told{};
  // The vector holds pointers so that each window keeps its address while the vector grows. The
  // lambdas read `windows` only when a notice arrives, which is after all three exist.
  std::vector<std::unique_ptr<test::RecordingWindow>> windows;
  for (int i = 0; i < 3; ++i) {
    windows.push_back(std::make_unique<test::RecordingWindow>(
        [&, i](platform::HWND, platform::UINT msg, platform::WPARAM, platform::LPARAM) {
          if (msg != msgPortOpened) return platform::LRESULT{0};
          ++told[static_cast<std::size_t>(i)];
          if (i == row.deregistering) {
            port.DeregisterNotifyWindow(windows[static_cast<std::size_t>(row.deregistered)]->hwnd());
          }
          return platform::LRESULT{0};
        }));
  }
  for (const auto& window : windows) port.RegisterNotifyWindow(window->hwnd());
  // The notify walk is run directly, without opening any device.
  port.NotifyPortOpened();
  EXPECT_EQ(told, row.told) << "A, B, C";
  EXPECT_EQ(port.NotifyListCount(), 2u);
}

INSTANTIATE_TEST_SUITE_P(
    Deregistrations, NoticeWalkTest,
    ::testing::Values(NoticeWalkRow{"C_drops_A", 2, 0, {0, 1, 1}},
                      NoticeWalkRow{"C_drops_B", 2, 1, {1, 0, 1}},
                      NoticeWalkRow{"B_drops_A", 1, 0, {0, 1, 1}},
                      NoticeWalkRow{"B_drops_C_already_told", 1, 2, {1, 1, 1}},
                      NoticeWalkRow{"C_drops_itself", 2, 2, {1, 1, 1}}),
    [](const auto& info) { return std::string(info.param.name); });

// CopyFrom takes the line settings, the flow thresholds (3686 comes along from the source's
// hardware flow), the trace name, the threshold, the notify list and the event handlers, but not
// Tag. The copied OnTriggerAvail is the source's own handler, so calling it through the copy bumps
// the source's counter.
TEST(ComPortCopyTest, CopiesTheSettingsAndEventsOfAnotherPort) {
  TApdComPort source;
  source.SetComNumber(5);
  source.SetBaud(9600);
  source.SetParity(pMark);
  source.SetHWFlowOptions({hwfUseDTR});
  source.SetTraceName("copy.trc");
  source.SetAvailThreshold(7);
  source.SetTag(42);
  source.RegisterNotifyWindow(21);
  int avail = 0;
  source.SetOnTriggerAvail([&](ZUdeVorivaVidArer&, std::uint16_t) { ++avail; });

  TApdComPort copy;
  copy.CopyFrom(source);
  EXPECT_EQ(copy.ComNumber(), 5);
  EXPECT_EQ(copy.Baud(), 9600);
  EXPECT_EQ(copy.Parity(), pMark);
  EXPECT_EQ(copy.HWFlowOptions(), THWFlowOptionSet({hwfUseDTR}));
  EXPECT_EQ(copy.BufferFull(), 3686);
  EXPECT_EQ(copy.TraceName(), "copy.trc");
  EXPECT_EQ(copy.AvailThreshold(), 7);
  EXPECT_EQ(copy.NotifyListCount(), 1u);
  EXPECT_EQ(copy.Tag(), 0) << "Tag is not among the copied settings";
  ASSERT_TRUE(copy.OnTriggerAvail());
  copy.OnTriggerAvail()(copy, 1);
  EXPECT_EQ(avail, 1);
  EXPECT_FALSE(copy.RestoreTriggersOnOpen()) << "a closed source has no triggers to hand over";
}

// CopyFrom with a component that is not a port leaves every setting as it was.
TEST(ComPortCopyTest, OtherComponentsAreNotCopied) {
  TApdBaseComponent other;
  TApdComPort port;
  port.SetBaud(1200);
  port.CopyFrom(other);
  EXPECT_EQ(port.Baud(), 1200);
}

// ---- The chooser's number conversion

struct NumberRow {
  const char* name;
  const char* text;
  // Nothing when the conversion must raise.
  std::optional<int> value;
};

class PortNumberTest : public ::testing::TestWithParam<NumberRow> {};

// The number is taken from the text after its first three characters. For failing rows the
// expected message quotes that tail: "COMx" gives 'x', "COM1x" gives '1x', and a text of three
// characters or fewer gives an empty quote. COM99999999999 is too large for an int and raises as
// well.
TEST_P(PortNumberTest, ItemTextGivesThePortNumber) {
  const NumberRow& row = GetParam();
  if (row.value) {
    EXPECT_EQ(PortNumberOfItem(row.text), *row.value);
  } else {
    const std::string number = std::string(row.text).size() > 3 ? std::string(row.text).substr(3) : "";
    const auto message = test::MessageRaised<EConvertError>([&] { PortNumberOfItem(row.text); });
    EXPECT_EQ(message, "'" + number + "' is not a valid integer value");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Items, PortNumberTest,
    ::testing::Values(NumberRow{"COM1", "COM1", 1}, NumberRow{"COM12", "COM12", 12},
                      NumberRow{"COM50", "COM50", 50}, NumberRow{"empty", "", std::nullopt},
                      NumberRow{"COM", "COM", std::nullopt}, NumberRow{"COMx", "COMx", std::nullopt},
                      NumberRow{"COM1x", "COM1x", std::nullopt},
                      NumberRow{"COM99999999999", "COM99999999999", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vk
