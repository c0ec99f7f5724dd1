/*
 * Wraps a terminal window in a component: Handle() creates the window when it is first needed, and
 * Send passes each operation and property to it as a terminal message. WindowProc sees the
 * window's reports and the port's open and close notices first, then hands messages on to
 * TerminalWindowProc. Style changes go through RecreateWnd, which saves the window's state block,
 * rebuilds the window and restores the block; recreating_ keeps CreateWnd and WM_DESTROY from
 * clearing the buffer, closing the capture or freeing the emulators in the meantime. When the port
 * has no dispatcher yet, activation is held in activatePending_ and msgPortOpened completes it.
 */
#include "terminal/terminal_component.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "comport/com_port.h"
#include "errors/check_result.h"
#include "errors/error_codes.h"
#include "platform/window.h"
#include "platform/window_messages.h"
#include "terminal/emulator.h"
#include "terminal/keyboard_emulator.h"
#include "terminal/terminal_state.h"

namespace vk {

using namespace platform;

namespace {

// Capture file names are compared ignoring case, so changing only the case of a name does not
// restart a capture.
bool SameIgnoringCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// isBoth counts for both axes.
bool HasWidth(TIntegralSize size) { return size == isWidth || size == isBoth; }
bool HasHeight(TIntegralSize size) { return size == isHeight || size == isBoth; }

}  // namespace

TApdCustomTerminal::TApdCustomTerminal(TTerminalControl& control) : control_(control) {
  control_.SetSize(200, 200);
}

TApdCustomTerminal::~TApdCustomTerminal() {
  try {
    DestroyWnd();
  } catch (...) {
    // A capture that fails to close while the program goes away has no one
    // left to tell.
  }
}

int TApdCustomTerminal::Check(int code) const { return CheckResult(*this, code); }

LRESULT TApdCustomTerminal::Send(UINT msg, WPARAM wParam, LPARAM lParam) {
  // Every Send goes through Handle(), so the first message sent creates the window.
  return SendMessage(Handle(), msg, wParam, lParam);
}

// ---- The window

HWND TApdCustomTerminal::Handle() {
  if (!windowReady_) CreateWnd();
  return window_;
}

// Builds the host style from the properties; CreateWnd sets it before creating the window, so
// changes take effect only on a new window.
std::uint32_t TApdCustomTerminal::WindowStyle() const {
  std::uint32_t style = 0;
  if (wantTabs_) style |= tsWantTabs;
  if (autoScroll_ == asHorizontal || autoScroll_ == asBoth) style |= tsAutoScrollHorz;
  if (autoScroll_ == asVertical || autoScroll_ == asBoth) style |= tsAutoScrollVert;
  if (scrollBars_ == ssHorizontal || scrollBars_ == ssBoth) style |= WS_HSCROLL;
  if (scrollBars_ == ssVertical || scrollBars_ == ssBoth) style |= WS_VSCROLL;
  if (HasWidth(integralSize_)) style |= tsIntegralWidth;
  if (HasHeight(integralSize_)) style |= tsIntegralHeight;
  return style;
}

void TApdCustomTerminal::CreateWnd() {
  const std::string_view className = IsDesigning() ? kDesignTerminalClassName : kTerminalClassName;
  RegisterTerminalClass(className);
  // The size is read before the window is made and is applied again below only when forceSize_ is
  // set.
  const std::int32_t height = control_.Height();
  const std::int32_t width = control_.Width();
  control_.Host().SetStyle(WindowStyle());
  window_ = CreateTerminalWindow(className, control_.Host(),
                                 [this](HWND h, UINT m, WPARAM w, LPARAM l) { return WindowProc(h, m, w, l); });
  // On failure windowReady_ stays false, so the next Handle() tries again.
  if (window_ == 0) throw Exception("Terminal window creation failed");
  windowReady_ = true;
  // The port tells this window of opening and closing (a re-created window
  // has a new handle).
  if (comPort_ != nullptr) comPort_->RegisterNotifyWindow(window_);
  // This runs after windowReady_ is set because binding sends messages through Handle(), which
  // would otherwise call CreateWnd again.
  BindMissingComponents();
  Send(twPalette, 1, reinterpret_cast<LPARAM>(paletteCopy_.data()));
  ApplyColors();
  ApplyFont();
  // A one-time request: it restores the saved size and display dimensions, then clears itself.
  if (forceSize_) {
    ApplySize(width, height);
    SetDisplayRows(displayRows_);
    SetDisplayColumns(displayColumns_);
    forceSize_ = false;
  }
  // Tabs are turned on for every new window, whatever wantTabs_ held.
  SetWantTabs(true);
  // A recreated window keeps its content, because RecreateWnd puts the saved state back after this
  // returns.
  if (!recreating_) ClearBuffer();
}

void TApdCustomTerminal::DestroyWnd() {
  if (!windowReady_) return;
  DestroyWindow(window_);
  window_ = 0;
  windowReady_ = false;
}

void TApdCustomTerminal::RecreateWnd() {
  // While loading, or before the first window exists, there is nothing to carry over; the next
  // Handle() builds the window with the new style.
  if (IsLoading() || !windowReady_) return;
  const bool wasActive = active_;
  // The terminal is stopped while the window is replaced and restarted at the end without raising.
  if (active_) Disconnect(false);
  // twSaveRestore with 0 returns the state block as a pointer, held here while the window is
  // rebuilt.
  savedState_.reset(reinterpret_cast<TTerminalState*>(Send(twSaveRestore, 0)));
  recreating_ = true;
  DestroyWnd();
  CreateWnd();
  recreating_ = false;
  // twSaveRestore with 1 passes the block to the new window; after release() savedState_ no longer
  // owns it.
  Send(twSaveRestore, 1, reinterpret_cast<LPARAM>(savedState_.release()));
  // What the state block does not carry: the keyboard hook and the blink
  // period belong to the window, not to its buffer.
  if (keyboardEmu_ != nullptr) {
    Send(twSetKeyEmuProc, 0, reinterpret_cast<LPARAM>(&KeyboardHook));
    Send(twSetKeyEmuData, 0, reinterpret_cast<LPARAM>(keyboardEmu_));
  }
  Send(twSetBlinkTime, blinkTime_);
  // The new window has new grids, so the cached grid references are read again.
  RefreshGridRefs();
  if (wasActive) Connect(false);
}

void TApdCustomTerminal::BindMissingComponents() {
  // Binds the first port, emulator and keyboard emulator found for each empty slot; emulators
  // already attached to another terminal are skipped, ports are not.
  for (TComponent* component : form_) {
    if (comPort_ == nullptr) {
      if (auto* port = dynamic_cast<ZUdeVorivaVidArer*>(component)) SetComPort(port);
    }
    if (emulator_ == nullptr) {
      if (auto* emulator = dynamic_cast<TApdCustomEmulator*>(component); emulator && !emulator->Attached()) {
        SetEmulator(emulator);
      }
    }
    if (keyboardEmu_ == nullptr) {
      if (auto* keyboard = dynamic_cast<TApdCustomKeyboardEmulator*>(component); keyboard && !keyboard->Attached()) {
        SetKeyBoardEmu(keyboard);
      }
    }
  }
}

LRESULT TApdCustomTerminal::WindowProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case twStatus:
      // wParam carries the row in its low byte and the column in the next byte; lParam carries the
      // buffer row in its low word and the buffer column in its high word.
      DoTerminalStatus(static_cast<std::uint8_t>(wParam & 0xFF), static_cast<std::uint8_t>((wParam >> 8) & 0xFF),
                       static_cast<std::uint16_t>(lParam & 0xFFFF), static_cast<std::uint16_t>((lParam >> 16) & 0xFFFF));
      return 0;
    case twError:
      DoTerminalError(static_cast<std::uint16_t>(wParam & 0xFFFF));
      if (lParam == 0) SetCapture(cmOff);  // a capture write failure ended the capture
      return 0;
    case twCursorPosReport:
      DoCursorPosReport(static_cast<std::int32_t>(wParam), static_cast<std::int32_t>(lParam));
      return 0;
    case msgPortOpened:
      if (comPort_ != nullptr && comPort_->CurrentDispatcher() != nullptr) {
        // The port's dispatcher is passed to the terminal by its registry index.
        Check(static_cast<int>(SendMessage(window, twSetDispatcher,
                                           static_cast<WPARAM>(comPort_->CurrentDispatcher()->RegistryIndex()), 0)));
      }
      // A terminal that was waiting for the port starts now.
      if (activatePending_) SetActive(true);
      return 0;
    case msgPortClosing:
      Check(static_cast<int>(SendMessage(window, twReleaseDispatcher, 0, 0)));
      // An active terminal is marked pending, so the next msgPortOpened restarts it.
      activatePending_ = active_;
      active_ = false;
      return 0;
    case WM_ERASEBKGND:
      return 1;  // the cells paint the whole area
    case WM_DESTROY:
      if (comPort_ != nullptr) comPort_->DeregisterNotifyWindow(window);
      // During RecreateWnd the old window's destruction must leave the capture and the emulator
      // bindings in place for the new window.
      if (!recreating_) {
        if (capture_ == cmOn || capture_ == cmAppend) SetCapture(cmOff);
        if (emulator_ != nullptr) emulator_->SetAttached(false);
        if (keyboardEmu_ != nullptr) keyboardEmu_->SetAttached(false);
      }
      break;
    case WM_SIZE: {
      const LRESULT answer = TerminalWindowProc(window, msg, wParam, lParam);
      // After the terminal window has handled the resize, a client area with no whole row asks for
      // one display row; SetDisplayRows acts only with integral height.
      if (windowReady_ && TerminalOf(window) != nullptr && DisplayRows() == 0) SetDisplayRows(1);
      return answer;
    }
    default:
      break;
  }
  return TerminalWindowProc(window, msg, wParam, lParam);
}

// ---- Operations

void TApdCustomTerminal::Clear() { Check(static_cast<int>(Send(twClear, 0))); }

void TApdCustomTerminal::ClearBuffer() { Check(static_cast<int>(Send(twClear, 1))); }

void TApdCustomTerminal::WriteText(const std::string& text) {
  // The text goes as a length and a pointer, with no terminator needed; SendMessage is
  // synchronous, so the string outlives its use.
  Send(twWriteText, text.size(), reinterpret_cast<LPARAM>(text.data()));
}

void TApdCustomTerminal::SetColors(std::uint8_t fore, std::uint8_t back) {
  Check(static_cast<int>(Send(twSetColors, fore, back)));
}

int TApdCustomTerminal::Connect(bool raise) {
  // The result is the code of the first step that fails: no port, then no dispatcher, then the
  // twSetDispatcher answer, then the twStart answer.
  int result = errPortNotAssigned;
  if (comPort_ != nullptr) {
    result = errBadHandle;
    if (TApdBaseDispatcher* dispatcher = comPort_->CurrentDispatcher()) {
      result = static_cast<int>(Send(twSetDispatcher, static_cast<WPARAM>(dispatcher->RegistryIndex())));
      if (result == 0) result = static_cast<int>(Send(twStart));
    }
  }
  // With raise false the code is only returned, which RecreateWnd, SetComPort and SetActive rely
  // on.
  return raise ? Check(result) : result;
}

int TApdCustomTerminal::Disconnect(bool raise) {
  int result = errPortNotAssigned;
  if (comPort_ != nullptr) {
    result = comPort_->CurrentDispatcher() != nullptr ? static_cast<int>(Send(twStop)) : errBadHandle;
  }
  return raise ? Check(result) : result;
}

void TApdCustomTerminal::StopTerminal() { Check(static_cast<int>(Send(twStop))); }

// ---- Port, activity, emulators

void TApdCustomTerminal::SetComPort(ZUdeVorivaVidArer* port) {
  if (port == comPort_) return;
  const HWND window = Handle();  // made before the port is known: it registers below, once
  // The old port stops notifying this window.
  if (comPort_ != nullptr) comPort_->DeregisterNotifyWindow(window);
  comPort_ = port;
  if (comPort_ == nullptr) {
    // With no port, the terminal lets go of its dispatcher.
    Check(static_cast<int>(Send(twReleaseDispatcher)));
    return;
  }
  comPort_->RegisterNotifyWindow(window);
  // If the port is open, or will open itself at run time, an active or waiting terminal is
  // restarted now with raising; otherwise it is stopped and left pending for msgPortOpened.
  if (comPort_->Open() || (comPort_->AutoOpen() && !IsDesigning())) {
    if (active_ || activatePending_) {
      Disconnect(false);
      StartTerminal();
      activatePending_ = false;
    } else {
      Disconnect(false);
      activatePending_ = true;
    }
  } else {
    // For a closed port that will not open itself, the dispatcher is released.
    Check(static_cast<int>(Send(twReleaseDispatcher)));
  }
}

void TApdCustomTerminal::SetActive(bool value) {
  // A pending activation is retried even when active_ already matches the value.
  if (value == active_ && !activatePending_) return;
  if (IsDesigning()) {
    // At design time only the flag changes and the port is left alone.
    active_ = value;
    return;
  }
  if (comPort_ == nullptr) {
    // Asking to activate without a port is reported through RaiseForCode; deactivating without a
    // port only clears the flag.
    if (value) RaiseForCode(errPortNotAssigned);
    active_ = false;
    return;
  }
  if (!value) {
    Disconnect(false);
    active_ = false;
    return;
  }
  if (Connect(false) == 0) {
    activatePending_ = false;
    active_ = true;
  } else {
    // If Connect fails, for example because there is no dispatcher yet, the activation stays
    // pending and the port is asked to open at load; msgPortOpened then completes it.
    activatePending_ = true;
    comPort_->RequestOpenAtLoad();
  }
}

void TApdCustomTerminal::LoadingFinished() {
  // active_ starts true, so a component loaded as active takes the pending path and connects once
  // loading ends.
  if (active_) activatePending_ = true;
  if (activatePending_) SetActive(true);
  if (!IsDesigning()) ClearBuffer();
}

template <class TEmulator>
void TApdCustomTerminal::Bind(TEmulator*& bound, TEmulator* value, UINT procMsg, UINT dataMsg, LPARAM hook) {
  // For the same object nothing is done, so a rebind does not detach and reattach it.
  if (value == bound) return;
  // The previous emulator is released before the new one is checked.
  if (bound != nullptr) bound->SetAttached(false);
  if (value == nullptr || value->Attached()) {  // one terminal at a time
    Send(procMsg, 0, 0);
    Send(dataMsg, 0, 0);
    bound = nullptr;
    return;
  }
  Send(procMsg, 0, hook);
  Send(dataMsg, 0, reinterpret_cast<LPARAM>(value));
  // The flag is set only after the window has the hook, and it makes other terminals' Bind refuse
  // this emulator.
  value->SetAttached(true);
  bound = value;
}

void TApdCustomTerminal::SetEmulator(TApdCustomEmulator* value) {
  Bind(emulator_, value, twSetEmuProc, twSetEmuData, reinterpret_cast<LPARAM>(&EmulatorHook));
}

void TApdCustomTerminal::SetKeyBoardEmu(TApdCustomKeyboardEmulator* value) {
  Bind(keyboardEmu_, value, twSetKeyEmuProc, twSetKeyEmuData, reinterpret_cast<LPARAM>(&KeyboardHook));
}

void TApdCustomTerminal::Notification(TComponent* component, TOperation operation) {
  if (component == nullptr) return;
  if (operation == opRemove) {
    // The terminal is deactivated while the port is still known, then the port is dropped.
    if (component == comPort_) {
      SetActive(false);
      SetComPort(nullptr);
    }
    if (component == emulator_) {
      emulator_->SetAttached(false);
      emulator_ = nullptr;
      // Without a window there is no hook to clear, and Send would create one.
      if (windowReady_) {
        Send(twSetEmuProc, 0, 0);
        Send(twSetEmuData, 0, 0);
      }
    }
    if (component == keyboardEmu_) {
      keyboardEmu_->SetAttached(false);
      keyboardEmu_ = nullptr;
      if (windowReady_) {
        Send(twSetKeyEmuProc, 0, 0);
        Send(twSetKeyEmuData, 0, 0);
      }
    }
  } else if (comPort_ == nullptr) {
    // A port added to the form is bound only when none is bound yet.
    if (auto* port = dynamic_cast<ZUdeVorivaVidArer*>(component)) SetComPort(port);
  }
}

// ---- Styles (the window is made again)

void TApdCustomTerminal::SetScrollBars(TScrollStyle value) {
  if (value == scrollBars_) return;
  // A visible bar replaces the auto-scroll of its axis.
  if (value == ssHorizontal || value == ssBoth) {
    // For example, ssBoth with asBoth: this block leaves asVertical, and the next one turns it
    // into asNone.
    if (autoScroll_ == asHorizontal) autoScroll_ = asNone;
    if (autoScroll_ == asBoth) autoScroll_ = asVertical;
  }
  if (value == ssVertical || value == ssBoth) {
    if (autoScroll_ == asVertical) autoScroll_ = asNone;
    if (autoScroll_ == asBoth) autoScroll_ = asHorizontal;
  }
  scrollBars_ = value;
  // A style change needs a new window; RecreateWnd does nothing while loading or before the window
  // exists.
  RecreateWnd();
}

void TApdCustomTerminal::SetAutoScroll(TAutoScroll value) {
  if (value == autoScroll_) return;
  autoScroll_ = value;
  RecreateWnd();
}

void TApdCustomTerminal::SetIntegralSize(TIntegralSize value) {
  if (value == integralSize_) return;
  integralSize_ = value;
  RecreateWnd();
}

bool TApdCustomTerminal::WantTabs() {
  // With a window, the host's style bit is read back into the cached flag.
  if (windowReady_) wantTabs_ = (control_.Host().Style() & tsWantTabs) != 0;
  return wantTabs_;
}

void TApdCustomTerminal::SetWantTabs(bool value) {
  wantTabs_ = value;
  if (!windowReady_) return;
  TTerminalHost& host = control_.Host();
  // Only the tab bit changes; the other style bits stay.
  host.SetStyle(value ? host.Style() | tsWantTabs : host.Style() & ~tsWantTabs);
}

// ---- Scrollback

void TApdCustomTerminal::SetScrollback(bool value) {
  if (value == scrollback_) return;
  if (value) {
    // Entering scrollback records whether the view showed the whole buffer width, and the
    // control's width at that time.
    scrollbackWidthMatched_ = DisplayColumns() == columns_;
    scrollbackSavedWidth_ = Width();
  } else if (scrollbackWidthMatched_) {
    // Leaving scrollback restores that width only if the view had matched; forceSize_ lets
    // SetWidth act even when the width looks unchanged.
    forceSize_ = true;
    if (HasWidth(integralSize_)) {
      SetDisplayColumns(columns_);
    } else {
      SetWidth(scrollbackSavedWidth_);
    }
    forceSize_ = false;
  }
  scrollback_ = value;
  // twToggleScrollback carries no value and the window flips its own mode, so the early return
  // above keeps the two in step.
  Send(twToggleScrollback);
}

// ---- Buffer size

void TApdCustomTerminal::SetRows(std::uint16_t value) {
  if (value == rows_) return;
  // The buffer never has fewer rows than a page, and the product is computed in 32 bits before
  // columns shrink to fit the cell limit.
  rows_ = std::max(value, pageHeight_);
  if (std::uint32_t{rows_} * columns_ > TBuffer::kMaxCells) {
    columns_ = static_cast<std::uint16_t>(TBuffer::kMaxCells / rows_);
  }
  ApplyBufferSize();
}

void TApdCustomTerminal::SetColumns(std::uint16_t value) {
  if (value == columns_) return;
  // Columns never drop below the display width.
  columns_ = std::max(value, displayColumns_);
  if (std::uint32_t{rows_} * columns_ > TBuffer::kMaxCells) {
    rows_ = static_cast<std::uint16_t>(TBuffer::kMaxCells / columns_);
  }
  ApplyBufferSize();
}

void TApdCustomTerminal::SetPageHeight(std::uint16_t value) {
  if (value == pageHeight_) return;
  // A page never exceeds the buffer's rows.
  pageHeight_ = std::min(value, rows_);
  ApplyBufferSize();
}

void TApdCustomTerminal::ApplyBufferSize() {
  if (std::uint32_t{rows_} * columns_ > TBuffer::kMaxCells) RaiseForCode(errBufferTooBig);
  // lParam packs rows into the low 16 bits and columns above them: 200 rows and 80 columns give
  // 200 + 80 * 65536.
  Check(static_cast<int>(Send(twSetBufferSize, pageHeight_, rows_ + 65536 * static_cast<LPARAM>(columns_))));
  // A new size means new grids, so the cached references are refreshed.
  RefreshGridRefs();
}

void TApdCustomTerminal::RefreshGridRefs() { Send(twGetGrids, 0, reinterpret_cast<LPARAM>(&gridRefs_)); }

// ---- Visible size

std::uint16_t TApdCustomTerminal::DisplayRows() {
  // twGetCellSize packs the cell height into the low byte and the width above it: 0x0810 is 8
  // pixels wide and 16 high.
  const auto cell = static_cast<std::uint32_t>(Send(twGetCellSize));
  const std::uint32_t height = cell & 0xFF;
  std::int32_t width = 0, clientHeight = 0;
  control_.Host().GetClientSize(width, clientHeight);
  // A zero cell height keeps the cached value; otherwise 400 client pixels at 16 per cell give 25
  // rows.
  if (height != 0) displayRows_ = static_cast<std::uint16_t>(std::max(clientHeight, 0) / height);
  return displayRows_;
}

std::uint16_t TApdCustomTerminal::DisplayColumns() {
  const auto cell = static_cast<std::uint32_t>(Send(twGetCellSize));
  const std::uint32_t width = cell >> 8;
  std::int32_t clientWidth = 0, height = 0;
  control_.Host().GetClientSize(clientWidth, height);
  if (width != 0) displayColumns_ = static_cast<std::uint16_t>(std::max(clientWidth, 0) / width);
  return displayColumns_;
}

void TApdCustomTerminal::SetDisplayRows(std::uint16_t value) {
  if (!HasHeight(integralSize_)) return;
  // This acts only with integral height; the value is capped at pageHeight_ and sent with the
  // cached column count.
  displayRows_ = std::min(value, pageHeight_);
  Send(twSetDisplaySize, displayColumns_, displayRows_);
  RefreshGridRefs();
}

void TApdCustomTerminal::SetDisplayColumns(std::uint16_t value) {
  if (!HasWidth(integralSize_)) return;
  // The value is capped at the buffer width; unlike SetDisplayRows, this does not refresh the grid
  // references.
  displayColumns_ = std::min(value, columns_);
  Send(twSetDisplaySize, displayColumns_, displayRows_);
}

void TApdCustomTerminal::ApplySize(std::int32_t width, std::int32_t height) { control_.SetSize(width, height); }

void TApdCustomTerminal::SetHeight(std::int32_t value) {
  // Height can be set only when it is not integral, or while loading; forceSize_ skips the
  // unchanged check.
  if (!(integralSize_ == isNone || integralSize_ == isWidth || IsLoading())) return;
  if (value == Height() && !forceSize_) return;
  ApplySize(Width(), value);
}

void TApdCustomTerminal::SetWidth(std::int32_t value) {
  if (!(integralSize_ == isNone || integralSize_ == isHeight || IsLoading())) return;
  if (value == Width() && !forceSize_) return;
  ApplySize(value, Height());
}

// ---- Capture

void TApdCustomTerminal::SetCapture(TCaptureMode value) {
  if (value == capture_) return;
  capture_ = value;
  if (IsDesigning() || recreating_) return;
  // The mode is 0 for off, 1 for on and 257 for append, with bit 8 marking append.
  const WPARAM mode = (value != cmOff ? 1 : 0) + (value == cmAppend ? 256 : 0);
  const int code = static_cast<int>(Send(twCapture, mode, reinterpret_cast<LPARAM>(captureFile_.c_str())));
  // A failed start falls back to cmOff before Check may raise, so the property matches the window.
  if (code < 0 && value != cmOff) capture_ = cmOff;  // nothing is being captured
  Check(code);
}

void TApdCustomTerminal::SetCaptureFile(const std::string& value) {
  // Names are cut to kMaxCaptureFileName characters before they are compared.
  const std::string name = value.substr(0, kMaxCaptureFileName);
  if (SameIgnoringCase(name, captureFile_)) return;
  // A running capture is stopped and restarted in the same mode, so it continues into the new
  // file.
  if (capture_ == cmOn || capture_ == cmAppend) {
    const TCaptureMode previous = capture_;
    SetCapture(cmOff);
    captureFile_ = name;
    SetCapture(previous);
  } else {
    captureFile_ = name;
  }
}

// ---- Blink, mark, echo

void TApdCustomTerminal::SetBlinkTime(std::uint16_t value) {
  if (value == blinkTime_) return;
  blinkTime_ = value;
  // This is sent even without a window, because Send creates one.
  Send(twSetBlinkTime, value);
}

void TApdCustomTerminal::SetPersistentMark(bool value) {
  if (value == persistentMark_) return;
  persistentMark_ = value;
  Send(twSetPersistentMark, value ? 1 : 0);
}

void TApdCustomTerminal::SetHalfDuplex(bool value) {
  if (value == halfDuplex_) return;
  halfDuplex_ = value;
  Send(twSetHalfDuplex, value ? 1 : 0);
}

// ---- Colours and font

std::uint8_t TApdCustomTerminal::PaletteIndexFor(TColor color, bool foreground) {
  // Looks for the exact colour among the 16 palette entries; the first match gives the index.
  const auto found = std::find(paletteCopy_.begin(), paletteCopy_.end(), color);
  if (found != paletteCopy_.end()) return static_cast<std::uint8_t>(found - paletteCopy_.begin());
  // Not in the palette: it takes the place of the colour in use.
  const auto colours = static_cast<std::uint32_t>(Send(twPalette, 2));
  // twPalette with 2 returns the colours in use, with the foreground index in the low nibble and
  // the background index in bits 16-19: 0x00040007 gives foreground 7 and background 4.
  const auto index = static_cast<std::uint8_t>((foreground ? colours : colours >> 16) & 0x0F);
  // That entry is overwritten and the whole palette is sent back to the window.
  paletteCopy_[index] = color;
  Send(twPalette, 0, reinterpret_cast<LPARAM>(paletteCopy_.data()));
  return index;
}

void TApdCustomTerminal::ApplyColors() {
  const std::uint8_t back = PaletteIndexFor(color_, false);
  const std::uint8_t fore = PaletteIndexFor(font_.Color, true);
  SetColors(fore, back);
  RefreshGridRefs();
}

void TApdCustomTerminal::ApplyFont() {
  const HFONT handle = control_.MakeFont(font_);
  if (Send(WM_SETFONT, handle, 1) == 0) {
    // Refused (proportional): the terminal's own font instead.
    TTerminalFont fallback;
    fallback.Color = font_.Color;
    // Only the colour is kept; name, size and style return to the defaults.
    font_ = fallback;
    Send(WM_SETFONT, control_.MakeFont(font_), 1);
  }
}

void TApdCustomTerminal::SetColor(TColor value) {
  if (value == color_) return;
  color_ = value;
  // Without a window the colour waits for CreateWnd, which applies it.
  if (windowReady_) ApplyColors();
}

void TApdCustomTerminal::SetFont(const TTerminalFont& value) {
  if (value == font_) return;
  font_ = value;
  if (!windowReady_) return;
  ApplyFont();
  // While loading, the display size is applied again for the new cell size.
  if (IsLoading()) {
    SetDisplayRows(displayRows_);
    SetDisplayColumns(displayColumns_);
  }
  // Colours are applied again after the font; ApplyColors also refreshes the grid references.
  ApplyColors();
}

// ---- Reports

void TApdCustomTerminal::DoTerminalStatus(std::uint8_t row, std::uint8_t col, std::uint16_t bufferRow,
                                          std::uint16_t bufferCol) {
  // Each report raises its event only when a handler is set; subclasses can override the Do*
  // methods instead.
  if (OnTerminalStatus) OnTerminalStatus(*this, row, col, bufferRow, bufferCol);
}

void TApdCustomTerminal::DoTerminalError(std::uint16_t errorCode) {
  if (OnTerminalError) OnTerminalError(*this, errorCode);
}

void TApdCustomTerminal::DoCursorPosReport(std::int32_t x, std::int32_t y) {
  if (OnCursorPosReport) OnCursorPosReport(*this, x, y);
}

// ---- Typing

void TApdCustomTerminal::KeyDown(std::uint16_t key, std::uint16_t shift) {
  if (OnKeyDown) OnKeyDown(*this, key, shift);
  // The handler gets the key by reference, so setting it to 0 keeps the key from the window.
  if (key != 0) Send(WM_KEYDOWN, key);
}

void TApdCustomTerminal::KeyPress(char key) {
  if (OnKeyPress) OnKeyPress(*this, key);
  // Likewise, a handler that sets the character to 0 stops WM_CHAR.
  if (key != 0) Send(WM_CHAR, static_cast<std::uint8_t>(key));
}

void TApdCustomTerminal::KeyUp(std::uint16_t key, std::uint16_t shift) {
  // Key releases reach only the handler; the window gets nothing.
  if (OnKeyUp) OnKeyUp(*this, key, shift);
}

}  // namespace vk
