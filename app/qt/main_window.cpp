/*
 * TForm1 builds the main window's controls by hand, connects each control's signal to a handler of
 * TMainForm, and serves as that form's view. The constructor makes the cool bar with its two
 * bands, the terminal below them and the test menu. Only then does it create and load the form,
 * which reads and changes the controls through the view methods below. Every operator action,
 * including a wheel turn over the terminal, reaches the form through RunHandler.
 */
#include "app/qt/main_window.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QScreen>
#include <QToolButton>
#include <QWheelEvent>

#include "app/operator_errors.h"
#include "app/qt/cool_bar.h"
#include "app/qt/dialogs.h"
#include "app/qt/program_resources.h"
#include "platform/qt/form_font.h"
#include "terminal/qt/terminal_widget.h"

namespace vk::app::qt {

namespace {

QString Text(const std::string& text) { return QString::fromStdString(text); }

// Angle of one notch of a mouse wheel, in eighths of a degree.
constexpr int kWheelNotch = 120;

}  // namespace

TForm1::TForm1(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint |
                          Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint) {
  setWindowTitle(QString::fromUtf8(kFormCaption));
  setWindowIcon(ProgramIcon());
  setFixedSize(kClientWidth, kClientHeight);
  setFont(platform::FormFont(platform::kFormFont8Point));
  QPalette face = palette();
  face.setColor(QPalette::Window, face.color(QPalette::Button));
  setPalette(face);
  setAutoFillBackground(true);

  CoolBar1 = new TCoolBar(this);
  CoolBar1->setGeometry(0, 0, kClientWidth, kCoolBarHeight);
  // The tool bar and the panel must exist before their bands are added, and MakeMenu later needs
  // ToolButton1, so this order has to hold.
  MakeToolBar();
  CoolBar1->AddBand(ToolBar1, kToolBarHeight);
  MakePanel();
  CoolBar1->AddBand(Panel1, kPanelHeight);

  ApdTerminal1 = new vk::qt::TerminalWidget(this);
  ApdTerminal1->setGeometry(0, kCoolBarHeight, kClientWidth, kClientHeight - kCoolBarHeight);
  // The window filters the terminal's events so that wheel turns reach the form instead of the
  // terminal (see eventFilter).
  ApdTerminal1->installEventFilter(this);

  MakeMenu();

  // The form comes last: it takes this window as its view, and loading fills the port list in
  // ComboBox1, so every control must already exist.
  form_ = std::make_unique<TMainForm>(*this, ApdTerminal1->Terminal());
  form_->Load();
  // The terminal fills the rest of the client area, whatever its loading did.
  ApdTerminal1->setGeometry(0, kCoolBarHeight, kClientWidth, kClientHeight - kCoolBarHeight);
}

TForm1::~TForm1() {
  delete ApdTerminal1;  // lets go of the port, the emulators and the capture
  ApdTerminal1 = nullptr;
  form_.reset();
}

void TForm1::Handle(void (TMainForm::*handler)()) {
  // The pointer to member is applied to form_ when the signal arrives, so each connection only
  // needs to name the handler.
  RunHandler([this, handler] { (form_.get()->*handler)(); });
}

QToolButton* TForm1::MakeButton(const char* caption, int imageIndex, int left, int width) {
  auto* button = new QToolButton(ToolBar1);
  button->setText(QString::fromUtf8(caption));
  button->setIcon(ListImage(imageIndex));
  button->setIconSize(QSize(kImageSize, kImageSize));
  button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  button->setAutoRaise(true);  // flat
  // No button takes the keyboard focus, so a click leaves the focus where it was, for example on
  // the terminal.
  button->setFocusPolicy(Qt::NoFocus);
  button->setGeometry(left, 0, width, kButtonHeight);
  return button;
}

void TForm1::MakeToolBar() {
  ToolBar1 = new QWidget;
  int left = 0;
  // The buttons sit side by side: "&Testy" is 71 + 14 = 85 wide, so the others start at 85, 156
  // and 227, and the row ends at 298.
  ToolButton1 = MakeButton("&Testy", 0, left, kButtonWidth + kDropDownArrowWidth);
  // MenuButtonPopup splits the button: its face emits clicked, and its arrow opens the menu set in
  // MakeMenu.
  ToolButton1->setPopupMode(QToolButton::MenuButtonPopup);
  left += ToolButton1->width();
  ToolButton2 = MakeButton("&Vymaž", 1, left, kButtonWidth);
  left += kButtonWidth;
  ToolButton3 = MakeButton(kCaptureOffCaption, kCaptureOffImage, left, kButtonWidth);
  left += kButtonWidth;
  ToolButton5 = MakeButton("&Konec", 4, left, kButtonWidth);
  connect(ToolButton1, &QToolButton::clicked, this, [this] { Handle(&TMainForm::ToolButton1Click); });
  connect(ToolButton2, &QToolButton::clicked, this, [this] { Handle(&TMainForm::ToolButton2Click); });
  connect(ToolButton3, &QToolButton::clicked, this, [this] { Handle(&TMainForm::ToolButton3Click); });
  connect(ToolButton5, &QToolButton::clicked, this, [this] { Handle(&TMainForm::ToolButton5Click); });
}

void TForm1::MakePanel() {
  Panel1 = new QWidget;
  ComboBox1 = new QComboBox(Panel1);
  ComboBox1->setEditable(true);
  ComboBox1->setInsertPolicy(QComboBox::NoInsert);
  ComboBox1->setCompleter(nullptr);  // the text changes only as typed
  ComboBox1->setGeometry(50, 1, 61, 21);
  Label1 = new QLabel(QStringLiteral("&Com port:"), Panel1);
  // The & in the label's text moves the focus to the combo box when its mnemonic key is pressed.
  Label1->setBuddy(ComboBox1);
  Label1->move(2, 4);
  Label1->adjustSize();
  Label2 = new QLabel(QString::fromUtf8("V ZEV3 musí být založena propojka \"F\""), Panel1);
  Label2->setFont(platform::FormFont(platform::kFormFont10Point));
  QPalette red = Label2->palette();
  red.setColor(QPalette::WindowText, Qt::red);
  Label2->setPalette(red);
  Label2->move(127, 3);
  Label2->adjustSize();
  // Every change of the text: an item picked (the same one again too), or a
  // keystroke in the list.
  connect(ComboBox1, &QComboBox::activated, this, [this] { Handle(&TMainForm::ComboBox1Change); });
  // textEdited fires only for typing, not for setEditText, so AddPortItem putting the text back
  // does not call the handler.
  connect(ComboBox1->lineEdit(), &QLineEdit::textEdited, this, [this] { Handle(&TMainForm::ComboBox1Change); });
}

void TForm1::MakeMenu() {
  PopupMenu1 = new QMenu(this);
  for (const TTestCommand& command : kTestCommands) {
    QAction* entry = PopupMenu1->addAction(QString::fromUtf8(command.Caption));
    connect(entry, &QAction::triggered, this,
            [this, &command] { RunHandler([this, &command] { form_->TestMenuClick(command); }); });
  }
  PopupMenu1->addSeparator();
  QAction* end = PopupMenu1->addAction(QString::fromUtf8(kEndOfWork));
  connect(end, &QAction::triggered, this, [this] { Handle(&TMainForm::EndOfWorkClick); });
  ToolButton1->setMenu(PopupMenu1);
}

// ---- The view

void TForm1::ClearPortItems() { ComboBox1->clear(); }

void TForm1::AddPortItem(const std::string& text) {
  // The text is saved before adding, because addItem on an empty list selects the new item and
  // replaces the edit text.
  const QString keep = ComboBox1->currentText();
  ComboBox1->addItem(Text(text));
  // Adding to an empty list selects the item: undo that, the text stays.
  ComboBox1->setCurrentIndex(-1);
  ComboBox1->setEditText(keep);
}

std::string TForm1::PortText() const { return ComboBox1->currentText().toStdString(); }

std::string TForm1::CaptureCaption() const { return ToolButton3->text().toStdString(); }

void TForm1::SetCaptureButton(const std::string& caption, int imageIndex) {
  ToolButton3->setText(Text(caption));
  ToolButton3->setIcon(ListImage(imageIndex));
}

void TForm1::FocusTerminal() { ApdTerminal1->setFocus(Qt::OtherFocusReason); }

void TForm1::ShowMessage(const std::string& text) { ShowMessageBox(this, Text(text)); }

void TForm1::ShowNotice(const std::string& text) {
  // A notice still up is closed first; with WA_DeleteOnClose it deletes itself and the QPointer
  // notice_ then reads null, so only the newest notice stays.
  if (notice_) notice_->close();
  notice_ = new QMessageBox(QMessageBox::Information, QCoreApplication::applicationName(), Text(text),
                            QMessageBox::Ok, this);
  notice_->setModal(false);
  notice_->setAttribute(Qt::WA_DeleteOnClose);
  notice_->show();
}

bool TForm1::ExecuteSaveDialog(TSaveDialog& dialog) { return qt::ExecuteSaveDialog(this, dialog); }

void TForm1::CloseWindow() { close(); }

// ---- Events

void TForm1::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Centring and the first focus happen on the first show only; a later show keeps the position
  // the window already had.
  if (centred_) return;
  centred_ = true;
  if (QScreen* shown = screen()) {
    QRect frame = frameGeometry();
    frame.moveCenter(shown->availableGeometry().center());
    move(frame.topLeft());
  }
  ComboBox1->setFocus(Qt::OtherFocusReason);
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
  if (watched == ApdTerminal1 && event->type() == QEvent::Wheel) {
    // Turns add up until a whole notch of 120: two turns of 60 give 1 notch with 0 left, while
    // -200 gives -1 notch (the division truncates toward zero) and keeps -80 for the next turn.
    wheelAngle_ += static_cast<QWheelEvent*>(event)->angleDelta().y();
    const int notches = wheelAngle_ / kWheelNotch;
    wheelAngle_ -= notches * kWheelNotch;
    if (notches != 0) RunHandler([this, notches] { form_->TerminalWheel(notches); });
    // Every wheel event on the terminal is consumed, even a partial turn, so the terminal widget
    // never scrolls by itself.
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace vk::app::qt
