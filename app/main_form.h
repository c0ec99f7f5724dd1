#pragma once
// The main window's behaviour, without pixels: the form TForm1 of the Part
// as its components and handlers. The window (app/qt/main_window.h) owns
// one, shows the controls the handlers read and change through
// IMainFormView, and calls a handler for every operator action, each through
// RunHandler (app/operator_errors.h), so an exception that leaves a handler
// is shown in the default exception box and the window goes on.
//
// Principles of operation
// - The window keeps no state of its own beyond its controls: whether a port
//   was chosen is the port component's ComNumber and Open; whether received
//   text is being captured is the caption of the capture button.
// - Load() is the form's loading: each component gets its stored settings
//   between BeginLoading and EndLoading, then FormCreate fills the port list.
// - The terminal component belongs to the window's terminal control; the form
//   binds it. Destroy the terminal before the form: the terminal lets go of
//   the port and the emulators, and closes a running capture.
// - Beyond the Part: an unplugged adapter is followed by a TPortWatch, and the
//   terminal's history is browsed with a THistoryBrowser.
// - Everything runs on the window thread.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/history_browser.h"
#include "app/port_watch.h"
#include "app/test_commands.h"
#include "comport/com_port.h"
#include "terminal/emulator.h"
#include "terminal/keyboard_emulator.h"
#include "terminal/terminal_component.h"

namespace vk::app {

// The captions and messages of the window, exactly as the operator reads them.
inline constexpr const char* kFormCaption = "Terminál pro test Zev3";
inline constexpr const char* kChoosePortFirst = "Nejprve musíte zvolit příslušný port";
inline constexpr const char* kCaptureOffCaption = "   &Ukládat    ";
inline constexpr const char* kCaptureOnCaption = " &Neukládat  ";
inline constexpr int kCaptureOffImage = 2;
inline constexpr int kCaptureOnImage = 3;
// A capture file name longer than the terminal keeps would be cut to another name.
inline constexpr const char* kCaptureNameTooLong =
    "Název souboru je příliš dlouhý (nejvýše 255 bajtů); zvolte kratší.";

// SaveDialog1: its settings, and the name chosen last.
struct TSaveDialog {
  struct TFilter {
    std::string Description;  // shown: a name, a run of spaces and the pattern again
    std::string Pattern;
  };
  static TFilter Filter(const std::string& name, std::size_t spaces, const std::string& pattern) {
    return {name + std::string(spaces, ' ') + pattern, pattern};
  }
  std::string Title = "Zvolte soubor pro ukládání dat";
  std::string InitialDir;
  std::string FileName = "VOMBLIK7.CAP";  // proposed; after an accepted dialog the chosen path
  std::vector<TFilter> Filters = {
      Filter("Soubor CAP", 11, "*.cap"),
      Filter("MIRTAV.QTA", 7, "*.qta"),
      Filter("MIRTAV.HRB", 7, "*.hrb"),
      Filter("Textový soubor", 6, "*.txt"),
  };
  int FilterIndex = 1;  // the first filter
  // No default extension, no question before overwriting, no read-only box.
};

// The controls and dialogs of the window, as the handlers use them.
class IMainFormView {
 public:
  virtual ~IMainFormView() = default;
  // ComboBox1: removes every item; appends one. Neither selects an item or
  // changes the list's text, and neither runs ComboBox1Change.
  virtual void ClearPortItems() = 0;
  virtual void AddPortItem(const std::string& text) = 0;
  virtual std::string PortText() const = 0;
  // ToolButton3.
  virtual std::string CaptureCaption() const = 0;
  virtual void SetCaptureButton(const std::string& caption, int imageIndex) = 0;
  // Makes the terminal the active control.
  virtual void FocusTerminal() = 0;
  // A modal box with the text and an OK button, captioned with the
  // application title.
  virtual void ShowMessage(const std::string& text) = 0;
  // A notice that does not stop the operator (the window goes on); a newer
  // notice replaces one still shown.
  virtual void ShowNotice(const std::string& text) = 0;
  // Shows the save dialog modally: true when the operator chose a file, with
  // dialog.FileName set to it; false when cancelled.
  virtual bool ExecuteSaveDialog(TSaveDialog& dialog) = 0;
  // Closes the main window, which ends the program.
  virtual void CloseWindow() = 0;
};

// The folder of the program's own executable file.
std::string ProgramFolder();

class TMainForm {
 public:
  TMainForm(IMainFormView& view, TApdCustomTerminal& terminal);
  TMainForm(const TMainForm&) = delete;
  TMainForm& operator=(const TMainForm&) = delete;

  // The stored settings of every component, then FormCreate.
  void Load();

  // ---- Components
  TApdComPort ApdComPort1;
  TApdEmulator ApdEmulator1;
  TApdKeyboardEmulator ApdKeyboardEmulator1;
  TApdCustomTerminal& ApdTerminal1;
  TSaveDialog SaveDialog1;

  // ---- Handlers
  void FormCreate();
  void ReadExistsPorts();
  // Every change of the port list's text: an item picked (also the same one
  // again) or a keystroke.
  void ComboBox1Change();
  // The face of "&Testy".
  void ToolButton1Click();
  // An entry of the test menu.
  void TestMenuClick(const TTestCommand& command);
  // "Konec práce".
  void EndOfWorkClick();
  // "&Vymaž".
  void ToolButton2Click();
  // The capture button.
  void ToolButton3Click();
  // "&Konec".
  void ToolButton5Click();
  void ApdTerminal1KeyPress(char& key);
  // The wheel over the terminal (beyond the Part: history browsing).
  void TerminalWheel(int notches);

  const TPortWatch& PortWatch() const { return portWatch_; }
  const THistoryBrowser& History() const { return history_; }

 private:
  void LoadComponents();
  void SendCommand(const TTestCommand& command);

  IMainFormView& view_;
  TPortWatch portWatch_;
  THistoryBrowser history_;
};

}  // namespace vk::app
