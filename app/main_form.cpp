/*
 * Implements the main form's handlers over its port, emulator, keyboard-emulator and terminal
 * components. Load applies the stored settings and fills the port list, and each handler then
 * works through IMainFormView. Sending a test command and typing both check the port's Open state
 * rather than a flag of their own. The terminal's key and wheel events go first to the history
 * browser, and choosing or closing a port stops the port watch before the port is opened or
 * closed.
 */
#include "app/main_form.h"

#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "app/port_list.h"
#include "comport/application_exceptions.h"

namespace vk::app {

// Resolves the running executable through the /proc/self/exe link. If that fails, it returns the
// current working directory instead, or an empty string when that fails too.
std::string ProgramFolder() {
  std::error_code failed;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", failed);
  return failed ? std::filesystem::current_path(failed).string() : program.parent_path().string();
}

// Members are built in declaration order, so portWatch_ is made after ApdComPort1 and can attach
// its OnPortLost to the finished port.
TMainForm::TMainForm(IMainFormView& view, TApdCustomTerminal& terminal)
    : ApdTerminal1(terminal),
      view_(view),
      portWatch_(ApdComPort1, [this](const std::string& text) { view_.ShowNotice(text); }),
      history_(terminal) {}

void TMainForm::Load() {
  LoadComponents();
  FormCreate();
}

void TMainForm::LoadComponents() {
  ApdComPort1.BeginLoading();
  ApdComPort1.SetBaud(9600);
  ApdComPort1.SetStopBits(2);
  ApdComPort1.SetAutoOpen(false);
  ApdComPort1.SetTraceName("VODE.TRC");
  ApdComPort1.SetLogName("VODE.LOG");
  ApdComPort1.EndLoading();

  ApdEmulator1.BeginLoading();
  ApdEmulator1.EndLoading();

  // The cursor and function keys of the key map (sample installed on first
  // start, app/sample_key_map.h) are translated: they are extended keys.
  // A map the operator broke (a definition that is no number) is shown and
  // leaves the keys untranslated; the tester still starts.
  ApdKeyboardEmulator1.BeginLoading();
  // A setter that throws skips the settings after it, but EndLoading below still runs.
  try {
    ApdKeyboardEmulator1.SetEnabled(true);
    ApdKeyboardEmulator1.SetMapFileName("AWKEYBRD.INI");
    ApdKeyboardEmulator1.SetProcessAllKeys(false);
    ApdKeyboardEmulator1.SetProcessExtended(true);
  } catch (...) {
    HandleApplicationException(std::current_exception());
  }
  ApdKeyboardEmulator1.EndLoading();

  ApdTerminal1.BeginLoading();
  ApdTerminal1.SetIntegralSize(isNone);  // the size is the window's, not whole cells
  ApdTerminal1.SetComPort(&ApdComPort1);
  ApdTerminal1.SetEmulator(&ApdEmulator1);
  ApdTerminal1.SetKeyBoardEmu(&ApdKeyboardEmulator1);
  ApdTerminal1.SetDisplayRows(20);
  ApdTerminal1.SetDisplayColumns(64);
  ApdTerminal1.SetCaptureFile("VOMBLIK7.CAP");
  ApdTerminal1.SetBlinkTime(550);
  ApdTerminal1.SetPersistentMark(true);
  ApdTerminal1.SetHalfDuplex(false);
  ApdTerminal1.SetColor(clNavy);
  TTerminalFont font;  // "Terminal", 9 point: 12 pixels high
  font.Height = -12;
  font.Bold = true;
  font.FixedPitch = true;
  font.Color = clYellow;
  ApdTerminal1.SetFont(font);
  ApdTerminal1.OnKeyDown = [this](TComponent&, std::uint16_t& key, std::uint16_t shift) {
    history_.KeyDown(key, shift);
  };
  ApdTerminal1.OnKeyPress = [this](TComponent&, char& key) {
    history_.KeyPress(key);
    // A character the browser dropped (set to 0) skips the port check, so ending the browsing with
    // Escape shows no message.
    if (key != 0) ApdTerminal1KeyPress(key);
  };
  ApdTerminal1.EndLoading();
}

void TMainForm::FormCreate() { ReadExistsPorts(); }

void TMainForm::ReadExistsPorts() {
  view_.ClearPortItems();
  for (const std::string& item : ExistingPortItems()) view_.AddPortItem(item);
}

void TMainForm::ComboBox1Change() {
  portWatch_.Stop();
  // Text that is not exactly an entry like "Com 3" keeps the previous ComNumber, and the port is
  // opened with that number.
  if (const std::optional<int> n = PortNumberOfText(view_.PortText())) {
    ApdComPort1.SetComNumber(static_cast<std::uint16_t>(*n));
  }
  ApdComPort1.SetOpen(true);
  view_.FocusTerminal();
}

void TMainForm::SendCommand(const TTestCommand& command) {
  if (!ApdComPort1.Open()) {
    view_.ShowMessage(kChoosePortFirst);
    return;
  }
  ApdComPort1.SendChar(command.Letter);
  if (command.FocusTerminal) view_.FocusTerminal();
}

void TMainForm::ToolButton1Click() { SendCommand(kHelpCommand); }

void TMainForm::TestMenuClick(const TTestCommand& command) { SendCommand(command); }

void TMainForm::EndOfWorkClick() { view_.CloseWindow(); }

void TMainForm::ToolButton2Click() { ApdTerminal1.Clear(); }

void TMainForm::ToolButton3Click() {
  // The caption is the capture state: the off caption means nothing is being captured, so this
  // click starts capturing.
  if (view_.CaptureCaption() == kCaptureOffCaption) {
    SaveDialog1.InitialDir = ProgramFolder();
    if (!view_.ExecuteSaveDialog(SaveDialog1)) return;
    const std::string& name = SaveDialog1.FileName;
    if (name.size() > TApdCustomTerminal::kMaxCaptureFileName) {
      view_.ShowMessage(kCaptureNameTooLong);
      return;
    }
    // The terminal takes a name that differs only in case for the same
    // name; on Linux it is another file.
    if (name != ApdTerminal1.CaptureFile()) ApdTerminal1.SetCaptureFile(std::string());
    ApdTerminal1.SetCaptureFile(name);
    ApdTerminal1.SetCapture(cmOn);
    view_.SetCaptureButton(kCaptureOnCaption, kCaptureOnImage);
  } else {
    view_.SetCaptureButton(kCaptureOffCaption, kCaptureOffImage);
    ApdTerminal1.SetCapture(cmOff);
  }
}

// The watch is stopped first so that its probe timer cannot reopen the port closed here.
void TMainForm::ToolButton5Click() {
  portWatch_.Stop();
  ApdComPort1.SetOpen(false);
  if (ApdTerminal1.Capture() == cmOn) ApdTerminal1.SetCapture(cmOff);
  view_.CloseWindow();
}

void TMainForm::ApdTerminal1KeyPress(char&) {
  if (!ApdComPort1.Open()) view_.ShowMessage(kChoosePortFirst);
}

void TMainForm::TerminalWheel(int notches) { history_.Wheel(notches); }

}  // namespace vk::app
