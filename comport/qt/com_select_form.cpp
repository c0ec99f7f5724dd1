/*
 * Builds the fixed-size port selection dialog in code: a sunken frame with two labels, a
 * non-editable port list, and OK and Cancel buttons that end it with mrOk and mrAbort.
 * Construction ends by probing ports 1 to 50 and listing each one that exists, the first selected.
 * SelectedPort parses the current item's text through PortNumberOfItem. A reject ends with
 * mrCancel, a plain Escape is swallowed, and each show centres the dialog on its screen.
 */
#include "comport/qt/com_select_form.h"

#include <QComboBox>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>

#include "comport/port_chooser.h"
#include "comport/port_probe.h"
#include "platform/qt/form_font.h"

namespace vk {

TComSelectForm::TComSelectForm(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint |
                         Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
  setWindowTitle("Select Port");
  setFixedSize(220, 131);
  setFont(platform::FormFont(platform::kFormFont8Point));
  QPalette palette = this->palette();
  palette.setColor(QPalette::WindowText, Qt::black);
  setPalette(palette);

  Bevel1 = new QFrame(this);
  Bevel1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  Bevel1->setGeometry(8, 8, 201, 42);

  Label1 = new QLabel("The configured serial port is not valid.", this);
  Label1->move(18, 14);
  Label1->adjustSize();
  Label2 = new QLabel("Please choose another port.", this);
  Label2->move(18, 30);
  Label2->adjustSize();

  PortsComboBox = new QComboBox(this);
  PortsComboBox->setEditable(false);
  PortsComboBox->setGeometry(8, 64, 201, 21);

  OkBtn = new QPushButton("OK", this);
  OkBtn->setGeometry(6, 96, 85, 27);
  OkBtn->setDefault(true);
  connect(OkBtn, &QPushButton::clicked, this, [this] { done(mrOk); });

  AbortBtn = new QPushButton("Cancel", this);
  AbortBtn->setGeometry(126, 95, 85, 27);
  connect(AbortBtn, &QPushButton::clicked, this, [this] { done(mrAbort); });

  FormCreate();
}

void TComSelectForm::FormCreate() {
  for (int n = kFirstProbedPort; n <= kLastProbedPort; ++n) {
    if (ProbePort(n)) PortsComboBox->addItem(QString("COM%1").arg(n));
  }
  // With no port found the list stays empty, and SelectedPort then raises EConvertError.
  if (PortsComboBox->count() > 0) PortsComboBox->setCurrentIndex(0);
}

int TComSelectForm::SelectedPort() const {
  return PortNumberOfItem(PortsComboBox->currentText().toStdString());
}

void TComSelectForm::reject() { done(mrCancel); }

void TComSelectForm::keyPressEvent(QKeyEvent* event) {
  // Escape is not bound to Cancel: the operator must choose.
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

void TComSelectForm::showEvent(QShowEvent* event) {
  // Without a screen the position is left to Qt.
  if (QScreen* shown = screen()) {
    QRect frame = frameGeometry();
    // The frame geometry includes the title bar, so the whole window is centred in the available
    // area.
    frame.moveCenter(shown->availableGeometry().center());
    move(frame.topLeft());
  }
  QDialog::showEvent(event);
}

}  // namespace vk
