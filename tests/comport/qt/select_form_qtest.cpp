// The port selection dialog on Qt's offscreen platform: its layout, the list
// of existing ports, the keys and buttons that end it, and the port
// component asking through it.

#include <QApplication>
#include <QComboBox>
#include <QFontInfo>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QtTest>
#include <functional>
#include <memory>
#include <optional>

#include "comport/com_port.h"
#include "comport/port_chooser.h"
#include "comport/qt/com_select_form.h"
#include "comport/qt/dialog_port_chooser.h"
#include "dispatcher/serial_device.h"
#include "errors/exceptions.h"
#include "errors/serial_layer.h"
#include "platform/qt/qt_message_pump.h"
#include "tests/support/pty_pair.h"
#include "tests/support/wait_until.h"

using vk::TComSelectForm;

namespace {

// QTimer takes milliseconds, so the guard's tick count is used as a millisecond delay.
constexpr int kHangGuardMs = static_cast<int>(vk::test::kHangGuard.count());

// Units registered as COM1, COM3 and COM12; COM2 does not exist.
struct ThreeUnits {
  // Links are made in the constructor, so every dialog built after a ThreeUnits lists exactly
  // COM1, COM3 and COM12.
  vk::test::PtyPair com1, com3, com12;
  vk::test::PortsDir ports;
  ThreeUnits() {
    ports.Link(1, com1.slavePath());
    ports.Link(3, com3.slavePath());
    ports.Link(12, com12.slavePath());
  }
};

// Runs `act` on the modal dialog once it is shown; returns exec()'s result
// (a guard ends a dialog nobody answers with -1).
int ExecAnswering(TComSelectForm& form, const std::function<void(TComSelectForm&)>& act) {
  // Both timers fire only once exec() runs its event loop; the zero-delay one runs act first. If
  // act does not end the dialog, the guard calls done(-1) after kHangGuardMs and exec() returns
  // -1. The form is the timers' context, so they die with it.
  QTimer::singleShot(0, &form, [&] { act(form); });
  QTimer::singleShot(kHangGuardMs, &form, [&] { form.done(-1); });
  return form.exec();
}

// The same while a port component shows the dialog itself: `act` gets the
// dialog that is modal at that moment. The timers belong to this object and
// the dialog, so none outlives the test; shown() says whether a dialog was
// there to answer (a component that stopped asking shows none).
class NextDialogAnswer : public QObject {
 public:
  // The zero-delay timer fires on the next event loop, which is the modal loop the port component
  // starts; it then looks up the active modal widget. If that is not a TComSelectForm, it returns
  // and shown_ stays false.
  explicit NextDialogAnswer(std::function<void(TComSelectForm&)> act) {
    QTimer::singleShot(0, this, [this, act = std::move(act)] {
      auto* form = qobject_cast<TComSelectForm*>(QApplication::activeModalWidget());
      if (form == nullptr) return;
      shown_ = true;
      QTimer::singleShot(kHangGuardMs, form, [form] { form->done(-1); });
      act(*form);
    });
  }
  bool shown() const { return shown_; }

 private:
  bool shown_ = false;
};

}  // namespace

// One SerialLayerScope is built before the first slot runs and destroyed after the last, so every
// test uses the same registered dispatcher steps.
class SelectFormTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { layer_ = std::make_unique<vk::SerialLayerScope>(vk::DispatcherRegistrySteps()); }
  void cleanupTestCase() { layer_.reset(); }

  // Equal minimum and maximum sizes make the dialog fixed at 220 by 131; only the close hint of
  // the three title-bar hints may be set.
  void layoutMatchesTheForm() {
    vk::test::PortsDir empty;
    TComSelectForm form;
    QCOMPARE(form.windowTitle(), QString("Select Port"));
    QCOMPARE(form.size(), QSize(220, 131));
    QCOMPARE(form.minimumSize(), form.maximumSize());
    QVERIFY(form.windowFlags() & Qt::WindowCloseButtonHint);
    QVERIFY(!(form.windowFlags() & Qt::WindowMinimizeButtonHint));
    QVERIFY(!(form.windowFlags() & Qt::WindowMaximizeButtonHint));
    QCOMPARE(QFontInfo(form.font()).family(), QString("Liberation Sans"));
    QCOMPARE(form.font().pixelSize(), 11);

    QCOMPARE(form.Bevel1->geometry(), QRect(8, 8, 201, 42));
    QCOMPARE(form.Bevel1->frameShadow(), QFrame::Sunken);
    QCOMPARE(form.Label1->pos(), QPoint(18, 14));
    QCOMPARE(form.Label1->text(), QString("The configured serial port is not valid."));
    QCOMPARE(form.Label2->pos(), QPoint(18, 30));
    QCOMPARE(form.Label2->text(), QString("Please choose another port."));
    QCOMPARE(form.PortsComboBox->pos(), QPoint(8, 64));
    QCOMPARE(form.PortsComboBox->width(), 201);
    QVERIFY(!form.PortsComboBox->isEditable());
    QCOMPARE(form.OkBtn->geometry(), QRect(6, 96, 85, 27));
    QCOMPARE(form.OkBtn->text(), QString("OK"));
    QVERIFY(form.OkBtn->isDefault());
    QCOMPARE(form.AbortBtn->geometry(), QRect(126, 95, 85, 27));
    QCOMPARE(form.AbortBtn->text(), QString("Cancel"));
    QVERIFY(!form.AbortBtn->isDefault());
  }

  // Entries follow numeric order (COM12 after COM3), and the first is preselected. SelectedPort
  // reads the number from the selected text: index 2, "COM12", gives 12.
  void listsTheExistingPortsInOrder() {
    ThreeUnits units;
    TComSelectForm form;
    QCOMPARE(form.PortsComboBox->count(), 3);
    QCOMPARE(form.PortsComboBox->itemText(0), QString("COM1"));
    QCOMPARE(form.PortsComboBox->itemText(1), QString("COM3"));
    QCOMPARE(form.PortsComboBox->itemText(2), QString("COM12"));
    QCOMPARE(form.PortsComboBox->currentIndex(), 0);
    QCOMPARE(form.SelectedPort(), 1);
    form.PortsComboBox->setCurrentIndex(2);
    QCOMPARE(form.SelectedPort(), 12);
  }

  // The slave of COM3 is opened by a SerialDevice before the dialog is built, yet COM3 still
  // appears at index 1.
  void listsAPortAnotherProgramHolds() {
    ThreeUnits units;
    vk::SerialDevice holder;
    QCOMPARE(holder.Open(units.com3.slavePath()), 0u);
    TComSelectForm form;
    QCOMPARE(form.PortsComboBox->findText("COM3"), 1);
  }

  // With no ports, nothing is selected (index -1) but Return still ends the dialog with mrOk;
  // SelectedPort then fails to convert the empty text and throws EConvertError quoting ''.
  void emptyListSelectsNothingAndOkGivesNoNumber() {
    vk::test::PortsDir empty;
    TComSelectForm form;
    QCOMPARE(form.PortsComboBox->count(), 0);
    QCOMPARE(form.PortsComboBox->currentIndex(), -1);
    const int result = ExecAnswering(form, [](TComSelectForm& f) { QTest::keyClick(&f, Qt::Key_Return); });
    QCOMPARE(result, int(TComSelectForm::mrOk));
    try {
      form.SelectedPort();
      QFAIL("no exception");
    } catch (const vk::EConvertError& e) {
      QCOMPARE(QString(e.what()), QString("'' is not a valid integer value"));
    }
  }

  // Return pressed while the combo box has focus accepts the dialog with the combo's selection:
  // index 1, COM3, gives 3.
  void enterAcceptsTheSelectedPort() {
    ThreeUnits units;
    TComSelectForm form;
    const int result = ExecAnswering(form, [](TComSelectForm& f) {
      f.PortsComboBox->setFocus();
      f.PortsComboBox->setCurrentIndex(1);
      QTest::keyClick(f.PortsComboBox, Qt::Key_Return);
    });
    QCOMPARE(result, int(TComSelectForm::mrOk));
    QCOMPARE(form.SelectedPort(), 3);
  }

  // The Cancel button ends with mrAbort, unlike the window's close button, which gives mrCancel.
  void cancelButtonAborts() {
    ThreeUnits units;
    TComSelectForm form;
    const int result = ExecAnswering(form, [](TComSelectForm& f) { QTest::mouseClick(f.AbortBtn, Qt::LeftButton); });
    QCOMPARE(result, int(TComSelectForm::mrAbort));
  }

  void closeButtonCancels() {
    ThreeUnits units;
    TComSelectForm form;
    const int result = ExecAnswering(form, [](TComSelectForm& f) { f.close(); });
    QCOMPARE(result, int(TComSelectForm::mrCancel));
  }

  // Escape is pressed on both the form and the combo box; visibility is recorded before the OK
  // click that ends the dialog, so a dialog that closed on Escape would fail both checks.
  void escapeDoesNothing() {
    ThreeUnits units;
    TComSelectForm form;
    bool visibleAfterEscape = false;
    const int result = ExecAnswering(form, [&](TComSelectForm& f) {
      QTest::keyClick(&f, Qt::Key_Escape);
      QTest::keyClick(f.PortsComboBox, Qt::Key_Escape);
      visibleAfterEscape = f.isVisible();
      QTest::mouseClick(f.OkBtn, Qt::LeftButton);
    });
    QVERIFY(visibleAfterEscape);
    QCOMPARE(result, int(TComSelectForm::mrOk));
  }

  // The frame centre is read while the dialog is shown and must lie within 2 pixels (Manhattan
  // distance) of the centre of the screen's available area.
  void centredOnTheScreen() {
    vk::test::PortsDir empty;
    TComSelectForm form;
    QPoint centre;
    ExecAnswering(form, [&](TComSelectForm& f) {
      centre = f.frameGeometry().center();
      f.done(TComSelectForm::mrCancel);
    });
    const QPoint screenCentre = form.screen()->availableGeometry().center();
    QVERIFY2((centre - screenCentre).manhattanLength() <= 2, "not centred");
  }

  // ---- The port component asks through the installed chooser

  void componentOpensThePortChosenWithOk() {
    // SetOpen(true) on a fresh component brings up the dialog through the chooser; picking index 2
    // leaves ComNumber at 12 and the port open, and a character sent is read back from the COM12
    // pair.
    ThreeUnits units;
    vk::platform::QtMessagePump pump;
    vk::TDialogPortChooser chooser;
    vk::TApdComPort port;
    port.SetPortChooser(&chooser);
    NextDialogAnswer answer([&](TComSelectForm& f) {
      f.PortsComboBox->setCurrentIndex(2);
      QTest::mouseClick(f.OkBtn, Qt::LeftButton);
    });
    port.SetOpen(true);
    QVERIFY(answer.shown());
    QCOMPARE(int(port.ComNumber()), 12);
    QCOMPARE(port.PortState(), vk::pstOpen);
    port.SendChar('T');
    QCOMPARE(QString::fromStdString(units.com12.ReadExactly(1)), QString("T"));
    port.SetOpen(false);
  }

  void componentStaysClosedWhenTheDialogIsRefused() {
    ThreeUnits units;
    vk::TDialogPortChooser chooser;
    vk::TApdComPort port;
    port.SetPortChooser(&chooser);
    // A new NextDialogAnswer is made on each pass, so each SetOpen has its own answer. Both the
    // Cancel button and the close button must raise ENoPortSelected and leave the port closed with
    // ComNumber 0.
    for (bool useCloseButton : {false, true}) {
      NextDialogAnswer answer([useCloseButton](TComSelectForm& f) {
        if (useCloseButton) {
          f.close();
        } else {
          QTest::mouseClick(f.AbortBtn, Qt::LeftButton);
        }
      });
      try {
        port.SetOpen(true);
        QFAIL("no exception");
      } catch (const vk::ENoPortSelected& e) {
        QCOMPARE(QString(e.what()), QString("The ComNumber property of the TApdComPort has not been set"));
      }
      QVERIFY2(answer.shown(), useCloseButton ? "closed: no dialog was shown" : "cancelled: no dialog was shown");
      QCOMPARE(port.PortState(), vk::pstClosed);
      QCOMPARE(int(port.ComNumber()), 0);
    }
  }

  // With no ports and OK pressed, the EConvertError from the empty selection reaches SetOpen's
  // caller unchanged, and the port stays closed.
  void componentWithNoPortsGetsTheConversionError() {
    vk::test::PortsDir empty;
    vk::TDialogPortChooser chooser;
    vk::TApdComPort port;
    port.SetPortChooser(&chooser);
    NextDialogAnswer answer([](TComSelectForm& f) { QTest::mouseClick(f.OkBtn, Qt::LeftButton); });
    try {
      port.SetOpen(true);
      QFAIL("no exception");
    } catch (const vk::EConvertError& e) {
      QCOMPARE(QString(e.what()), QString("'' is not a valid integer value"));
    }
    QVERIFY(answer.shown());
    QCOMPARE(port.PortState(), vk::pstClosed);
    QVERIFY(!port.Open());
  }

 private:
  // Owned by the test object; created in initTestCase and released in cleanupTestCase.
  std::unique_ptr<vk::SerialLayerScope> layer_;
};

QTEST_MAIN(SelectFormTest)
#include "select_form_qtest.moc"
