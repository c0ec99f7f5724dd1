#pragma once
// TForm1, the main window on Qt: its controls laid out as the form places
// them (client area 389 x 326 at 96 dpi, fixed frame with a close button
// only, centred, button face, the form font), and every operator action
// handed to the behaviour in TMainForm (app/main_form.h) through RunHandler.
// The window is the form's IMainFormView.
//
//   0..81     CoolBar1: band 1 ToolBar1 (52 high), band 2 Panel1 (25 high)
//   81..326   ApdTerminal1, 389 x 245: 64 x 20 cells of 6 x 12 pixels
//
// Destroying the window destroys the terminal first, then the components.

#include <QMessageBox>
#include <QPointer>
#include <QWidget>
#include <memory>

#include "app/main_form.h"

class QComboBox;
class QLabel;
class QMenu;
class QToolButton;

namespace vk::qt {
class TerminalWidget;
}

namespace vk::app::qt {

class TCoolBar;

inline constexpr int kClientWidth = 389;
inline constexpr int kClientHeight = 326;
inline constexpr int kCoolBarHeight = 81;
inline constexpr int kToolBarHeight = 52;
inline constexpr int kPanelHeight = 25;
inline constexpr int kButtonWidth = 71;
inline constexpr int kButtonHeight = 52;
// The drop-down arrow beside the face of "&Testy".
inline constexpr int kDropDownArrowWidth = 14;

class TForm1 : public QWidget, public IMainFormView {
  Q_OBJECT

 public:
  // Creates every control and component with the form's settings, then runs
  // FormCreate (the port list is filled).
  explicit TForm1(QWidget* parent = nullptr);
  ~TForm1() override;

  TMainForm& Form() { return *form_; }

  // ---- Controls, as the form names them
  TCoolBar* CoolBar1;
  QWidget* ToolBar1;
  QToolButton* ToolButton1;  // "&Testy", its arrow opens PopupMenu1
  QToolButton* ToolButton2;  // "&Vymaž"
  QToolButton* ToolButton3;  // capture on/off
  QToolButton* ToolButton5;  // "&Konec"
  QWidget* Panel1;
  QLabel* Label1;
  QComboBox* ComboBox1;
  QLabel* Label2;
  vk::qt::TerminalWidget* ApdTerminal1;
  QMenu* PopupMenu1;

  // The notice shown last (an unplugged adapter), while it is up.
  QMessageBox* Notice() const { return notice_; }

  // ---- IMainFormView
  void ClearPortItems() override;
  void AddPortItem(const std::string& text) override;
  std::string PortText() const override;
  std::string CaptureCaption() const override;
  void SetCaptureButton(const std::string& caption, int imageIndex) override;
  void FocusTerminal() override;
  void ShowMessage(const std::string& text) override;
  void ShowNotice(const std::string& text) override;
  bool ExecuteSaveDialog(TSaveDialog& dialog) override;
  void CloseWindow() override;

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QToolButton* MakeButton(const char* caption, int imageIndex, int left, int width);
  void MakeToolBar();
  void MakePanel();
  void MakeMenu();
  // Runs a handler of the form; what it raises goes to the exception box.
  void Handle(void (TMainForm::*handler)());

  std::unique_ptr<TMainForm> form_;
  QPointer<QMessageBox> notice_;
  int wheelAngle_ = 0;  // the wheel's turn not yet a whole notch
  bool centred_ = false;
};

}  // namespace vk::app::qt
