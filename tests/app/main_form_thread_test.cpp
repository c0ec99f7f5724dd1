// The main window's handlers without pixels: the form over a recording view
// and a fake terminal control, its port on pseudo-terminals (the test holds
// the master sides as the units, so the engine's threads run). Port list,
// port choice by picking and by typing, the test commands, capture, clear,
// exit, the warnings, an unplugged adapter, history browsing and where
// failures reach the operator.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/main_form.h"
#include "app/operator_errors.h"
#include "app/port_watch.h"
#include "dispatcher/serial_device.h"
#include "errors/exceptions.h"
#include "platform/window.h"
#include "tests/comport/com_port_fixture.h"
#include "tests/support/fake_device.h"
#include "tests/platform/message_recorder.h"
#include "tests/support/child_process.h"
#include "tests/support/program_run.h"
#include "tests/support/pty_pair.h"
#include "tests/terminal/fake_terminal_host.h"

namespace vk::app {
namespace {

using vk::test::PumpUntil;
using namespace std::chrono_literals;

// Drives the main window's handlers directly, with no pixels: a RecordingView stores what each
// handler puts into the controls, and a fake terminal control stands in for the window. The
// fixture links COM numbers to pseudo-terminal slaves and keeps the master sides, so the test
// reads what the form sends and writes what a unit would answer while the engine's threads run.
// Each fixture links the ports, then builds the terminal, then the form, calls Load, and only then
// records open and close notices. Received data and unplug detection arrive later, so tests wait
// for them with PumpUntil. The last tests install a TOperatorErrors sink and check the caption,
// text and thread of every box shown. The pointer kept here only makes the serial layer's
// environment register once for the whole binary.
const auto* const kSerialLayer = ::testing::AddGlobalTestEnvironment(new vk::test::SerialLayerEnvironment);

// The window's controls as the handlers see them, with every call recorded.
class RecordingView : public IMainFormView {
 public:
  // The port list's entries in the order AddPortItem added them; ClearPortItems empties it, which
  // the stale-item check in the FormCreate test relies on.
  std::vector<std::string> items;
  // What PortText returns. Choose sets it before calling ComboBox1Change, the way picking or
  // typing would.
  std::string text;
  // Both start at the off caption and image, so tests can prove that a failed or cancelled capture
  // leaves them untouched.
  std::string captureCaption = kCaptureOffCaption;
  int captureImage = kCaptureOffImage;
  // Counts FocusTerminal calls; tests compare it with an earlier count, or expect 0 when a choice
  // fails.
  int terminalFocus = 0;
  // ShowMessage warnings in order, such as one kChoosePortFirst for each command tried with the
  // port closed.
  std::vector<std::string> messages;
  // ShowNotice texts, which the unplug tests expect to be exactly the lost notice and then the
  // back notice.
  std::vector<std::string> notices;
  // Each dialog is copied before FileName is overwritten by the answer, so FileName here is the
  // name the form proposed.
  std::vector<TSaveDialog> dialogsShown;
  // The operator's answer to the save dialog: a path, or nothing to cancel.
  std::optional<std::string> saveAnswer;
  int closes = 0;

  void ClearPortItems() override { items.clear(); }
  void AddPortItem(const std::string& item) override { items.push_back(item); }
  std::string PortText() const override { return text; }
  std::string CaptureCaption() const override { return captureCaption; }
  void SetCaptureButton(const std::string& caption, int imageIndex) override {
    captureCaption = caption;
    captureImage = imageIndex;
  }
  void FocusTerminal() override { ++terminalFocus; }
  void ShowMessage(const std::string& message) override { messages.push_back(message); }
  void ShowNotice(const std::string& notice) override { notices.push_back(notice); }
  // Returning false when saveAnswer is empty is how a test makes the operator cancel.
  bool ExecuteSaveDialog(TSaveDialog& dialog) override {
    dialogsShown.push_back(dialog);
    if (!saveAnswer) return false;
    dialog.FileName = *saveAnswer;
    return true;
  }
  void CloseWindow() override { ++closes; }
};

// Units on COM1, COM3 and COM12 (COM2 is missing); the form loaded over them
// with its terminal 389 x 245, the key map folder private.
class MainFormTest : public ::testing::Test {
 protected:
  // The links must exist before Load, because FormCreate lists the ports during it. The callback
  // is registered after Load, so portEvents holds only what later handlers cause.
  MainFormTest() {
    ports.Link(1, com1.slavePath());
    ports.Link(3, com3.slavePath());
    ports.Link(12, com12.slavePath());
    terminal = std::make_unique<TApdTerminal>(control);
    form = std::make_unique<TMainForm>(view, *terminal);
    form->Load();
    port().RegisterNotifyCallback([this](ZUdeVorivaVidArer& p, bool opened) {
      portEvents.push_back((opened ? "open " : "close ") + std::to_string(p.ComNumber()));
    });
  }
  ~MainFormTest() override {
    terminal.reset();  // before the components it is bound to
    // The form goes after the terminal and before the pseudo-terminals and the ports folder, which
    // as members are destroyed after this body.
    form.reset();
    test::ClearQueue();
  }

  TApdComPort& port() { return form->ApdComPort1; }
  // The operator picks (or has typed) `text` in the port list.
  void Choose(const std::string& text) {
    view.text = text;
    form->ComboBox1Change();
  }
  // The terminal window that the terminal component draws into, whose Buffer the helpers below
  // read.
  TTerminal& window() { return *terminal->Terminal(); }
  std::string Row(int row) {
    const TBuffer& b = window().Buffer;
    // Buffer.Chars is read row by row, Columns bytes per row; with 64 columns, row 2 starts at
    // byte 128.
    return std::string(reinterpret_cast<const char*>(b.Chars) + std::size_t(row) * b.Columns, b.Columns);
  }
  // Searches only the rows visible from ViewTop, capped at Rows, so text scrolled into the history
  // counts as not shown.
  bool Shows(const std::string& needle) {
    const TBuffer& b = window().Buffer;
    for (int row = b.ViewTop; row < b.ViewTop + b.VisibleRows && row < b.Rows; ++row) {
      if (Row(row).find(needle) != std::string::npos) return true;
    }
    return false;
  }

  // Members are built in this order: the temporary folder first, then XDG_CONFIG_HOME pointed into
  // it, so the form's settings and key map land in the test's own folder.
  vk::test::TempDir dir;
  vk::test::ScopedEnv config{"XDG_CONFIG_HOME", dir / "config"};
  vk::test::PtyPair com1, com3, com12;
  vk::test::PortsDir ports;
  // The terminal control's size as the fixture's description gives it.
  test::FakeTerminalControl control{389, 245};
  RecordingView view;
  std::unique_ptr<TApdTerminal> terminal;
  std::unique_ptr<TMainForm> form;
  // The port's open and close notices: "open 3", "close 3", ...
  std::vector<std::string> portEvents;
};

// ---- Loading and the port list

TEST_F(MainFormTest, LoadingGivesTheComponentsTheFormsSettings) {
  // The port and terminal settings Load applies before any port is chosen. ComNumber 0 with the
  // port closed is the state that the closed-port warnings test for.
  EXPECT_EQ(port().Baud(), 9600);
  EXPECT_EQ(port().DataBits(), 8);
  EXPECT_EQ(port().Parity(), pNone);
  EXPECT_EQ(port().StopBits(), 2);
  EXPECT_FALSE(port().AutoOpen());
  EXPECT_TRUE(port().PromptForPort());
  EXPECT_EQ(port().ComNumber(), 0);
  EXPECT_FALSE(port().Open());
  EXPECT_TRUE(port().HWFlowOptions().Empty());
  EXPECT_EQ(port().SWFlowOptions(), swfNone);
  EXPECT_EQ(port().Tracing(), tlOff);
  EXPECT_EQ(port().Logging(), tlOff);
  EXPECT_EQ(port().TraceName(), "VODE.TRC");
  EXPECT_EQ(port().LogName(), "VODE.LOG");

  EXPECT_EQ(terminal->ComPort(), &port());
  EXPECT_EQ(terminal->Emulator(), &form->ApdEmulator1);
  EXPECT_EQ(terminal->KeyBoardEmu(), &form->ApdKeyboardEmulator1);
  EXPECT_EQ(terminal->IntegralSize(), isNone);
  // These 64 columns and 20 rows are the page size the history tests scroll by.
  EXPECT_EQ(terminal->DisplayColumns(), 64);
  EXPECT_EQ(terminal->DisplayRows(), 20);
  EXPECT_EQ(terminal->CaptureFile(), "VOMBLIK7.CAP");
  EXPECT_EQ(terminal->Capture(), cmOff);
  EXPECT_EQ(terminal->BlinkTime(), 550);
  EXPECT_TRUE(terminal->PersistentMark());
  EXPECT_FALSE(terminal->HalfDuplex());
  EXPECT_EQ(terminal->Color(), clNavy);
  EXPECT_EQ(terminal->Font().Name, "Terminal");
  EXPECT_TRUE(terminal->Font().Bold);
  EXPECT_EQ(terminal->Font().Color, clYellow);

  EXPECT_TRUE(form->ApdKeyboardEmulator1.Enabled());
  EXPECT_EQ(form->ApdKeyboardEmulator1.MapFileName(), "AWKEYBRD.INI");
  EXPECT_FALSE(form->ApdKeyboardEmulator1.ProcessAllKeys());
  EXPECT_TRUE(form->ApdKeyboardEmulator1.ProcessExtended()) << "the key map's cursor keys are sent";
}

// Load runs FormCreate, which lists the linked ports. Calling ReadExistsPorts again over a stale
// item shows that it clears the list before adding.
TEST_F(MainFormTest, FormCreateListsTheExistingPortsAndChoosesNone) {
  EXPECT_EQ(view.items, (std::vector<std::string>{"Com 1", "Com 3", "Com 12"}));
  EXPECT_EQ(view.text, "");
  EXPECT_FALSE(port().Open());
  view.items = {"stale"};
  form->ReadExistsPorts();
  EXPECT_EQ(view.items, (std::vector<std::string>{"Com 1", "Com 3", "Com 12"})) << "the old items are removed";
}

// Built by hand, without the fixture, so that the ports folder has no links at all.
TEST(MainFormNoPorts, WithNoPortTheListStaysEmptyAndCommandsWarn) {
  vk::test::TempDir dir;
  vk::test::ScopedEnv config{"XDG_CONFIG_HOME", dir / "config"};
  vk::test::PortsDir empty;
  test::FakeTerminalControl control{389, 245};
  RecordingView view;
  auto terminal = std::make_unique<TApdTerminal>(control);
  TMainForm form(view, *terminal);
  form.Load();
  EXPECT_TRUE(view.items.empty());
  form.ToolButton1Click();
  for (const TTestCommand& command : kTestCommands) form.TestMenuClick(command);
  // One warning for ToolButton1Click plus one for each test command.
  EXPECT_EQ(view.messages, std::vector<std::string>(kTestCommands.size() + 1, kChoosePortFirst));
  // The terminal is reset before the form, which is destroyed at the end of the scope, matching
  // the fixture's destructor order.
  terminal.reset();
}

// ---- Choosing a port

TEST_F(MainFormTest, PickingEntriesOpensMovesAndKeepsThePort) {
  Choose("Com 3");
  EXPECT_TRUE(port().Open());
  EXPECT_EQ(port().ComNumber(), 3);
  // The focus moves once for each choice that opens a port.
  EXPECT_EQ(view.terminalFocus, 1);
  port().SendChar('a');
  EXPECT_EQ(com3.ReadExactly(1), "a");

  Choose("Com 1");
  EXPECT_EQ(port().ComNumber(), 1);
  EXPECT_TRUE(port().Open());
  port().SendChar('b');
  EXPECT_EQ(com1.ReadExactly(1), "b");

  portEvents.clear();
  Choose("Com 1");  // the same entry again
  EXPECT_TRUE(portEvents.empty()) << "neither closed nor reopened";
  EXPECT_TRUE(port().Open());
  // Three choices made, three focus moves, though the repeated one neither closed nor reopened the
  // port.
  EXPECT_EQ(view.terminalFocus, 3) << "only the focus moves";
}

TEST_F(MainFormTest, TypingBeforeAnyChoiceAsksForThePortAndCancellingLeavesItClosed) {
  // A chooser that answers nothing, installed for this scope, stands for the port dialog being
  // cancelled.
  vk::test::ScriptedChooser refuses(std::nullopt);
  vk::test::InstalledChooser installed(&refuses);
  // "C" names no port, and no port was chosen before, so the handler asks for a port.
  view.text = "C";
  // MessageRaised returns the message of the ENoPortSelected that escaped the handler.
  const auto raised = vk::test::MessageRaised<ENoPortSelected>([&] { form->ComboBox1Change(); });
  EXPECT_EQ(refuses.asked, 1) << "the dialog at the first keystroke";
  EXPECT_EQ(raised, "The ComNumber property of the TApdComPort has not been set");
  EXPECT_FALSE(port().Open());
  EXPECT_EQ(port().ComNumber(), 0);
  EXPECT_EQ(view.terminalFocus, 0) << "the focus stays in the list";
  EXPECT_EQ(view.text, "C") << "the list keeps its text";
}

// The handler runs at each prefix, as it would for each keystroke. "C" through "Com " name no
// port, so port 3 stays open; at the fifth character "Com 1" names port 1, which opens; the last
// character moves it to 12.
TEST_F(MainFormTest, TypingTheEntryOfPort12PassesThroughPort1) {
  Choose("Com 3");  // a port was chosen before: no question at the first keystroke
  portEvents.clear();
  std::string typed;
  for (char c : std::string("Com 12")) {
    typed += c;
    Choose(typed);
    if (typed == "Com 1") {
      EXPECT_EQ(port().ComNumber(), 1);
      EXPECT_TRUE(port().Open());
    }
  }
  EXPECT_EQ(port().ComNumber(), 12);
  EXPECT_TRUE(port().Open());
  port().SendChar('z');
  EXPECT_EQ(com12.ReadExactly(1), "z");
  // The recorded events match that trace: nothing before "Com 1", then one close and one open at
  // each of the two changes.
  EXPECT_EQ(portEvents, (std::vector<std::string>{"close 3", "open 1", "close 1", "open 12"}));
}

TEST_F(MainFormTest, AMissingPortRaisesAndLeavesThePortClosed) {
  // COM2 has no link, so opening it raises EBadId and the focus stays in the list.
  EXPECT_EQ(vk::test::MessageRaised<EBadId>([&] { Choose("Com 2"); }), "ie_BadId - Specified comport doesn't exist");
  EXPECT_FALSE(port().Open());
  EXPECT_EQ(view.terminalFocus, 0);
}

// ---- The test commands

TEST_F(MainFormTest, EveryCommandSendsItsLetterOnceAndOnlyJAndDTakeTheFocus) {
  // Each command must send exactly its own letter, and move the focus only when its FocusTerminal
  // flag is set.
  Choose("Com 1");
  for (const TTestCommand& command : kTestCommands) {
    SCOPED_TRACE(command.Caption);
    const int focusBefore = view.terminalFocus;
    form->TestMenuClick(command);
    EXPECT_EQ(com1.ReadExactly(1), std::string(1, command.Letter));
    EXPECT_EQ(view.terminalFocus - focusBefore, command.FocusTerminal ? 1 : 0);
  }
  // ToolButton1Click sends H, and index 5 of the letters checked below is T (U, F, X, A, E, T),
  // hence "HTT".
  form->ToolButton1Click();
  form->TestMenuClick(kTestCommands[5]);
  form->TestMenuClick(kTestCommands[5]);
  EXPECT_EQ(com1.ReadExactly(3), "HTT") << "the face sends H; nothing is debounced";
  EXPECT_TRUE(view.messages.empty());
  const std::string letters = [] {
    std::string all;
    for (const TTestCommand& command : kTestCommands) all += command.Letter;
    return all;
  }();
  // Pins the order and letters of the whole command table, which the indexes used in other tests
  // depend on.
  EXPECT_EQ(letters, "UFXAETLRJWDBM");
}

TEST_F(MainFormTest, WithThePortClosedEveryCommandWarnsAndSendsNothing) {
  // kTestCommands.size() + 1 warnings again: the face button and every command, with no byte sent
  // and no focus move.
  form->ToolButton1Click();
  for (const TTestCommand& command : kTestCommands) form->TestMenuClick(command);
  EXPECT_EQ(view.messages, std::vector<std::string>(kTestCommands.size() + 1, kChoosePortFirst));
  EXPECT_EQ(view.terminalFocus, 0);
  Choose("Com 1");
  form->TestMenuClick(kTestCommands[0]);
  // Nothing the closed-port attempts did reaches the unit; U is the first byte it reads.
  EXPECT_EQ(com1.ReadExactly(1), "U") << "the first byte the unit gets";
}

TEST_F(MainFormTest, EndOfWorkOnlyClosesTheWindow) {
  Choose("Com 1");
  // Ending work calls CloseWindow only; the port stays open until the components are destroyed.
  form->EndOfWorkClick();
  EXPECT_EQ(view.closes, 1);
  EXPECT_TRUE(port().Open()) << "the port ends with the components";
}

// ---- Keys typed into the terminal

TEST_F(MainFormTest, AKeyWithThePortClosedWarnsOnceAndStillReachesTheTerminal) {
  for (char key : std::string("ab")) {
    char pressed = key;
    // The key press handler warns when no port is open, but leaves the key in place so the
    // terminal still gets it.
    terminal->OnKeyPress(*terminal, pressed);
    EXPECT_EQ(pressed, key) << "neither changed nor swallowed";
  }
  EXPECT_EQ(view.messages, (std::vector<std::string>{kChoosePortFirst, kChoosePortFirst}));
  Choose("Com 1");
  terminal->KeyPress('x');
  EXPECT_EQ(com1.ReadExactly(1), "x");
  // With a port open, the key is sent and no further warning is added.
  EXPECT_EQ(view.messages.size(), 2u);
}

TEST_F(MainFormTest, TheSampleKeyMapsCursorKeysReachTheUnit) {
  // The map a first start installs, here put in place by hand (over the
  // empty one the keyboard emulator made).
  std::filesystem::copy_file(std::string(VK_SOURCE_DIR) + "/terminal/keymaps/AWKEYBRD.INI",
                             dir / "config/vomblik7/AWKEYBRD.INI",
                             std::filesystem::copy_options::overwrite_existing);
  // The form is rebuilt so that the keyboard emulator loads the copied map; the terminal is reset
  // first, as in the fixture's destructor.
  terminal.reset();
  form.reset();
  terminal = std::make_unique<TApdTerminal>(control);
  form = std::make_unique<TMainForm>(view, *terminal);
  form->Load();
  EXPECT_EQ(form->ApdKeyboardEmulator1.EmulatorType(), "ANSI");
  Choose("Com 1");
  terminal->KeyDown(0x26, kShiftNotHeld | kCtrlNotHeld | kAltNotHeld);  // Up
  terminal->KeyDown(0x70, kShiftNotHeld | kCtrlNotHeld | kAltNotHeld);  // F1
  // Three bytes for each key: Up, then F1, as the sample map defines them.
  EXPECT_EQ(com1.ReadExactly(6), "\x1b[A\x1b[M");
}

TEST_F(MainFormTest, ABrokenKeyMapIsShownAndTheFormStillLoads) {
  std::filesystem::create_directories(dir / "config/vomblik7");
  // An index with two entries and a key line whose first field is not a number, so loading the map
  // fails.
  std::ofstream(dir / "config/vomblik7/AWKEYBRD.INI")
      << "[Index]\nA=#\nB=#\n[Defaults]\n_Entries=2\n[A]\nKey1=up,14,x\n";
  // Collects the messages that reach the application's exception handler while it exists.
  vk::test::CaughtByApplication caught;
  terminal.reset();
  form.reset();
  terminal = std::make_unique<TApdTerminal>(control);
  form = std::make_unique<TMainForm>(view, *terminal);
  form->Load();
  EXPECT_EQ(caught.messages, (std::vector<std::string>{"'up' is not a valid integer value"}));
  // The map error is reported, and FormCreate still lists the three ports.
  EXPECT_EQ(view.items.size(), 3u) << "FormCreate ran";
}

// ---- Clear and capture

TEST_F(MainFormTest, ClearWorksWithAndWithoutAPortAndKeepsTheHistory) {
  terminal->WriteText("first screen");
  // Clear scrolls the page into the history rather than erasing it: ViewTop grows and row 0 still
  // holds the old text.
  form->ToolButton2Click();
  EXPECT_FALSE(Shows("first screen"));
  EXPECT_GT(window().Buffer.ViewTop, 0);
  EXPECT_NE(Row(0).find("first screen"), std::string::npos) << "above the page, in the history";
  Choose("Com 1");
  ASSERT_TRUE(com1.Write("second screen"));
  // Received data reaches the buffer only after the engine's thread hands it over, so the test
  // pumps until the text shows.
  ASSERT_TRUE(PumpUntil([&] { return Shows("second screen"); }));
  form->ToolButton2Click();
  EXPECT_FALSE(Shows("second screen"));
}

TEST_F(MainFormTest, TheSaveDialogIsSetUpAsTheFormSays) {
  // No answer is set, so the dialog is cancelled; the test checks only how it was set up.
  form->ToolButton3Click();
  ASSERT_EQ(view.dialogsShown.size(), 1u);
  const TSaveDialog& shown = view.dialogsShown[0];
  EXPECT_EQ(shown.Title, "Zvolte soubor pro ukládání dat");
  EXPECT_EQ(shown.FileName, "VOMBLIK7.CAP");
  // The dialog starts in the folder of the running program.
  EXPECT_EQ(shown.InitialDir, VK_BIN_DIR) << "the folder of the program (here the test)";
  EXPECT_EQ(shown.FilterIndex, 1);
  ASSERT_EQ(shown.Filters.size(), 4u);
  const std::pair<std::string, std::string> filters[] = {
      {"Soubor CAP           *.cap", "*.cap"},   // 11 spaces
      {"MIRTAV.QTA       *.qta", "*.qta"},       // 7
      {"MIRTAV.HRB       *.hrb", "*.hrb"},       // 7
      {"Textový soubor      *.txt", "*.txt"},    // 6
  };
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(shown.Filters[i].Description, filters[i].first);
    EXPECT_EQ(shown.Filters[i].Pattern, filters[i].second);
  }
}

TEST_F(MainFormTest, CancellingTheSaveDialogChangesNothing) {
  // A cancelled dialog leaves the caption, image, capture mode and file name as Load set them.
  form->ToolButton3Click();
  EXPECT_EQ(view.captureCaption, kCaptureOffCaption);
  EXPECT_EQ(view.captureImage, kCaptureOffImage);
  EXPECT_EQ(terminal->Capture(), cmOff);
  EXPECT_EQ(terminal->CaptureFile(), "VOMBLIK7.CAP");
}

TEST_F(MainFormTest, CaptureOnRecordsWhatArrivesAndOffClosesTheFile) {
  const std::string file = dir / "zaznam.cap";
  // Old content in the chosen file must not survive, since the file is expected to hold only the
  // received line afterward.
  std::ofstream(file) << "old content is truncated";
  Choose("Com 1");
  view.saveAnswer = file;
  form->ToolButton3Click();
  // Capture on shows image 3 and a different caption; turning it off restores image 2 and the off
  // caption.
  EXPECT_EQ(view.captureCaption, " &Neukládat  ");
  EXPECT_EQ(view.captureImage, 3);
  EXPECT_EQ(terminal->Capture(), cmOn);
  EXPECT_EQ(terminal->CaptureFile(), file);
  ASSERT_TRUE(com1.Write("Vysledek: OK\r\n"));
  ASSERT_TRUE(PumpUntil([&] { return Shows("Vysledek: OK"); }));
  form->ToolButton3Click();
  EXPECT_EQ(view.captureCaption, "   &Ukládat    ");
  EXPECT_EQ(view.captureImage, 2);
  EXPECT_EQ(terminal->Capture(), cmOff);
  // Only after capture is off does the file hold exactly what arrived.
  EXPECT_EQ(vk::test::ReadFile(file), "Vysledek: OK\r\n");
  EXPECT_EQ(view.dialogsShown.size(), 1u) << "turning capture off asks nothing";

  view.saveAnswer.reset();
  form->ToolButton3Click();
  ASSERT_EQ(view.dialogsShown.size(), 2u);
  // The second dialog proposes the name chosen last instead of the Load default.
  EXPECT_EQ(view.dialogsShown[1].FileName, file) << "the name chosen last is proposed";
}

TEST_F(MainFormTest, CaptureDoesNotNeedAPort) {
  const std::string file = dir / "offline.cap";
  view.saveAnswer = file;
  // Capture starts with no port open; text written to the terminal locally is recorded as well.
  form->ToolButton3Click();
  EXPECT_EQ(terminal->Capture(), cmOn);
  terminal->WriteText("local text\r\n");
  form->ToolButton3Click();
  EXPECT_EQ(vk::test::ReadFile(file), "local text\r\n");
}

TEST_F(MainFormTest, ACaptureThatCannotStartRaisesAndTheCaptionStaysOff) {
  // A path in a folder that does not exist, so the capture cannot start.
  view.saveAnswer = dir / "no such folder/x.cap";
  // The failure escapes the handler, and the caption and mode stay off.
  EXPECT_THROW(form->ToolButton3Click(), std::exception);
  EXPECT_EQ(view.captureCaption, kCaptureOffCaption);
  EXPECT_EQ(view.captureImage, kCaptureOffImage);
  EXPECT_EQ(terminal->Capture(), cmOff);
}

TEST_F(MainFormTest, ANameTheTerminalWouldCutIsRefused) {
  // 255 characters plus the folder and ".cap" make a name longer than kMaxCaptureFileName.
  const std::string longName = dir / (std::string(255, 'x') + ".cap");
  view.saveAnswer = longName;
  form->ToolButton3Click();
  EXPECT_EQ(view.messages, (std::vector<std::string>{kCaptureNameTooLong}));
  EXPECT_EQ(terminal->Capture(), cmOff);
  EXPECT_EQ(view.captureCaption, kCaptureOffCaption);
  // The name is refused before any file is made, including one under the cut-off name.
  EXPECT_FALSE(std::filesystem::exists(longName.substr(0, TApdCustomTerminal::kMaxCaptureFileName)));
}

TEST_F(MainFormTest, ANameThatDiffersOnlyInCaseIsAnotherFile) {
  const std::string lower = dir / "a.cap", upper = dir / "A.cap";
  // On a case-sensitive file system, "a.cap" and "A.cap" must get separate files, each holding its
  // own path written during its own capture.
  for (const std::string& file : {lower, upper}) {
    view.saveAnswer = file;
    form->ToolButton3Click();
    terminal->WriteText(file);
    form->ToolButton3Click();
  }
  EXPECT_EQ(vk::test::ReadFile(lower), lower);
  EXPECT_EQ(vk::test::ReadFile(upper), upper);
}

// ---- Exit

TEST_F(MainFormTest, ExitClosesThePortThenTheCaptureThenTheWindow) {
  const std::string file = dir / "exit.cap";
  Choose("Com 1");
  view.saveAnswer = file;
  form->ToolButton3Click();
  ASSERT_TRUE(com1.Write("before exit"));
  ASSERT_TRUE(PumpUntil([&] { return Shows("before exit"); }));
  // The exit handler closes the port, ends the capture so the file holds what arrived, then closes
  // the window.
  form->ToolButton5Click();
  EXPECT_FALSE(port().Open());
  EXPECT_EQ(terminal->Capture(), cmOff);
  EXPECT_EQ(vk::test::ReadFile(file), "before exit");
  EXPECT_EQ(view.closes, 1);
}

TEST_F(MainFormTest, ExitWithThePortNeverOpenedOnlyClosesTheWindow) {
  // With no port ever chosen, exit only closes the window: no warning, and ComNumber stays 0.
  form->ToolButton5Click();
  EXPECT_EQ(view.closes, 1);
  EXPECT_TRUE(view.messages.empty());
  EXPECT_EQ(port().ComNumber(), 0);
}

TEST_F(MainFormTest, DestroyingTheWindowClosesThePortAndTheCapture) {
  const std::string file = dir / "destroyed.cap";
  Choose("Com 1");
  view.saveAnswer = file;
  form->ToolButton3Click();
  ASSERT_TRUE(com1.Write("kept"));
  ASSERT_TRUE(PumpUntil([&] { return Shows("kept"); }));
  // Destroying the components must flush the capture file and release the device.
  terminal.reset();
  form.reset();
  EXPECT_EQ(vk::test::ReadFile(file), "kept");
  // The device is free again: another program can open it.
  vk::SerialDevice other;
  // The test expects 0 from Open, showing the slave can be taken again.
  EXPECT_EQ(other.Open(com1.slavePath()), 0u);
}

// ---- An unplugged adapter

TEST_F(MainFormTest, AnUnpluggedDeviceIsToldOnceAndItsReturnReopensThePort) {
  Choose("Com 1");
  // The adapter is pulled out: its device goes, and so does its name (a
  // pseudo-terminal's number may meanwhile be given to another test's).
  com1.CloseMaster();
  std::filesystem::remove(ports.LinkPath(1));
  ASSERT_TRUE(PumpUntil([&] { return !view.notices.empty(); }));
  EXPECT_EQ(view.notices, (std::vector<std::string>{PortLostNotice(1)}));
  EXPECT_NE(view.notices[0].find("Com 1"), std::string::npos);
  EXPECT_FALSE(port().Open());
  // After the lost notice the port is closed and the watch waits for the port to return, while
  // commands only warn.
  EXPECT_TRUE(form->PortWatch().Watching());
  form->TestMenuClick(kTestCommands[5]);
  EXPECT_EQ(view.messages, (std::vector<std::string>{kChoosePortFirst})) << "the window goes on";

  // Gone for a while: no second notice.
  const auto quiet = std::chrono::steady_clock::now() + 3 * std::chrono::milliseconds(kProbeIntervalMs);
  PumpUntil([&] { return std::chrono::steady_clock::now() > quiet; });
  EXPECT_EQ(view.notices.size(), 1u);

  vk::test::PtyPair replugged;  // the same COM number, another device
  std::filesystem::remove(ports.LinkPath(1));
  // A new device under the same COM number; the watch reopens it, sends the back notice and stops
  // watching.
  ports.Link(1, replugged.slavePath());
  ASSERT_TRUE(PumpUntil([&] { return view.notices.size() == 2; }));
  EXPECT_EQ(view.notices[1], PortBackNotice(1));
  EXPECT_TRUE(port().Open());
  EXPECT_EQ(port().ComNumber(), 1);
  EXPECT_FALSE(form->PortWatch().Watching());
  form->TestMenuClick(kTestCommands[5]);
  // T, index 5 of the command table, reaches the new device.
  EXPECT_EQ(replugged.ReadExactly(1), "T");
}

TEST_F(MainFormTest, ChoosingAPortWhileWaitingEndsTheWait) {
  Choose("Com 1");
  com1.CloseMaster();
  std::filesystem::remove(ports.LinkPath(1));
  ASSERT_TRUE(PumpUntil([&] { return form->PortWatch().Watching(); }));
  // Choosing another port while the watch waits stops the watch, and opens the chosen port
  // instead.
  Choose("Com 3");
  EXPECT_FALSE(form->PortWatch().Watching());
  EXPECT_EQ(port().ComNumber(), 3);
  EXPECT_TRUE(port().Open());
}

TEST_F(MainFormTest, ADeviceThatReturnsButCannotBeOpenedIsShownAfterTheRetries) {
  vk::test::CaughtByApplication caught;
  Choose("Com 1");
  com1.CloseMaster();
  std::filesystem::remove(ports.LinkPath(1));
  ASSERT_TRUE(PumpUntil([&] { return form->PortWatch().Watching(); }));
  vk::test::PtyPair replugged;
  // The replugged device is held by another opener before the link appears, so each open attempt
  // fails.
  vk::test::PortHolder holder(replugged.slavePath());  // another program grabs it at once
  ASSERT_TRUE(holder.Locked());
  std::filesystem::remove(ports.LinkPath(1));
  ports.Link(1, replugged.slavePath());
  // The limit allows the kOpenAttempts retries plus four extra probe intervals.
  ASSERT_TRUE(PumpUntil([&] { return !caught.messages.empty(); },
                        std::chrono::milliseconds(kProbeIntervalMs) * (kOpenAttempts + 4)));
  // After the retries the open error goes to the application handler once; the watch stops, the
  // port stays closed and no back notice is shown.
  EXPECT_EQ(caught.messages, (std::vector<std::string>{"ie_Open - device already open"}));
  EXPECT_FALSE(form->PortWatch().Watching());
  EXPECT_FALSE(port().Open());
  EXPECT_EQ(view.notices.size(), 1u);
}

// ---- History browsing

class HistoryTest : public MainFormTest {
 protected:
  // The flags mark keys that are not held, so kAlone holds none and kShift, lacking kShiftNotHeld,
  // holds Shift only.
  static constexpr std::uint16_t kAlone = kShiftNotHeld | kCtrlNotHeld | kAltNotHeld;
  static constexpr std::uint16_t kShift = kCtrlNotHeld | kAltNotHeld;

  // Lines "line 0" ... through the unit, so the first ones scroll away.
  void ReceiveLines(int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += "\r\nline " + std::to_string(i);
    ASSERT_TRUE(com1.Write(text));
    const std::string last = "line " + std::to_string(count - 1);
    ASSERT_TRUE(PumpUntil([&] { return Shows(last); }));
  }
  // A key as the terminal control reports it: down, then its character.
  void Press(std::uint16_t key, std::uint16_t shift, char character = 0) {
    terminal->KeyDown(key, shift);
    if (character != 0) terminal->KeyPress(character);
  }
  std::int32_t Top() { return window().Buffer.ViewTop; }
};

TEST_F(HistoryTest, ShiftPageUpBrowsesAPageUpAndShiftPageDownComesBack) {
  Choose("Com 1");
  ReceiveLines(60);
  const std::int32_t live = Top();
  // Shift+Page Up moves ViewTop back one page of 20 rows; two pages back reach the early lines.
  Press(VK_PRIOR, kShift);
  EXPECT_TRUE(terminal->Scrollback());
  EXPECT_EQ(Top(), live - 20) << "a page is the rows the window shows";
  Press(VK_PRIOR, kShift);
  EXPECT_EQ(Top(), live - 40);
  EXPECT_TRUE(Shows("line 5"));
  Press(VK_NEXT, kShift);
  EXPECT_EQ(Top(), live - 20);
  EXPECT_TRUE(terminal->Scrollback());
  Press(VK_NEXT, kShift);
  // The second Shift+Page Down reaches the newest rows, which ends browsing.
  EXPECT_FALSE(terminal->Scrollback()) << "back at the newest rows";
  EXPECT_EQ(Top(), live);
  // ReadExactly with a 300 ms limit returns nothing when no byte arrives in that time.
  EXPECT_EQ(com1.ReadExactly(1, 300ms), "") << "no browsing key reaches the unit";
}

TEST_F(HistoryTest, ReceivedDataWaitsWhileBrowsingAndComesWhenItEnds) {
  Choose("Com 1");
  ReceiveLines(40);
  Press(VK_PRIOR, kShift);
  ASSERT_TRUE(terminal->Scrollback());
  ASSERT_TRUE(com1.Write("\r\nwhile browsing"));
  // While browsing, received data is held as pending instead of being drawn.
  ASSERT_TRUE(PumpUntil([&] { return window().DataPending; }));
  EXPECT_FALSE(Shows("while browsing"));
  // Escape ends browsing, and the held data is then drawn.
  Press(VK_ESCAPE, kAlone, '\x1b');
  EXPECT_FALSE(terminal->Scrollback());
  ASSERT_TRUE(PumpUntil([&] { return Shows("while browsing"); }));
  EXPECT_EQ(com1.ReadExactly(1, 300ms), "") << "the Escape that ended the browsing is not sent";
}

TEST_F(HistoryTest, ATypedKeyEndsTheBrowsingAndGoesToTheUnit) {
  Choose("Com 1");
  ReceiveLines(40);
  Press(VK_PRIOR, kShift);
  ASSERT_TRUE(terminal->Scrollback());
  // A typed character ends browsing and is sent to the unit as usual.
  Press(0x51, kAlone, 'q');
  EXPECT_FALSE(terminal->Scrollback());
  EXPECT_EQ(com1.ReadExactly(1), "q");
}

TEST_F(HistoryTest, CursorKeysAndModifiersKeepBrowsing) {
  Choose("Com 1");
  ReceiveLines(100);
  Press(VK_PRIOR, kShift);
  Press(VK_PRIOR, kShift);
  const std::int32_t top = Top();
  // A modifier press alone and the plain cursor and Page keys scroll without ending browsing: Up
  // moves one row, Page Up 20.
  Press(VK_SHIFT, kShift);
  Press(VK_UP, kAlone);
  EXPECT_EQ(Top(), top - 1);
  Press(VK_DOWN, kAlone);
  EXPECT_EQ(Top(), top);
  Press(VK_PRIOR, kAlone);
  EXPECT_EQ(Top(), top - 20);
  EXPECT_TRUE(terminal->Scrollback());
  EXPECT_EQ(com1.ReadExactly(1, 300ms), "");
}

TEST_F(HistoryTest, TheWheelMovesThreeRowsANotch) {
  Choose("Com 1");
  ReceiveLines(60);
  const std::int32_t live = Top();
  // Each notch is 3 rows: one notch gives -3, two more give -9, two back give -3, and one more
  // back returns to the newest rows.
  form->TerminalWheel(1);
  EXPECT_TRUE(terminal->Scrollback());
  EXPECT_EQ(Top(), live - 3);
  form->TerminalWheel(2);
  EXPECT_EQ(Top(), live - 9);
  form->TerminalWheel(-2);
  EXPECT_EQ(Top(), live - 3);
  form->TerminalWheel(-1);
  EXPECT_FALSE(terminal->Scrollback());
  EXPECT_EQ(Top(), live);
  form->TerminalWheel(-1);
  // Scrolling down past the newest rows does nothing.
  EXPECT_FALSE(terminal->Scrollback()) << "nothing below the newest rows";
}

TEST_F(HistoryTest, WithoutHistoryNothingHappensAndShiftPageUpIsNotSent) {
  Choose("Com 1");
  // ViewTop 0 means no history, so browsing keys and the wheel neither scroll nor send.
  ASSERT_EQ(Top(), 0);
  Press(VK_PRIOR, kShift);
  form->TerminalWheel(1);
  EXPECT_FALSE(terminal->Scrollback());
  Press(VK_NEXT, kShift);
  EXPECT_EQ(com1.ReadExactly(1, 300ms), "");
}

// ---- Where failures reach the operator

struct Shown {
  ExceptionDisplay display;
  platform::DWORD thread;
};

TEST(OperatorErrors, AnExceptionLeavingAHandlerIsShownInTheDefaultBox) {
  std::vector<Shown> shown;
  TOperatorErrors errors([&](const ExceptionDisplay& d) { shown.push_back({d, platform::GetCurrentThreadId()}); });
  // RunHandler runs the code as a window handler; whatever escapes goes to the installed sink.
  RunHandler([] { throw EBadId::CreateFromCode(-2001); });
  RunHandler([] { throw Exception("ends in a space "); });
  RunHandler([] { throw 42; });
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(shown[0].display.caption, "Vomblik7");
  // A message gets a final period unless it already ends in one or in a space; a thrown
  // non-exception gives a fixed text.
  EXPECT_EQ(shown[0].display.text, "ie_BadId - Specified comport doesn't exist.");
  EXPECT_EQ(shown[1].display.text, "ends in a space ");
  EXPECT_EQ(shown[2].display.text, "Unknown exception.");
}

TEST(OperatorErrors, AnExceptionThatEndsAnEngineThreadIsShownOnTheWindowThread) {
  std::vector<Shown> shown;
  TOperatorErrors errors([&](const ExceptionDisplay& d) { shown.push_back({d, platform::GetCurrentThreadId()}); });
  TApdComPort port;
  vk::test::FakeDevice* device = nullptr;
  // The factory creates a fake device and keeps a pointer to it, so the test can make the engine's
  // event wait throw.
  port.SetDispatcherFactory([&](ZUdeVorivaVidArer& owner) {
    auto made = std::make_unique<vk::test::FakeDevice>(&owner);
    device = made.get();
    return std::unique_ptr<TApdBaseDispatcher>(std::move(made));
  });
  port.SetComNumber(1);
  port.SetOpen(true);
  ASSERT_NE(device, nullptr);
  device->ThrowInEventWait();
  ASSERT_TRUE(PumpUntil([&] { return !shown.empty(); }));
  EXPECT_EQ(shown[0].display.caption, "Vomblik7");
  EXPECT_EQ(shown[0].display.text, "event wait failed unexpectedly.");
  // The failure on the engine's thread is shown on the test's own thread, once it pumps.
  EXPECT_EQ(shown[0].thread, platform::GetCurrentThreadId());
  port.SetOpen(false);
}

TEST(OperatorErrors, FromAnotherThreadTheBoxWaitsForTheWindowThread) {
  std::vector<Shown> shown;
  TOperatorErrors errors([&](const ExceptionDisplay& d) { shown.push_back({d, platform::GetCurrentThreadId()}); });
  // The thread ends before the check, so an empty list shows the box was queued, not shown there.
  std::thread([] { HandleApplicationException(EBadId::CreateFromCode(-2001)); }).join();
  EXPECT_TRUE(shown.empty()) << "not shown on the thread that caught it";
  ASSERT_TRUE(PumpUntil([&] { return !shown.empty(); }));
  EXPECT_EQ(shown[0].display.text, "ie_BadId - Specified comport doesn't exist.");
  EXPECT_EQ(shown[0].thread, platform::GetCurrentThreadId());
}

}  // namespace
}  // namespace vk::app
