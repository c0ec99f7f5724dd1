#pragma once
// The terminal component: the terminal as the main window uses it. A
// windowed control whose window is a terminal window (terminal_window.h),
// bound to a port component, an ANSI emulator and a keyboard emulator.
//
// Principles of operation
// - All work on the screen is done by sending terminal messages to the
//   window; the window is made the first time one is sent (Handle()), and
//   made again, carrying its content and state over, when a style property
//   changes (IntegralSize, ScrollBars, AutoScroll).
// - The component's own procedure sees the window's messages first: it turns
//   the reports (status, error, cursor position report) into the three
//   events and follows the port (msgPortOpened starts a pending terminal,
//   msgPortClosing stops it and leaves it pending), then passes everything
//   on to the terminal window.
// - Properties follow the component conventions (platform/component.h):
//   codes go through CheckResult, which raises outside loading.
// - The toolkit side (the Qt widget, or a test fake) is a TTerminalControl:
//   the window's host, the control's size, the fonts.
// - Everything runs on the window thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/component.h"
#include "platform/types.h"
#include "terminal/terminal_host.h"
#include "terminal/terminal_window.h"

namespace vk {

class ZUdeVorivaVidArer;
class TApdCustomEmulator;
class TApdCustomKeyboardEmulator;
struct TTerminalState;

enum class TScrollStyle : std::uint8_t { ssNone, ssHorizontal, ssVertical, ssBoth };
using enum TScrollStyle;
enum class TAutoScroll : std::uint8_t { asNone, asHorizontal, asVertical, asBoth };
using enum TAutoScroll;
enum class TIntegralSize : std::uint8_t { isNone, isWidth, isHeight, isBoth };
using enum TIntegralSize;
enum class TCaptureMode : std::uint8_t { cmOff, cmOn, cmAppend };
using enum TCaptureMode;

// Colours are 0x00RRGGBB.
using TColor = std::uint32_t;
inline constexpr TColor clBlack = 0x000000;
inline constexpr TColor clNavy = 0x000080;
inline constexpr TColor clSilver = 0xC0C0C0;
inline constexpr TColor clYellow = 0xFFFF00;

// The control's font as its properties describe it. "Terminal" is the name
// of the terminal's own fixed font; the toolkit side says what it maps to.
struct TTerminalFont {
  std::string Name = "Terminal";
  std::int32_t Size = 9;    // points (at 96 dpi 9 points are 12 pixels)
  std::int32_t Height = 0;  // pixels when nonzero (negative: the character height), else from Size
  bool Bold = false;
  bool FixedPitch = true;
  TColor Color = clSilver;

  bool operator==(const TTerminalFont&) const = default;
};

// The toolkit side of the control.
class TTerminalControl {
 public:
  virtual ~TTerminalControl() = default;
  // The terminal window's host (shared by every window the control makes).
  virtual TTerminalHost& Host() = 0;
  virtual std::int32_t Width() const = 0;
  virtual std::int32_t Height() const = 0;
  virtual void SetSize(std::int32_t width, std::int32_t height) = 0;
  // A handle the host's FontMetrics knows, for the font described.
  virtual HFONT MakeFont(const TTerminalFont& font) = 0;
};

// (CP, Row, Col, first visible buffer row + 1, first visible buffer column + 1)
using TTerminalStatusEvent =
    std::function<void(TComponent& CP, std::uint8_t Row, std::uint8_t Col, std::uint16_t BufferRow,
                       std::uint16_t BufferCol)>;
using TTerminalErrorEvent = std::function<void(TComponent& CP, std::uint16_t ErrorCode)>;
using TTerminalCursorPosReportEvent = std::function<void(TComponent& CP, std::int32_t XPos, std::int32_t YPos)>;
using TKeyEvent = std::function<void(TComponent& Sender, std::uint16_t& Key, std::uint16_t Shift)>;
using TKeyPressEvent = std::function<void(TComponent& Sender, char& Key)>;

enum class TOperation : std::uint8_t { opInsert, opRemove };
using enum TOperation;

class TApdCustomTerminal : public TComponent {
 public:
  static constexpr std::size_t kMaxCaptureFileName = 255;

  explicit TApdCustomTerminal(TTerminalControl& control);
  // Destroys the window: the capture closes, the port forgets the window,
  // both emulators are free again.
  ~TApdCustomTerminal() override;
  TApdCustomTerminal(const TApdCustomTerminal&) = delete;
  TApdCustomTerminal& operator=(const TApdCustomTerminal&) = delete;

  // ---- Operations
  void Clear();
  void ClearBuffer();
  void WriteText(const std::string& text);
  void SetColors(std::uint8_t fore, std::uint8_t back);
  // 0, or errBadHandle (the port has no dispatcher), errPortNotAssigned (no
  // port); raised when `raise` (through CheckResult).
  int Connect(bool raise);
  int Disconnect(bool raise);
  virtual void StartTerminal() { Connect(true); }
  virtual void StopTerminal();

  // ---- The window
  // The window, made when first needed.
  platform::HWND Handle();
  bool WindowReady() const { return windowReady_; }
  // The window's TTerminal (for the toolkit side and the tests).
  TTerminal* Terminal() const { return windowReady_ ? TerminalOf(window_) : nullptr; }

  // ---- Properties
  ZUdeVorivaVidArer* ComPort() const { return comPort_; }
  void SetComPort(ZUdeVorivaVidArer* port);
  bool Active() const { return active_; }
  void SetActive(bool value);
  TScrollStyle ScrollBars() const { return scrollBars_; }
  void SetScrollBars(TScrollStyle value);
  TAutoScroll AutoScroll() const { return autoScroll_; }
  void SetAutoScroll(TAutoScroll value);
  TIntegralSize IntegralSize() const { return integralSize_; }
  void SetIntegralSize(TIntegralSize value);
  bool Scrollback() const { return scrollback_; }
  void SetScrollback(bool value);
  TApdCustomEmulator* Emulator() const { return emulator_; }
  void SetEmulator(TApdCustomEmulator* value);
  TApdCustomKeyboardEmulator* KeyBoardEmu() const { return keyboardEmu_; }
  void SetKeyBoardEmu(TApdCustomKeyboardEmulator* value);
  std::uint16_t Rows() const { return rows_; }
  void SetRows(std::uint16_t value);
  std::uint16_t Columns() const { return columns_; }
  void SetColumns(std::uint16_t value);
  std::uint16_t PageHeight() const { return pageHeight_; }
  void SetPageHeight(std::uint16_t value);
  // Read from the window (whole cells of its client area), and cached.
  std::uint16_t DisplayRows();
  void SetDisplayRows(std::uint16_t value);
  std::uint16_t DisplayColumns();
  void SetDisplayColumns(std::uint16_t value);
  const std::string& CaptureFile() const { return captureFile_; }
  void SetCaptureFile(const std::string& value);
  TCaptureMode Capture() const { return capture_; }
  void SetCapture(TCaptureMode value);
  bool WantTabs();
  void SetWantTabs(bool value);
  std::int32_t Height() const { return control_.Height(); }
  void SetHeight(std::int32_t value);
  std::int32_t Width() const { return control_.Width(); }
  void SetWidth(std::int32_t value);
  std::uint16_t BlinkTime() const { return blinkTime_; }
  void SetBlinkTime(std::uint16_t value);
  bool PersistentMark() const { return persistentMark_; }
  void SetPersistentMark(bool value);
  bool HalfDuplex() const { return halfDuplex_; }
  void SetHalfDuplex(bool value);
  TColor Color() const { return color_; }
  void SetColor(TColor value);
  const TTerminalFont& Font() const { return font_; }
  void SetFont(const TTerminalFont& value);
  static constexpr const char* VodeVersion() { return "v2.58"; }
  void SetVodeVersion(const char*) {}

  // ---- Events
  TTerminalStatusEvent OnTerminalStatus;
  TTerminalErrorEvent OnTerminalError;
  TTerminalCursorPosReportEvent OnCursorPosReport;
  TKeyEvent OnKeyDown;
  TKeyPressEvent OnKeyPress;
  TKeyEvent OnKeyUp;

  // ---- Overridable reports
  virtual void DoTerminalStatus(std::uint8_t row, std::uint8_t col, std::uint16_t bufferRow,
                                std::uint16_t bufferCol);
  virtual void DoTerminalError(std::uint16_t errorCode);
  virtual void DoCursorPosReport(std::int32_t x, std::int32_t y);

  // ---- The form: the components beside this one (for binding what is
  // missing) and the notices of components coming and going.
  void SetFormComponents(std::vector<TComponent*> components) { form_ = std::move(components); }
  void Notification(TComponent* component, TOperation operation);

  // ---- Typing: the toolkit side calls these for every key; the key events
  // run first, then the window gets WM_KEYDOWN / WM_CHAR / nothing.
  void KeyDown(std::uint16_t key, std::uint16_t shift);
  void KeyPress(char key);
  void KeyUp(std::uint16_t key, std::uint16_t shift);

  // ---- Further state, readable
  bool ActivatePending() const { return activatePending_; }
  bool Recreating() const { return recreating_; }
  const TGridRefs& GridRefs() const { return gridRefs_; }
  const std::array<std::uint32_t, 16>& PaletteCopy() const { return paletteCopy_; }

 protected:
  void LoadingFinished() override;

 private:
  platform::LRESULT WindowProc(platform::HWND window, platform::UINT msg, platform::WPARAM wParam,
                               platform::LPARAM lParam);
  platform::LRESULT Send(platform::UINT msg, platform::WPARAM wParam = 0, platform::LPARAM lParam = 0);
  int Check(int code) const;

  std::uint32_t WindowStyle() const;
  void CreateWnd();
  void DestroyWnd();
  void RecreateWnd();
  void BindMissingComponents();
  void ApplyColors();
  void ApplyFont();
  void RefreshGridRefs();
  void ApplyBufferSize();
  std::uint8_t PaletteIndexFor(TColor color, bool foreground);
  void ApplySize(std::int32_t width, std::int32_t height);
  // Binds an emulator or keyboard emulator (none, or one in use by another
  // terminal, leaves the hook empty) and keeps the in-use flags.
  template <class TEmulator>
  void Bind(TEmulator*& bound, TEmulator* value, platform::UINT procMsg, platform::UINT dataMsg,
            platform::LPARAM hook);

  TTerminalControl& control_;
  platform::HWND window_ = 0;
  bool windowReady_ = false;

  ZUdeVorivaVidArer* comPort_ = nullptr;
  bool active_ = true;
  TScrollStyle scrollBars_ = ssNone;
  TAutoScroll autoScroll_ = asNone;
  TIntegralSize integralSize_ = isBoth;
  bool scrollback_ = false;
  TApdCustomEmulator* emulator_ = nullptr;
  TApdCustomKeyboardEmulator* keyboardEmu_ = nullptr;
  std::uint16_t rows_ = 200;
  std::uint16_t columns_ = 80;
  std::uint16_t pageHeight_ = 25;
  std::uint16_t displayRows_ = 15;
  std::uint16_t displayColumns_ = 40;
  std::string captureFile_ = "APD.CAP";
  TCaptureMode capture_ = cmOff;
  bool wantTabs_ = true;
  std::uint16_t blinkTime_ = 550;
  bool persistentMark_ = true;
  bool halfDuplex_ = false;
  TColor color_ = clBlack;
  TTerminalFont font_;

  bool activatePending_ = false;
  bool forceSize_ = false;
  bool recreating_ = false;
  bool scrollbackWidthMatched_ = false;
  std::int32_t scrollbackSavedWidth_ = 0;
  std::unique_ptr<TTerminalState> savedState_;
  TGridRefs gridRefs_;
  std::array<std::uint32_t, 16> paletteCopy_{};
  std::vector<TComponent*> form_;
};

// The component with its properties published (nothing more to add here).
class TApdTerminal : public TApdCustomTerminal {
 public:
  using TApdCustomTerminal::TApdCustomTerminal;
};

}  // namespace vk
