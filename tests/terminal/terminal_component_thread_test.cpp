// The terminal component over a fake control: property defaults and setters,
// colours and fonts, capture, reports as events, the emulators' in-use flags,
// window re-creation; and with a port on a pseudo-terminal (the engine's
// threads run): following the port as it opens and closes.

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "comport/com_port.h"
#include "errors/error_codes.h"
#include "errors/exceptions.h"
#include "terminal/emulator.h"
#include "terminal/keyboard_emulator.h"
#include "terminal/terminal_component.h"
#include "tests/comport/com_port_fixture.h"
#include "tests/platform/message_recorder.h"
#include "tests/support/pty_pair.h"
#include "tests/terminal/fake_terminal_host.h"

namespace vk::test {
namespace {

using namespace platform;

// Registers SerialLayerEnvironment with gtest, which takes ownership of the object. Keeping the
// returned pointer in a namespace-scope constant makes the registration run during static
// initialisation, before any test starts.
const auto* const kSerialLayer = ::testing::AddGlobalTestEnvironment(new vk::test::SerialLayerEnvironment);

// Each test gets its own FakeTerminalControl to build terminal components over; TerminalOnPortTest
// adds a port on a pseudo-terminal to this.
class TerminalComponentTest : public ::testing::Test {
 protected:
  // A destructor body runs before its members are destroyed, so test::ClearQueue is called while
  // the fake control still exists.
  ~TerminalComponentTest() override { test::ClearQueue(); }
  FakeTerminalControl control;
};

TEST_F(TerminalComponentTest, DefaultsOfAFreshComponent) {
  TApdTerminal term(control);
  EXPECT_TRUE(term.Active());
  EXPECT_EQ(term.ScrollBars(), ssNone);
  EXPECT_EQ(term.AutoScroll(), asNone);
  EXPECT_EQ(term.IntegralSize(), isBoth);
  EXPECT_FALSE(term.Scrollback());
  EXPECT_EQ(term.Rows(), 200);
  EXPECT_EQ(term.Columns(), 80);
  EXPECT_EQ(term.PageHeight(), 25);
  EXPECT_EQ(term.CaptureFile(), "APD.CAP");
  EXPECT_EQ(term.Capture(), cmOff);
  EXPECT_EQ(term.BlinkTime(), 550);
  EXPECT_TRUE(term.PersistentMark());
  EXPECT_FALSE(term.HalfDuplex());
  EXPECT_EQ(term.Width(), 200);
  EXPECT_EQ(term.Height(), 200);
  EXPECT_EQ(term.Color(), clBlack);
  EXPECT_EQ(term.Font().Name, "Terminal");
  EXPECT_EQ(term.Font().Size, 9);
  EXPECT_EQ(term.Font().Color, clSilver);
  EXPECT_EQ(term.ComPort(), nullptr);
  EXPECT_EQ(term.Emulator(), nullptr);
  EXPECT_STREQ(term.VodeVersion(), "v2.58");
  EXPECT_FALSE(term.WindowReady()) << "the window is made when first needed";
  EXPECT_TRUE(term.WantTabs());
}

// Active is true by default even without a port, so it is switched off first. Only switching it
// back on reports the missing port, as a thrown EAPDException, while Connect and Disconnect return
// errPortNotAssigned instead of throwing.
TEST_F(TerminalComponentTest, ActiveWithoutAPortRaisesPortNotAssigned) {
  TApdTerminal term(control);
  term.SetActive(false);
  EXPECT_FALSE(term.Active());
  try {
    term.SetActive(true);
    FAIL() << "no exception";
  } catch (const EAPDException& e) {
    EXPECT_STREQ(e.what(), "ComPort component not assigned");
  }
  EXPECT_EQ(term.Connect(false), errPortNotAssigned);
  EXPECT_EQ(term.Disconnect(false), errPortNotAssigned);
}

// The colour and font are set before any window exists. Handle() then creates the window, and the
// checks below show both were applied at creation.
TEST_F(TerminalComponentTest, WindowCreationAppliesColoursFontAndClears) {
  TApdTerminal term(control);
  term.SetColor(clNavy);
  TTerminalFont font;
  font.Bold = true;
  font.Color = clYellow;
  term.SetFont(font);
  term.Handle();
  ASSERT_TRUE(term.WindowReady());
  TTerminal* window = term.Terminal();
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->Buffer.ForeColor, 11) << "yellow is palette entry 11";
  EXPECT_EQ(window->Buffer.BackColor, 4) << "navy is palette entry 4";
  // 0x4B is 4 * 16 + 11: the navy background index above in the high four bits and the yellow
  // foreground index in the low four.
  EXPECT_EQ(window->Buffer.Colors[0], 0x4B) << "ClearBuffer paints the page in them";
  // The default font name selects kFixed6x12. The resize test below relies on its 12-pixel cell
  // height.
  EXPECT_EQ(window->Font, kFixed6x12);
  EXPECT_TRUE(control.host.Style() & tsWantTabs);
  ASSERT_NE(term.GridRefs().Chars, nullptr);
  // GridRefs points at the window's own character buffer. The re-creation test checks that it
  // follows a new window.
  EXPECT_EQ(*term.GridRefs().Chars, window->Buffer.Chars);
}

// 0x123456 is not a palette colour, so it is written into the background's current index 0 rather
// than a new index being chosen. The component's PaletteCopy shows the same value.
TEST_F(TerminalComponentTest, AColourOutsideThePaletteTakesTheEntryInUse) {
  TApdTerminal term(control);
  term.Handle();
  term.SetColor(0x123456);
  TTerminal* window = term.Terminal();
  EXPECT_EQ(window->Buffer.BackColor, 0) << "the background index in use";
  EXPECT_EQ(window->Buffer.Palette[0], 0x123456u);
  EXPECT_EQ(term.PaletteCopy()[0], 0x123456u);
}

// A font with FixedPitch false is refused as a whole: the name, size and bold go back to Terminal
// 9 regular. A fixed-pitch font named Wide then selects kFixed8x16.
TEST_F(TerminalComponentTest, ProportionalFontFallsBackToTheTerminalFont) {
  TApdTerminal term(control);
  term.Handle();
  TTerminalFont font;
  font.Name = "Sans";
  font.FixedPitch = false;
  font.Color = clYellow;
  term.SetFont(font);
  EXPECT_EQ(term.Font().Name, "Terminal");
  EXPECT_EQ(term.Font().Size, 9);
  EXPECT_FALSE(term.Font().Bold);
  EXPECT_EQ(term.Terminal()->Font, kFixed6x12);
  font.Name = "Wide";
  font.FixedPitch = true;
  term.SetFont(font);
  EXPECT_EQ(term.Terminal()->Font, kFixed8x16);
}

// isNone is set first so that rows and columns can change freely. The rules tested: Rows times
// Columns stays within 65535, Rows is at least PageHeight, PageHeight is at most Rows, and Columns
// is at least DisplayColumns.
TEST_F(TerminalComponentTest, BufferSizeRules) {
  TApdTerminal term(control);
  term.SetIntegralSize(isNone);
  term.SetRows(1000);
  EXPECT_EQ(term.Rows(), 1000);
  // 1000 rows leave 65535 / 1000 = 65 columns by integer division, and the window's buffer is
  // resized to match.
  EXPECT_EQ(term.Columns(), 65) << "65535 div 1000";
  EXPECT_EQ(term.Terminal()->Buffer.Columns, 65);
  term.SetRows(10);
  EXPECT_EQ(term.Rows(), 25) << "at least the page";
  term.SetPageHeight(40);
  EXPECT_EQ(term.PageHeight(), 25) << "at most the rows";
  EXPECT_EQ(term.DisplayColumns(), 80);
  term.SetColumns(10);
  EXPECT_EQ(term.Columns(), 80) << "raised to the shown columns";
  term.SetRows(200);
  EXPECT_THROW(term.SetColumns(134), EBadArgument);
}

// With isNone, SetDisplayRows leaves the host unresized. With isBoth it resizes the host to whole
// cells, 20 rows of 12 pixels giving a height of 240, and cuts any request down to the 25-row
// page.
TEST_F(TerminalComponentTest, VisibleSizeObeysIntegralSize) {
  TApdTerminal term(control);
  term.SetIntegralSize(isNone);
  term.Handle();
  EXPECT_EQ(term.DisplayRows(), 25);
  EXPECT_EQ(term.DisplayColumns(), 80);
  control.host.resizes.clear();
  term.SetDisplayRows(20);
  EXPECT_TRUE(control.host.resizes.empty()) << "isNone: no effect";
  term.SetIntegralSize(isBoth);
  term.SetDisplayRows(20);
  ASSERT_FALSE(control.host.resizes.empty());
  EXPECT_EQ(control.host.resizes.back().second, 20 * 12);
  EXPECT_EQ(term.DisplayRows(), 20);
  term.SetDisplayRows(60);
  EXPECT_EQ(term.DisplayRows(), 25) << "cut to the page";
  // Under isBoth the height is derived from the cell grid, so a direct SetHeight(100) is ignored
  // and 200 stays.
  term.SetHeight(100);
  EXPECT_EQ(term.Height(), 200) << "isBoth: Height cannot be set";
}

// Clear moves the view down one page (ViewTop 25) instead of erasing, so "before" stays in buffer
// row 0 where scrollback mode can reach it. ClearBuffer really erases, leaving blanks.
TEST_F(TerminalComponentTest, ClearLeavesThePreviousScreenInTheHistory) {
  TApdTerminal term(control);
  term.WriteText("before");
  term.Clear();
  TTerminal* window = term.Terminal();
  EXPECT_EQ(window->Buffer.ViewTop, 25);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(window->Buffer.Chars), 6), "before");
  term.SetScrollback(true);
  term.Terminal()->ViewHome(SB_VERT);
  EXPECT_EQ(window->Buffer.ViewTop, 0) << "browsable in scrollback mode";
  term.SetScrollback(false);
  term.ClearBuffer();
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(window->Buffer.Chars), 6), "      ");
}

// Capture writes what WriteText shows into CaptureFile. Renaming the file while capturing closes
// the old file and opens the new one. A name that differs only in letter case counts as the same,
// and the first spelling is kept. cmAppend adds to the existing "de" rather than starting over.
TEST_F(TerminalComponentTest, CaptureWritesTheReceivedTextAndTheFileNameIgnoresCase) {
  vk::test::TempDir dir;
  TApdTerminal term(control);
  term.SetCaptureFile(dir / "one.cap");
  term.SetCapture(cmOn);
  term.WriteText("abc");
  term.SetCaptureFile(dir / "ONE.CAP");
  EXPECT_EQ(term.CaptureFile(), dir / "one.cap") << "the same name in another case changes nothing";
  term.SetCaptureFile(dir / "two.cap");  // the first file closes, the second opens
  term.WriteText("de");
  term.SetCapture(cmOff);
  // Reads the whole file in binary so the bytes compare exactly; a file that cannot be opened
  // reads as an empty string.
  auto read = [](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  };
  EXPECT_EQ(read(dir / "one.cap"), "abc");
  EXPECT_EQ(read(dir / "two.cap"), "de");
  term.SetCapture(cmAppend);
  term.WriteText("f");
  term.SetCapture(cmOff);
  EXPECT_EQ(read(dir / "two.cap"), "def");
}

// The folder does not exist, so the open fails. EInOutError is thrown, and Capture reads back
// cmOff rather than the requested cmOn.
TEST_F(TerminalComponentTest, CaptureThatCannotOpenRaisesAndStaysOff) {
  vk::test::TempDir dir;
  TApdTerminal term(control);
  term.SetCaptureFile(dir / "missing/folder/x.cap");
  EXPECT_THROW(term.SetCapture(cmOn), EInOutError);
  EXPECT_EQ(term.Capture(), cmOff);
}

// The window reports through twUpdate, twError and twCursorPosReport messages, which the component
// turns into its On... events. Each handler appends one line, so the last entry shows the latest
// event.
TEST_F(TerminalComponentTest, ReportsBecomeEventsAndACaptureFailureEndsTheCapture) {
  vk::test::TempDir dir;
  TApdTerminal term(control);
  std::vector<std::string> events;
  term.OnTerminalStatus = [&](TComponent&, std::uint8_t row, std::uint8_t col, std::uint16_t bufRow, std::uint16_t bufCol) {
    events.push_back("status " + std::to_string(row) + "," + std::to_string(col) + " " + std::to_string(bufRow) +
                     "," + std::to_string(bufCol));
  };
  term.OnTerminalError = [&](TComponent&, std::uint16_t code) { events.push_back("error " + std::to_string(code)); };
  term.OnCursorPosReport = [&](TComponent&, std::int32_t x, std::int32_t y) {
    events.push_back("cpr " + std::to_string(x) + "," + std::to_string(y));
  };
  term.SetCaptureFile(dir / "c.cap");
  term.SetCapture(cmOn);
  // Events raised while setting up the capture are dropped, so only those from the messages below
  // count.
  events.clear();
  term.WriteText("ab\r\nc");
  // After "ab\r\nc" the cursor sits at buffer row 1, column 1 (zero-based). The status event
  // carries 2,2 for the screen position, one more in each.
  SendMessage(term.Handle(), twUpdate, 0, 0);
  ProcessPendingMessages();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back(), "status 2,2 1,1");
  // A twError with lParam 0 is handled as a capture write failure and turns capture off. The same
  // message with lParam 1, a copy failure, leaves the capture running.
  SendMessage(term.Handle(), twError, static_cast<std::uint16_t>(errDiskFull), 0);
  EXPECT_EQ(events.back(), "error 65435");  // -101 as a 16-bit word
  EXPECT_EQ(term.Capture(), cmOff) << "a capture write failure";
  term.SetCapture(cmOn);
  SendMessage(term.Handle(), twError, static_cast<std::uint16_t>(errOutOfMemory), 1);
  EXPECT_EQ(term.Capture(), cmOn) << "a copy failure leaves the capture";
  SendMessage(term.Handle(), twCursorPosReport, 3, 4);
  EXPECT_EQ(events.back(), "cpr 3,4");
}

// An emulator or keyboard emulator serves one terminal at a time, so the second terminal's setters
// are refused while the first holds them. After opRemove frees the emulator, the second terminal
// can take it. Leaving the inner block destroys both terminals, and neither emulator stays
// attached.
TEST_F(TerminalComponentTest, OneEmulatorServesOneTerminal) {
  FakeTerminalControl control2;
  TApdEmulator emulator;
  TApdKeyboardEmulator keyboard;
  {
    TApdTerminal first(control);
    TApdTerminal second(control2);
    first.SetEmulator(&emulator);
    first.SetKeyBoardEmu(&keyboard);
    EXPECT_TRUE(emulator.Attached());
    // Binding puts the shared EmulatorHook and KeyboardHook into the window; each emulator object
    // is reached through the component.
    EXPECT_EQ(first.Terminal()->Buffer.EmuProc, &EmulatorHook);
    EXPECT_EQ(first.Terminal()->KeyEmuProc, &KeyboardHook);
    second.SetEmulator(&emulator);
    second.SetKeyBoardEmu(&keyboard);
    EXPECT_EQ(second.Emulator(), nullptr);
    EXPECT_EQ(second.KeyBoardEmu(), nullptr);
    EXPECT_EQ(second.Terminal()->Buffer.EmuProc, nullptr);
    first.Notification(&emulator, opRemove);
    EXPECT_FALSE(emulator.Attached());
    EXPECT_EQ(first.Emulator(), nullptr);
    second.SetEmulator(&emulator);
    EXPECT_EQ(second.Emulator(), &emulator);
  }
  EXPECT_FALSE(emulator.Attached()) << "released with the window";
  EXPECT_FALSE(keyboard.Attached());
}

// At window creation the terminal searches its form's components for emulators. It skips taken,
// which is already attached, binds free, and binds the keyboard emulator as well.
TEST_F(TerminalComponentTest, WindowCreationBindsTheFormsFreeEmulators) {
  TApdEmulator taken, free;
  taken.SetAttached(true);
  TApdKeyboardEmulator keyboard;
  TApdTerminal term(control);
  term.SetFormComponents({&taken, &free, &keyboard});
  term.Handle();
  EXPECT_EQ(term.Emulator(), &free);
  EXPECT_EQ(term.KeyBoardEmu(), &keyboard);
}

// Changing ScrollBars destroys the window and makes a new one with a different HWND. The buffer
// text, the keyboard hook, the attachment and GridRefs all carry over to the new window.
TEST_F(TerminalComponentTest, NewScrollBarsRecreateTheWindowKeepingContentAndHooks) {
  TApdKeyboardEmulator keyboard;
  TApdTerminal term(control);
  term.SetAutoScroll(asBoth);
  term.SetKeyBoardEmu(&keyboard);
  term.SetBlinkTime(700);
  term.WriteText("survives");
  const HWND before = term.Handle();
  term.SetScrollBars(ssVertical);
  // The vertical part of asBoth is dropped because the vertical bar now shows, leaving
  // asHorizontal.
  EXPECT_EQ(term.AutoScroll(), asHorizontal) << "the visible bar replaces vertical auto-scroll";
  EXPECT_NE(term.Handle(), before);
  EXPECT_FALSE(IsWindow(before));
  TTerminal* window = term.Terminal();
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(window->Buffer.Chars), 8), "survives");
  EXPECT_TRUE(control.host.Style() & WS_VSCROLL);
  EXPECT_EQ(window->KeyEmuProc, &KeyboardHook);
  EXPECT_TRUE(keyboard.Attached());
  EXPECT_EQ(*term.GridRefs().Chars, window->Buffer.Chars);
}

// OnKeyPress sees each key before the window and may change it; setting the key to 0 swallows it.
// Both keys reach the handler. With no port, nothing is echoed even in half duplex, so cell 0
// stays blank.
TEST_F(TerminalComponentTest, KeyEventsRunBeforeTheWindow) {
  TApdTerminal term(control);
  std::string seen;
  term.OnKeyPress = [&](TComponent&, char& key) {
    seen += key;
    if (key == 'x') key = 0;  // swallowed
  };
  term.Handle();
  term.SetHalfDuplex(true);
  term.KeyPress('a');  // no dispatcher: the window sends nothing and echoes nothing
  term.KeyPress('x');
  EXPECT_EQ(seen, "ax");
  EXPECT_EQ(term.Terminal()->Buffer.Chars[0], ' ');
}

// ---- With a port

class TerminalOnPortTest : public TerminalComponentTest {
 protected:
  // The settings go between BeginLoading and EndLoading so they apply together. AutoOpen false
  // keeps the port closed until a test opens it.
  TerminalOnPortTest() {
    port.BeginLoading();
    port.SetComNumber(static_cast<std::uint16_t>(pty.number()));
    port.SetAutoOpen(false);
    port.EndLoading();
  }
  // Closes the port before the members are destroyed; by then the terminal local to each test body
  // is already gone.
  ~TerminalOnPortTest() override { port.SetOpen(false); }

  // The pseudo-terminal's number becomes the port's ComNumber. Its other end lets tests write
  // incoming data and read keys sent out.
  vk::test::PtyPort pty{9};
  ZUdeVorivaVidArer port;
  TApdEmulator emulator;
};

// A closed port bound while loading leaves the terminal ActivatePending with no dispatcher.
// Opening the port starts and registers the terminal; closing stops it but keeps it pending;
// reopening starts it again.
TEST_F(TerminalOnPortTest, ClosedPortLeavesTheTerminalPendingAndOpeningStartsIt) {
  TApdTerminal term(control);
  term.BeginLoading();
  term.SetComPort(&port);
  term.SetEmulator(&emulator);
  term.EndLoading();
  EXPECT_TRUE(term.ActivatePending());
  EXPECT_EQ(term.Terminal()->Dispatcher, nullptr);

  port.SetOpen(true);
  EXPECT_TRUE(term.Active());
  EXPECT_FALSE(term.ActivatePending());
  EXPECT_TRUE(term.Terminal()->Registered);
  ASSERT_TRUE(pty.pty().Write("first"));
  // Data arrives on the engine's threads, so messages are pumped until the last letter of "first"
  // lands in cell 4.
  ASSERT_TRUE(vk::test::PumpUntil([&] { return term.Terminal()->Buffer.Chars[4] == 't'; }));

  port.SetOpen(false);
  EXPECT_FALSE(term.Active());
  EXPECT_TRUE(term.ActivatePending()) << "remembers to start again";
  EXPECT_EQ(term.Terminal()->Dispatcher, nullptr);

  // The close may still be completing (a notification pass was running on the
  // dispatch thread when it came): the port then reopens once it is done.
  port.SetOpen(true);
  // Active may turn true only after later pumping, so PumpUntil waits for it rather than checking
  // at once.
  ASSERT_TRUE(vk::test::PumpUntil([&] { return term.Active(); }));
  ASSERT_TRUE(pty.pty().Write(" again"));
  // " again" follows "first" on the same row, so its last letter n lands in cell 5 + 6 - 1 = 10.
  ASSERT_TRUE(vk::test::PumpUntil([&] { return term.Terminal()->Buffer.Chars[10] == 'n'; }));
  // The key goes out through the port and is read back at the pseudo-terminal's other end.
  term.KeyPress('k');
  EXPECT_EQ(pty.pty().ReadExactly(1), "k");
}

// A port that is already open starts the terminal as soon as it is bound. opRemove for the port
// unbinds it, stops the terminal and clears its dispatcher.
TEST_F(TerminalOnPortTest, BindingAnOpenPortStartsAnActiveTerminalAndRemovingItStops) {
  port.SetOpen(true);
  TApdTerminal term(control);
  term.SetComPort(&port);
  EXPECT_TRUE(term.Active());
  EXPECT_TRUE(term.Terminal()->Registered);
  term.Notification(&port, opRemove);
  EXPECT_EQ(term.ComPort(), nullptr);
  EXPECT_FALSE(term.Active());
  EXPECT_EQ(term.Terminal()->Dispatcher, nullptr);
}

// On a closed port, SetActive(true) does not throw as it does with no port. It leaves Active false
// and ActivatePending true until the port opens.
TEST_F(TerminalOnPortTest, ActiveOnAClosedPortStaysPendingUntilTheOpen) {
  TApdTerminal term(control);
  term.SetComPort(&port);
  term.SetActive(false);
  term.SetActive(true);
  EXPECT_FALSE(term.Active());
  EXPECT_TRUE(term.ActivatePending());
  port.SetOpen(true);
  EXPECT_TRUE(term.Active()) << "the open starts it";
}

}  // namespace
}  // namespace vk::test
