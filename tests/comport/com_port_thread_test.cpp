// The port component on real pseudo-terminals (the test holds the master as
// the unit; COM1 and COM2 reach the slaves through a VOMBLIK7_PORTS_DIR
// folder), with the dispatcher's threads running: opening and closing with
// their notices, settings on an open port, trace and log, notifications as
// events, the deferred close, destruction, and a device that goes away.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "comport/com_port.h"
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

// Starts the serial layer around this program's tests, as in the closed-port tests.
const auto* const kLayer = ::testing::AddGlobalTestEnvironment(new test::SerialLayerEnvironment);

using test::RecordingWindow;

// Reads the whole file as raw bytes. For a file that cannot be opened the copy extracts nothing,
// so the result is an empty string.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Two units on COM1 and COM2, a temporary folder for trace and log files, and
// a window registered for the open and close notices.
class ComPortThreadTest : public ::testing::Test {
 protected:
  // The links have to exist before any open, so that COM1 and COM2 resolve to the two slaves. The
  // listener is registered at once, so it is told of every open and close in every test.
  ComPortThreadTest() {
    ports_.Link(1, unit1_.slavePath());
    ports_.Link(2, unit2_.slavePath());
    port_ = std::make_unique<TApdComPort>();
    port_->RegisterNotifyWindow(listener_.hwnd());
  }
  // The port goes first, while the pty pairs, the ports folder and the listener it uses are still
  // alive (members are destroyed only after this body). The queue is then cleared, so nothing left
  // over reaches the next test.
  ~ComPortThreadTest() override {
    port_.reset();
    test::ClearQueue();
  }

  // Opens COM<n>.
  void OpenOn(std::uint16_t n) {
    // ASSERT_EQ inside a void helper returns only from the helper; the calling test goes on after
    // a failed open.
    port_->SetComNumber(n);
    port_->SetOpen(true);
    ASSERT_EQ(port_->PortState(), pstOpen);
  }

  // Whether COM<n>'s device is free: another open of it succeeds.
  bool DeviceFree(test::PtyPair& unit) {
    // A second open of the slave succeeds only when nothing else holds it (see
    // PortHeldElsewhereIsAlreadyOpen), so true here means the component has released the device.
    SerialDevice other;
    return other.Open(unit.slavePath()) == 0;
  }

  std::vector<platform::UINT> Notices() const { return listener_.UserMessages(); }

  // The unit on COM1 sends a byte, and the handler of its notification closes
  // the port (a deferred close); `closed` is set then.
  void CloseInsideTheNextNotification(bool& closed) {
    // The handler keeps `closed` by reference, so the caller's flag must outlive the handler; the
    // flag stops later notifications from closing again. Closing from inside the handler is the
    // deferred close: the state goes to pstClosing and the close finishes later.
    port_->SetOnTriggerAvail([&closed](ZUdeVorivaVidArer& cp, std::uint16_t) {
      if (closed) return;
      closed = true;
      cp.SetOpen(false);
    });
    unit1_.Write("q");
  }

  test::PtyPair unit1_;
  test::PtyPair unit2_;
  test::PortsDir ports_;
  test::TempDir files_;
  RecordingWindow listener_;
  std::unique_ptr<TApdComPort> port_;
};

// ---- Opening and closing

TEST_F(ComPortThreadTest, OpenAndCloseTellEveryListenerLastRegisteredFirst) {
  // On open, the callback is told first, then the second window, then OnPortOpened; listener_,
  // registered first, is told last. The close repeats the same order with the closing notices.
  std::vector<std::string> order;
  RecordingWindow second([&](platform::HWND, platform::UINT m, platform::WPARAM, platform::LPARAM) {
    if (m == msgPortOpened) order.push_back("window opened");
    if (m == msgPortClosing) order.push_back("window closing");
    return platform::LRESULT{0};
  });
  port_->RegisterNotifyWindow(second.hwnd());
  port_->RegisterNotifyCallback([&](ZUdeVorivaVidArer&, bool opened) {
    order.push_back(opened ? "callback opened" : "callback closing");
  });
  port_->SetOnPortOpened([&](ZUdeVorivaVidArer&) { order.push_back("OnPortOpened"); });
  port_->SetOnPortClosing([&](ZUdeVorivaVidArer&) { order.push_back("OnPortClosing"); });

  OpenOn(1);
  EXPECT_TRUE(port_->Open());
  // While open, the port owns a notify window and a dispatcher with a real device handle, and the
  // test's own open of the slave fails.
  EXPECT_NE(port_->NotifyWindow(), 0u);
  ASSERT_NE(port_->CurrentDispatcher(), nullptr);
  EXPECT_GE(port_->CurrentDispatcher()->DeviceHandle(), 0);
  EXPECT_FALSE(DeviceFree(unit1_));
  port_->SetOpen(false);

  const std::vector<std::string> expected = {"callback opened", "window opened", "OnPortOpened",
                                             "callback closing", "window closing", "OnPortClosing"};
  EXPECT_EQ(order, expected);
  EXPECT_EQ(Notices(), (std::vector<platform::UINT>{msgPortOpened, msgPortClosing}))
      << "the first registered window is told last";
  EXPECT_EQ(port_->PortState(), pstClosed);
  EXPECT_EQ(port_->NotifyWindow(), 0u);
  // A close sets RestoreTriggersOnOpen for the next open. Compare the copy test, where a closed
  // source hands none over.
  EXPECT_TRUE(port_->RestoreTriggersOnOpen());
  port_->SetAutoOpen(false);
  EXPECT_EQ(port_->CurrentDispatcher(), nullptr);
  EXPECT_TRUE(DeviceFree(unit1_));
}

TEST_F(ComPortThreadTest, OpenRunsTheLineSettingsOfTheProperties) {
  port_->SetBaud(9600);
  port_->SetStopBits(2);
  OpenOn(1);
  // parity starts at 9, so reading 0 afterwards proves that GetLine wrote it.
  std::uint32_t baud = 0, parity = 9, dataBits = 0, stopBits = 0;
  ASSERT_EQ(port_->RequireDispatcher().GetLine(baud, parity, dataBits, stopBits), 0);
  EXPECT_EQ(baud, 9600u);
  EXPECT_EQ(parity, 0u);
  EXPECT_EQ(dataBits, 8u);
  EXPECT_EQ(stopBits, 2u);

  // On an open port the setter reaches the device at once.
  port_->SetBaud(4800);
  ASSERT_EQ(port_->RequireDispatcher().GetLine(baud, parity, dataBits, stopBits), 0);
  EXPECT_EQ(baud, 4800u) << "a setter on an open port reaches the device at once";
}

// Values stored while closed reach the dispatcher at open, and ForceApply is false once they are
// applied. Turning UseEventWord off shows up as the 4 bit of OptionBits being clear. After the
// open, the same setters change the dispatcher directly.
TEST_F(ComPortThreadTest, SettingsStoredWhileClosedAreAppliedAtOpen) {
  port_->SetAvailThreshold(3);
  port_->SetUseEventWord(false);
  port_->SetRS485Mode(true);
  OpenOn(1);
  TApdBaseDispatcher& d = port_->RequireDispatcher();
  EXPECT_EQ(d.AvailThreshold(), 3u);
  EXPECT_EQ(d.OptionBits() & 4u, 0u);
  EXPECT_TRUE(d.Rs485Mode());
  EXPECT_FALSE(port_->ForceApply());

  port_->SetUseEventWord(true);
  port_->SetAvailThreshold(9);
  port_->SetRS485Mode(false);
  EXPECT_EQ(d.OptionBits() & 4u, 4u);
  EXPECT_EQ(d.AvailThreshold(), 9u);
  EXPECT_FALSE(d.Rs485Mode());
}

// SetOpen(true) on an open port, and setting the same ComNumber again, keep the same dispatcher
// and send no second open notice.
TEST_F(ComPortThreadTest, RepeatedValuesOnAnOpenPortDoNothing) {
  OpenOn(1);
  TApdBaseDispatcher* d = port_->CurrentDispatcher();
  port_->SetOpen(true);
  port_->SetComNumber(1);
  EXPECT_EQ(port_->CurrentDispatcher(), d);
  EXPECT_EQ(Notices(), (std::vector<platform::UINT>{msgPortOpened}));
}

TEST_F(ComPortThreadTest, SendCharQueuesTheByteForTheUnit) {
  OpenOn(1);
  port_->SendChar('T');
  port_->SendChar('M');
  EXPECT_EQ(unit1_.ReadExactly(2), "TM");
}

// AutoOpen is on by default, so SendChar opens COM2 first and then sends. The only notice is that
// one open.
TEST_F(ComPortThreadTest, SendCharOnAClosedPortWithAutoOpenOpensItFirst) {
  port_->SetComNumber(2);
  port_->SendChar('R');
  EXPECT_EQ(port_->PortState(), pstOpen);
  EXPECT_TRUE(port_->Open());
  EXPECT_EQ(unit2_.ReadExactly(1), "R");
  EXPECT_EQ(Notices(), (std::vector<platform::UINT>{msgPortOpened}));
}

// Unlike the COM9 case in the closed-port tests, COM2 exists here, so EndLoading opens it and
// clears OpenAtLoad.
TEST_F(ComPortThreadTest, OpenAtLoadOpensWhenLoadingEnds) {
  port_->BeginLoading();
  port_->SetComNumber(2);
  port_->SetOpen(true);
  EXPECT_EQ(port_->PortState(), pstClosed);
  port_->EndLoading();
  EXPECT_EQ(port_->PortState(), pstOpen);
  EXPECT_FALSE(port_->OpenAtLoad());
  port_->SendChar('L');
  EXPECT_EQ(unit2_.ReadExactly(1), "L");
}

// ---- A new port number on an open port

TEST_F(ComPortThreadTest, NewComNumberReopensKeepingTraceTriggersAndThreshold) {
  // A new ComNumber on an open port closes and reopens it. The close writes the running trace to
  // its file (so 'A' is there right after the switch), tracing runs again, and the threshold and
  // data trigger set on the first dispatcher are carried over to the second. After the final close
  // the file holds 'B' and no 'A', so the reopen started a fresh trace that replaced the file.
  const std::string traceFile = files_ / "VODE.TRC";
  port_->SetTraceName(traceFile);
  port_->SetTraceHex(false);
  port_->SetTracing(tlOn);
  OpenOn(1);
  TApdBaseDispatcher* first = port_->CurrentDispatcher();
  // AddDataTrigger gives a positive handle when the trigger is added.
  ASSERT_GT(first->AddDataTrigger("XY", false), 0);
  first->SetAvailThreshold(5);
  int dataTriggers = 0;
  port_->SetOnTriggerData([&](ZUdeVorivaVidArer&, std::uint16_t) { ++dataTriggers; });
  port_->SendChar('A');

  port_->SetComNumber(2);
  EXPECT_EQ(port_->ComNumber(), 2);
  EXPECT_EQ(port_->PortState(), pstOpen);
  EXPECT_EQ(Notices(), (std::vector<platform::UINT>{msgPortOpened, msgPortClosing, msgPortOpened}));
  EXPECT_NE(ReadFile(traceFile).find("Transmit: A"), std::string::npos) << "the trace is written on the close";
  EXPECT_EQ(port_->Tracing(), tlOn) << "and runs again on the new port";
  TApdBaseDispatcher& second = port_->RequireDispatcher();
  EXPECT_EQ(second.AvailThreshold(), 5u);

  unit2_.Write("..XY..");
  // PumpUntil runs the message loop until the condition holds, so the data trigger's notification
  // can reach the handler.
  EXPECT_TRUE(test::PumpUntil([&] { return dataTriggers == 1; })) << "the data trigger came along";
  EXPECT_TRUE(DeviceFree(unit1_));

  port_->SendChar('B');
  port_->SetOpen(false);
  const std::string trace = ReadFile(traceFile);
  EXPECT_NE(trace.find("Transmit: B"), std::string::npos);
  EXPECT_EQ(trace.find('A'), std::string::npos) << "the reopened port started a fresh trace";
}

// ---- Trace and dispatch log on an open port

TEST_F(ComPortThreadTest, TraceCommandsFollowTheirStateTable) {
  // The trace follows this table. Pause stops recording ('b' is lost), on resumes it, clear drops
  // what was recorded so far ('a' and 'c') and keeps running, and dump writes the buffer and stops
  // the trace. Pause is ignored unless the trace is running, and append adds to the existing file
  // instead of replacing it.
  const std::string traceFile = files_ / "trace.txt";
  port_->SetTraceName(traceFile);
  port_->SetTraceHex(false);
  OpenOn(1);
  port_->SetTracing(tlOn);
  port_->SendChar('a');
  port_->SetTracing(tlPause);
  EXPECT_EQ(port_->Tracing(), tlPause);
  port_->SendChar('b');
  port_->SetTracing(tlOn);
  EXPECT_EQ(port_->Tracing(), tlOn);
  port_->SendChar('c');
  port_->SetTracing(tlClear);
  EXPECT_EQ(port_->Tracing(), tlOn) << "clearing keeps the trace running";
  port_->SendChar('d');
  port_->SetTracing(tlDump);
  EXPECT_EQ(port_->Tracing(), tlOff);
  EXPECT_EQ(ReadFile(traceFile), "Transmit: d");

  port_->SetTracing(tlPause);
  EXPECT_EQ(port_->Tracing(), tlOff) << "only a running trace pauses";
  port_->SetTracing(tlOn);
  port_->SendChar('e');
  port_->SetTracing(tlAppend);
  EXPECT_EQ(ReadFile(traceFile), "Transmit: dTransmit: e");
}

// A new size restarts a running trace, dropping what it held, and ends a paused one (tlOff). Only
// 'c', recorded after the last tlOn, reaches the dump.
TEST_F(ComPortThreadTest, NewTraceSizeRestartsARunningTraceAndEndsAPausedOne) {
  const std::string traceFile = files_ / "trace.txt";
  port_->SetTraceName(traceFile);
  port_->SetTraceHex(false);
  OpenOn(1);
  port_->SetTracing(tlOn);
  port_->SendChar('a');
  port_->SetTraceSize(50);
  EXPECT_EQ(port_->Tracing(), tlOn);
  port_->SendChar('b');
  port_->SetTracing(tlPause);
  port_->SetTraceSize(60);
  EXPECT_EQ(port_->Tracing(), tlOff);
  port_->SetTracing(tlOn);
  port_->SendChar('c');
  port_->SetTracing(tlDump);
  EXPECT_EQ(ReadFile(traceFile), "Transmit: c");
}

// The trace's folder does not exist, so writing the trace at close raises EInOutError. The close
// still completes: the port is closed, the closing notice went out, and the device is free.
TEST_F(ComPortThreadTest, TraceThatCannotBeWrittenDoesNotKeepThePortOpen) {
  port_->SetTraceName(files_ / "missing-folder/VODE.TRC");
  port_->SetTracing(tlOn);
  OpenOn(1);
  port_->SendChar('a');
  EXPECT_THROW(port_->SetOpen(false), EInOutError);
  EXPECT_EQ(port_->PortState(), pstClosed);
  EXPECT_EQ(Notices(), (std::vector<platform::UINT>{msgPortOpened, msgPortClosing}));
  EXPECT_TRUE(DeviceFree(unit1_));
}

// The log runs while the port is open and is written when it closes, after which Logging reads
// tlOff.
TEST_F(ComPortThreadTest, RunningLogIsWrittenOnClose) {
  const std::string logFile = files_ / "VODE.LOG";
  port_->SetLogName(logFile);
  port_->SetLogging(tlOn);
  OpenOn(1);
  EXPECT_EQ(port_->Logging(), tlOn);
  port_->SendChar('x');
  port_->SetOpen(false);
  EXPECT_EQ(port_->Logging(), tlOff);
  EXPECT_FALSE(ReadFile(logFile).empty());
}

// ---- Notifications as events

TEST_F(ComPortThreadTest, ReceivedBytesRaiseOnTriggerThenOnTriggerAvail) {
  // Received bytes raise OnTrigger and then OnTriggerAvail, and the handlers get the component
  // itself as cp. The test waits until one notification reports all 3 bytes, then checks the last
  // two events, which belong to that notification.
  std::vector<std::string> events;
  std::uint16_t lastCount = 0;
  OpenOn(1);
  port_->SetOnTrigger([&](ZUdeVorivaVidArer& cp, std::uint16_t msg, std::uint16_t handle, std::uint16_t data) {
    EXPECT_EQ(&cp, port_.get());
    events.push_back("trigger " + std::to_string(msg) + " " + std::to_string(handle) + " " + std::to_string(data));
  });
  port_->SetOnTriggerAvail([&](ZUdeVorivaVidArer&, std::uint16_t count) {
    events.push_back("avail " + std::to_string(count));
    lastCount = count;
  });
  unit1_.Write("abc");
  ASSERT_TRUE(test::PumpUntil([&] { return lastCount == 3; }));
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events[events.size() - 2], "trigger 32257 3 3");
  EXPECT_EQ(events.back(), "avail 3");
}

// An exception from a handler goes to the application's exception handling, and the port stays
// open and able to send.
TEST_F(ComPortThreadTest, ExceptionFromAnEventHandlerGoesToTheApplication) {
  test::CaughtByApplication caught;
  OpenOn(1);
  port_->SetOnTriggerAvail([](ZUdeVorivaVidArer&, std::uint16_t) {
    throw EBadArgument::CreateFromCode(errBadArgument);
  });
  unit1_.Write("z");
  ASSERT_TRUE(test::PumpUntil([&] { return !caught.messages.empty(); }));
  EXPECT_EQ(caught.messages[0], "Bad argument passed to function");
  EXPECT_EQ(port_->PortState(), pstOpen);
  port_->SendChar('k');
  EXPECT_EQ(unit1_.ReadExactly(1), "k");
}

// The port is made and opened on a second thread, so its handlers run there. Their exception must
// still reach the application handling installed on this thread. windowThread proves the handler
// ran, and ran off this thread; any exception escaping the thread's work is kept in failure, which
// must stay empty.
TEST_F(ComPortThreadTest, ExceptionFromAHandlerOnAnotherThreadGoesToTheApplication) {
  test::CaughtByApplication caught;
  platform::DWORD windowThread = 0;
  std::string failure;
  std::thread other([&] {
    // This thread opens the port, so its events run here.
    try {
      TApdComPort port;
      port.SetComNumber(2);
      port.SetOpen(true);
      bool raised = false;
      port.SetOnTriggerAvail([&](ZUdeVorivaVidArer&, std::uint16_t) {
        windowThread = platform::GetCurrentThreadId();
        raised = true;
        throw EBadArgument::CreateFromCode(errBadArgument);
      });
      unit2_.Write("z");
      test::PumpUntil([&] { return raised; });
      port.SetOpen(false);
    } catch (const std::exception& e) {
      failure = e.what();
    }
  });
  other.join();
  ASSERT_EQ(failure, "");
  ASSERT_NE(windowThread, 0u) << "the handler ran";
  EXPECT_NE(windowThread, platform::GetCurrentThreadId());
  EXPECT_EQ(caught.messages, (std::vector<std::string>{"Bad argument passed to function"}));
}

// ---- Closing from inside a notification

TEST_F(ComPortThreadTest, CloseInsideANotificationWaitsForTheThreads) {
  // Closing inside OnTriggerAvail cannot wait for the dispatcher's threads, because the handler
  // runs inside one of their notifications. So the state is pstClosing with the dispatcher still
  // alive, and SendChar neither sends nor reopens. The close completes once the message loop runs.
  OpenOn(1);
  bool closed = false;
  TPortState inside = pstOpen;
  bool dispatcherInside = false;
  port_->SetOnTriggerAvail([&](ZUdeVorivaVidArer& cp, std::uint16_t) {
    if (closed) return;
    closed = true;
    cp.SetOpen(false);
    inside = cp.PortState();
    dispatcherInside = cp.CurrentDispatcher() != nullptr;
    cp.SendChar('x');  // does nothing while closing, and does not reopen
  });
  unit1_.Write("q");
  ASSERT_TRUE(test::PumpUntil([&] { return closed; }));
  EXPECT_EQ(inside, pstClosing);
  EXPECT_TRUE(dispatcherInside) << "the dispatcher lives until the threads end";
  EXPECT_FALSE(port_->Open());
  // The close finishes only through the message loop, after which the window is gone, no reopen is
  // pending and the device is free.
  ASSERT_TRUE(test::PumpUntil([&] { return port_->PortState() == pstClosed; }));
  EXPECT_EQ(port_->NotifyWindow(), 0u);
  EXPECT_FALSE(port_->ReopenPending());
  EXPECT_EQ(Notices(), (std::vector<platform::UINT>{msgPortOpened, msgPortClosing}));
  EXPECT_TRUE(DeviceFree(unit1_));
}

// SetOpen(true) during a deferred close only records ReopenPending while Open stays false. When
// the close completes, the port opens again, which gives the second msgPortOpened.
TEST_F(ComPortThreadTest, OpenDuringADeferredCloseReopensRightAfter) {
  OpenOn(1);
  bool asked = false;
  port_->SetOnTriggerAvail([&](ZUdeVorivaVidArer& cp, std::uint16_t) {
    if (asked) return;
    asked = true;
    cp.SetOpen(false);
    cp.SetOpen(true);
    EXPECT_TRUE(cp.ReopenPending());
    EXPECT_FALSE(cp.Open());
  });
  unit1_.Write("q");
  ASSERT_TRUE(test::PumpUntil([&] { return asked && port_->PortState() == pstOpen; }));
  EXPECT_TRUE(port_->Open());
  EXPECT_FALSE(port_->ReopenPending());
  EXPECT_EQ(Notices(), (std::vector<platform::UINT>{msgPortOpened, msgPortClosing, msgPortOpened}));
  port_->SendChar('r');
  EXPECT_EQ(unit1_.ReadExactly(1), "r");
}

// The last SetOpen(false) cancels the pending reopen, so the deferred close ends with the port
// closed and no second open notice.
TEST_F(ComPortThreadTest, CloseAfterAReopenRequestKeepsThePortClosed) {
  OpenOn(1);
  bool asked = false;
  port_->SetOnTriggerAvail([&](ZUdeVorivaVidArer& cp, std::uint16_t) {
    if (asked) return;
    asked = true;
    cp.SetOpen(false);
    cp.SetOpen(true);
    cp.SetOpen(false);
  });
  unit1_.Write("q");
  ASSERT_TRUE(test::PumpUntil([&] { return asked && port_->PortState() == pstClosed; }));
  EXPECT_FALSE(port_->ReopenPending());
  EXPECT_FALSE(port_->Open());
  EXPECT_EQ(Notices(), (std::vector<platform::UINT>{msgPortOpened, msgPortClosing}));
}

// A callback told of an immediate close asks to open again, and that wish is dropped when the
// close ends. The second half checks that the wish does not linger and reopen the port when a
// later deferred close is completed by the notification window.
TEST_F(ComPortThreadTest, ReopenAskedForDuringAnImmediateCloseIsForgottenWhenItEnds) {
  OpenOn(1);
  bool asked = false;
  port_->RegisterNotifyCallback([&](ZUdeVorivaVidArer& cp, bool opened) {
    if (opened || asked) return;
    asked = true;
    cp.SetOpen(true);  // the port is closing: only the wish is noted
  });
  port_->SetOpen(false);
  ASSERT_TRUE(asked);
  EXPECT_EQ(port_->PortState(), pstClosed);
  EXPECT_FALSE(port_->ReopenPending());

  // A later close from inside a notification is completed by the
  // notification window; the old wish must not reopen the port there.
  port_->SetOpen(true);
  bool closed = false;
  CloseInsideTheNextNotification(closed);
  ASSERT_TRUE(test::PumpUntil([&] { return closed && port_->PortState() != pstClosing; }));
  EXPECT_EQ(port_->PortState(), pstClosed);
  EXPECT_FALSE(port_->Open());
  EXPECT_EQ(Notices(), (std::vector<platform::UINT>{msgPortOpened, msgPortClosing, msgPortOpened, msgPortClosing}));
}

// ---- An open while the operator chooses the port

// While the port dialog's event loop runs, the program opens the port by
// itself; the operator then accepts a port.
struct OpenDuringChoiceRow {
  const char* name;
  // What happens while the dialog is up: the terminal asks for the
  // dispatcher (AutoOpen, which asks for a port once more and gets
  // `innerAnswer`), or a timer sets port 1 and opens it.
  bool throughCurrentDispatcher;
  int innerAnswer;
  int outerAnswer;
  std::vector<platform::UINT> notices;
};
void PrintTo(const OpenDuringChoiceRow& row, std::ostream* os) { *os << row.name; }

class OpenDuringChoiceTest : public ComPortThreadTest,
                             public ::testing::WithParamInterface<OpenDuringChoiceRow> {};

// The dialog: the first question runs the program's open, any later one
// answers at once.
class OpeningChooser : public IPortChooser {
 public:
  OpeningChooser(const OpenDuringChoiceRow& row, TApdComPort& port) : row_(row), port_(port) {}
  // Any later question comes from the inner AutoOpen and gets innerAnswer. The first question runs
  // the program's own open while the dialog is up, remembers that open's window, and then returns
  // the operator's outer answer.
  bool ChoosePort(int& port) override {
    if (++asked_ > 1) {
      port = row_.innerAnswer;
      return true;
    }
    if (row_.throughCurrentDispatcher) {
      port_.CurrentDispatcher();
    } else {
      port_.SetComNumber(1);
      port_.SetOpen(true);
    }
    innerWindow = port_.NotifyWindow();
    port = row_.outerAnswer;
    return true;
  }
  platform::HWND innerWindow = 0;

 private:
  const OpenDuringChoiceRow& row_;
  TApdComPort& port_;
  int asked_ = 0;
};

// Whatever the inner open did, the outer SetOpen ends with the port open on the operator's port.
// The same port gives a single msgPortOpened, while another port closes the inner open and opens
// again. Only a live notify window remains, and after the close neither window exists and both
// devices are free.
TEST_P(OpenDuringChoiceTest, TheOpenThatHappenedMeanwhileIsKept) {
  const OpenDuringChoiceRow& row = GetParam();
  OpeningChooser chooser(row, *port_);
  port_->SetPortChooser(&chooser);
  port_->SetOpen(true);
  ASSERT_NE(chooser.innerWindow, 0u) << "the program's open succeeded";

  EXPECT_EQ(port_->PortState(), pstOpen);
  EXPECT_TRUE(port_->Open());
  EXPECT_EQ(port_->ComNumber(), row.outerAnswer) << "the operator's choice counts";
  EXPECT_EQ(Notices(), row.notices);
  const platform::HWND window = port_->NotifyWindow();
  EXPECT_TRUE(platform::IsWindow(window));
  if (window != chooser.innerWindow) {
    EXPECT_FALSE(platform::IsWindow(chooser.innerWindow)) << "the first open's window was left behind";
  }
  port_->SendChar('s');
  EXPECT_EQ((row.outerAnswer == 1 ? unit1_ : unit2_).ReadExactly(1), "s");

  port_->SetOpen(false);
  EXPECT_EQ(port_->PortState(), pstClosed);
  EXPECT_FALSE(platform::IsWindow(chooser.innerWindow));
  EXPECT_FALSE(platform::IsWindow(window));
  EXPECT_TRUE(DeviceFree(unit1_));
  EXPECT_TRUE(DeviceFree(unit2_));
}

INSTANTIATE_TEST_SUITE_P(
    Opens, OpenDuringChoiceTest,
    ::testing::Values(OpenDuringChoiceRow{"AutoOpenOnTheChosenPort", true, 1, 1, {msgPortOpened}},
                      OpenDuringChoiceRow{"AutoOpenOnAnotherPort", true, 1, 2,
                                          {msgPortOpened, msgPortClosing, msgPortOpened}},
                      OpenDuringChoiceRow{"TimerOpensTheChosenPort", false, 0, 1, {msgPortOpened}},
                      OpenDuringChoiceRow{"TimerOpensAnotherPort", false, 0, 2,
                                          {msgPortOpened, msgPortClosing, msgPortOpened}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Destruction

TEST_F(ComPortThreadTest, DestroyingAnOpenPortClosesItFirst) {
  // Destroying an open port runs the close, with its closing notice, and releases the device.
  OpenOn(2);
  port_.reset();
  EXPECT_EQ(Notices(), (std::vector<platform::UINT>{msgPortOpened, msgPortClosing}));
  EXPECT_TRUE(DeviceFree(unit2_));
}

// The port is destroyed while pstClosing, with msgClosePending still queued for its window. The
// loop dispatches whatever is left in this thread's queue and expects nothing, so that message
// cannot reach a destroyed component.
TEST_F(ComPortThreadTest, DestroyingDuringADeferredCloseDropsThePendingMessage) {
  OpenOn(1);
  bool closed = false;
  CloseInsideTheNextNotification(closed);
  ASSERT_TRUE(test::PumpUntil([&] { return closed; }));
  ASSERT_EQ(port_->PortState(), pstClosing);
  port_.reset();  // msgClosePending is still queued for the component's window
  platform::MSG msg;
  int pending = 0;
  while (platform::PeekMessage(&msg, true)) {
    ++pending;
    platform::DispatchMessage(msg);
  }
  EXPECT_EQ(pending, 0) << "the destroyed window's messages were dropped";
  EXPECT_TRUE(DeviceFree(unit1_));
}

using ComPortThreadDeathTest = ComPortThreadTest;

TEST_F(ComPortThreadDeathTest, DestroyingThePortFromInsideItsOwnDoingIsRefused) {
  // Each EXPECT_DEATH runs its block in a child process. The threadsafe style starts that child by
  // re-running the test program, which suits a parent with dispatcher threads running.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const char* const refused = "port component destroyed inside one of its own event handlers";
  // An event: the dispatcher's notification waits for the handler, and the
  // close the destruction starts would wait for the dispatcher.
  EXPECT_DEATH(
      {
        OpenOn(1);
        port_->SetOnTriggerAvail([&](ZUdeVorivaVidArer&, std::uint16_t) { port_.reset(); });
        unit1_.Write("d");
        test::PumpUntil([&] { return port_ == nullptr; });
      },
      refused);
  // A listener told of the open: the open sequence goes on after it.
  EXPECT_DEATH(
      {
        port_->RegisterNotifyCallback([&](ZUdeVorivaVidArer&, bool opened) {
          if (opened) port_.reset();
        });
        port_->SetComNumber(1);
        port_->SetOpen(true);
      },
      refused);
  // The port question: the open sequence goes on with the answer.
  EXPECT_DEATH(
      {
        test::ScriptedChooser chooser(1);
        chooser.RaiseOnAsk([&] { port_.reset(); });
        port_->SetPortChooser(&chooser);
        port_->SetOpen(true);
      },
      refused);
}

// ---- Failures on the way up

TEST_F(ComPortThreadTest, FailureAfterTheDeviceOpenedLeavesThePortClosedAndReopenable) {
  // OnPortOpened throws after the device has opened, and the open is undone: the port is closed,
  // ForceApply is false, there is no window, those told of the open get the closing notice, and
  // the device is free. Clearing the handler then lets an ordinary open succeed.
  port_->SetOnPortOpened([](ZUdeVorivaVidArer&) { throw std::runtime_error("refused"); });
  port_->SetComNumber(1);
  EXPECT_THROW(port_->SetOpen(true), std::runtime_error);
  EXPECT_EQ(port_->PortState(), pstClosed);
  EXPECT_FALSE(port_->Open());
  EXPECT_FALSE(port_->ForceApply());
  EXPECT_EQ(port_->NotifyWindow(), 0u);
  EXPECT_EQ(Notices(), (std::vector<platform::UINT>{msgPortOpened, msgPortClosing}))
      << "windows told of the open are told that it ended";
  EXPECT_TRUE(DeviceFree(unit1_));

  port_->SetOnPortOpened(nullptr);
  port_->SetOpen(true);
  EXPECT_EQ(port_->PortState(), pstOpen);
}

// ---- The device goes away

TEST_F(ComPortThreadTest, LostDeviceIsReportedOnceOnTheWindowThread) {
  OpenOn(1);
  int lost = 0;
  platform::DWORD thread = 0;
  port_->SetOnPortLost([&](ZUdeVorivaVidArer&) {
    ++lost;
    thread = platform::GetCurrentThreadId();
  });
  // Closing the pty master makes the device go away under the open port.
  unit1_.CloseMaster();
  ASSERT_TRUE(test::PumpUntil([&] { return lost > 0; }));
  // OnPortLost runs on the thread that pumps messages, here the test thread, not on a dispatcher
  // thread.
  EXPECT_EQ(thread, platform::GetCurrentThreadId());
  // Whatever else the lost device still reports, it is not reported again.
  test::PumpUntil([] { return false; }, std::chrono::milliseconds(200));
  EXPECT_EQ(lost, 1);
  // After the loss, an ordinary close still works and leaves the port closed.
  port_->SetOpen(false);
  EXPECT_EQ(port_->PortState(), pstClosed);
}

}  // namespace
}  // namespace vk
