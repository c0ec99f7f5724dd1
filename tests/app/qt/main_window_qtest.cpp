// The main window on Qt's offscreen platform, driven as an operator drives
// it: zev3sim is the unit behind a pseudo-terminal (registered as COM1 in a
// private ports folder), further units are pseudo-terminals the test holds.
// Layout and captions, pictures, picking the port, every test from the menu
// with the unit's reply on the terminal's grid, the warnings without a port,
// typing into the port list, capture, exit, a held port and a port without
// permission, an unplugged device, history browsing, and the program itself
// (first start, no display).

#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QtTest>
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string_view>
#include <utility>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "app/operator_errors.h"
#include "app/qt/cool_bar.h"
#include "app/qt/dialogs.h"
#include "app/qt/main_window.h"
#include "app/qt/program_resources.h"
#include "app/qt/tester.h"
#include "comport/port_chooser.h"
#include "comport/qt/com_select_form.h"
#include "comport/qt/dialog_port_chooser.h"
#include "dispatcher/serial_device.h"
#include "errors/serial_layer.h"
#include "platform/qt/qt_message_pump.h"
#include "terminal/qt/terminal_widget.h"
#include "tests/sim/sim_harness.h"
#include "tests/support/child_process.h"
#include "tests/support/program_run.h"
#include "tests/support/pty_pair.h"
#include "tests/support/qt_captions.h"
#include "tests/support/wait_until.h"

using vk::app::qt::TForm1;

namespace {

// The QTRY_..._WITH_TIMEOUT macros take an int timeout, so kHangGuard's count is narrowed to int
// here. Every wait on the unit's reply uses this bound, so a reply that never comes fails the test
// instead of hanging it.
constexpr int kHangGuardMs = static_cast<int>(vk::test::kHangGuard.count());
// Name of the environment variable that aPortWithoutPermissionShowsHowToGetIt sets to 1 in its
// child. noPermissionChild skips unless the variable is set, so that slot only does its work
// inside that child.
const char* const kNoPermissionChild = "VK_NO_PERMISSION_CHILD";

// What the modal dialogs of a test are answered with, and what they showed.
// A timer looks for the active modal dialog (and the open test menu) and
// answers it at once, inside the loop that shows it.
class ModalAnswers : public QObject {
 public:
  // One record per message box that was seen. It is copied from the box when the box is found and
  // before it is clicked, so a test can still check title, text and icon after the box is gone.
  struct Box {
    QString title, text;
    QMessageBox::Icon icon;
  };

  // The 5 ms timer belongs to the same thread as the dialogs. It therefore also fires inside the
  // nested event loop of any modal box, file dialog or menu opened during a click, which is where
  // Answer must act.
  ModalAnswers() {
    connect(&timer_, &QTimer::timeout, this, &ModalAnswers::Answer);
    timer_.start(5);
  }

  // The answers are one-shot: Answer empties each slot with std::exchange when it uses it. An
  // answer set for one dialog therefore never answers a later dialog of the same kind; that later
  // dialog gets the default (cancel, Cancel button, close).
  std::vector<Box> boxes;                                      // every message box, closed with OK
  std::function<void(QFileDialog&)> saveDialog;                // none: cancelled
  std::function<void(vk::TComSelectForm&)> portDialog;         // none: Cancel button
  std::function<void(QMenu&)> menu;                            // none: closed
  // Counted when a port dialog is found, whether or not an answer is set for it.
  int portDialogs = 0;
  QStringList saveDialogTitles;

 private:
  // Looks for a dialog or the menu to answer. The answer runs from its own
  // timer event, after this one returned: an answer that opens the next
  // modal box waits in that box's loop, where this timer must fire again.
  void Answer() {
    // While an answer is queued but has not yet run, the same dialog is still active and the timer
    // keeps ticking. Without this check, a second answer would be queued for the same dialog, the
    // box would be recorded twice, and the next one-shot answer would be used up.
    if (pending_) return;
    std::function<void()> act;
    // An open popup menu is checked before any modal widget. Taking `menu` with std::exchange
    // leaves the slot empty, so a later menu is simply closed.
    if (auto* open = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
      // The QPointer goes null if the menu is destroyed before the queued answer runs; the answer
      // is then dropped rather than touching a deleted widget.
      act = [open = QPointer<QMenu>(open), answer = std::exchange(menu, nullptr)] {
        if (!open) return;
        if (answer) {
          answer(*open);
        } else {
          open->close();
        }
      };
    } else if (QWidget* modal = QApplication::activeModalWidget()) {
      if (auto* box = qobject_cast<QMessageBox*>(modal)) {
        // The box is recorded at discovery, before its OK is clicked.
        boxes.push_back({box->windowTitle(), box->text(), box->icon()});
        act = [box = QPointer<QMessageBox>(box)] {
          if (box) box->button(QMessageBox::Ok)->click();
        };
      } else if (auto* files = qobject_cast<QFileDialog*>(modal)) {
        // The title is recorded for every save dialog, including the ones that end up rejected, so
        // captureOffAndTheRememberedName can count dialogs by the length of this list.
        saveDialogTitles.push_back(files->windowTitle());
        act = [files = QPointer<QFileDialog>(files), answer = std::exchange(saveDialog, nullptr)] {
          if (!files) return;
          if (answer) {
            answer(*files);
          } else {
            files->reject();
          }
        };
      } else if (auto* ports = qobject_cast<vk::TComSelectForm*>(modal)) {
        ++portDialogs;
        act = [ports = QPointer<vk::TComSelectForm>(ports), answer = std::exchange(portDialog, nullptr)] {
          if (!ports) return;
          if (answer) {
            answer(*ports);
          } else {
            // With no answer set, the operator's Cancel is a real mouse click on AbortBtn, so the
            // form's own cancel handling runs, just as when an operator clicks it.
            QTest::mouseClick(ports->AbortBtn, Qt::LeftButton);
          }
        };
      }
    }
    // Modal widgets of other kinds are left alone and stay open.
    if (!act) return;
    pending_ = true;
    // The answer is posted to run after Answer returns. pending_ is cleared before act() runs: if
    // the answer leads to another modal box, that box's exec loop runs inside act(), and the timer
    // must be free to answer it there.
    QTimer::singleShot(0, this, [this, act] {
      pending_ = false;
      act();
    });
  }

  bool pending_ = false;
  QTimer timer_;
};

// The unit: zev3sim as COM1 in a private ports folder (fast: no line pacing),
// and pseudo-terminals as COM3 and COM12.
struct Bench {
  // Members are built in declaration order, so the temporary folder exists before config, portsDir
  // and sim use its paths. It is also destroyed last, after the window and the simulator.
  vk::test::TempDir dir;
  // Both variables are set before the constructor body builds the window, so the window lists
  // ports from dir/ports and keeps its settings under dir/config, not the real ones.
  vk::test::ScopedEnv config{"XDG_CONFIG_HOME", dir / "config"};
  vk::test::ScopedEnv portsDir{"VOMBLIK7_PORTS_DIR", dir / "ports"};
  vk::sim::harness::SimProcess sim{{"--ports-dir", dir / "ports", "--com", "1", "--fast"}};
  // Declared after sim, so sim has already started when its device path is copied.
  std::string simDevice = sim.Device();
  vk::test::PtyPair com3, com12;
  // Held by pointer so it can be built only after the COM3 and COM12 links exist. Tests can also
  // destroy it early with reset(), before members or locals it refers to.
  std::unique_ptr<TForm1> window;

  Bench() {
    // The links are made before TForm1 is built: layoutFollowsTheForm expects the list to already
    // hold Com 1, Com 3 and Com 12 right after construction.
    std::filesystem::create_symlink(com3.slavePath(), dir / "ports/COM3");
    std::filesystem::create_symlink(com12.slavePath(), dir / "ports/COM12");
    window = std::make_unique<TForm1>();
    window->show();
    // Waiting for exposure means later mouse clicks, key clicks and grab() reach a window that is
    // actually shown.
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
  }

  vk::app::TMainForm& form() { return window->Form(); }
  vk::TApdComPort& port() { return form().ApdComPort1; }
  vk::TTerminal& terminal() { return *window->ApdTerminal1->Window(); }

  // Buffer.Chars is a row-major grid of Columns bytes per row, and the result keeps the row's full
  // padded width. For example, with Columns 64, row 2 is bytes 128 to 191.
  std::string Row(int row) {
    const vk::TBuffer& b = terminal().Buffer;
    return std::string(reinterpret_cast<const char*>(b.Chars) + std::size_t(row) * b.Columns, b.Columns);
  }
  // The rows from `first` to the last row written.
  std::string Rows(int first) {
    std::string text;
    // The last row is the larger of HighestRow and CursorRow, so a line the cursor is on is
    // included even if HighestRow does not count it yet.
    for (int row = first; row <= std::max<int>(terminal().Buffer.HighestRow, terminal().Buffer.CursorRow); ++row) {
      text += Row(row) + "\n";
    }
    return text;
  }
  // Only the visible window is searched: rows ViewTop to ViewTop+VisibleRows (and never past
  // Rows), columns ViewLeft onward for VisibleColumns. Text that scrolled out of view, or that is
  // hidden by browsing the history, is not found. A needle split across two rows is never found.
  bool ShowsOnScreen(const std::string& needle) {
    const vk::TBuffer& b = terminal().Buffer;
    for (int row = b.ViewTop; row < b.ViewTop + b.VisibleRows && row < b.Rows; ++row) {
      if (Row(row).substr(std::size_t(b.ViewLeft), b.VisibleColumns).find(needle) != std::string::npos) return true;
    }
    return false;
  }

  // The operator opens the port list and clicks the entry.
  void Pick(const QString& entry) {
    QComboBox* list = window->ComboBox1;
    // A missing entry fails the check and ends Pick before the popup is opened.
    const int index = list->findText(entry);
    QVERIFY2(index >= 0, qPrintable(entry));
    // The popup appears asynchronously, so its view is waited for. The click then lands on the
    // centre of the item's rectangle in viewport coordinates, and the combo box handles it as an
    // operator's pick.
    list->showPopup();
    QAbstractItemView* view = list->view();
    QTRY_VERIFY(view->isVisible());
    const QRect item = view->visualRect(view->model()->index(index, 0));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, item.center());
  }
  // The operator opens the test menu with the arrow of "&Testy" and clicks `caption`.
  void RunFromMenu(ModalAnswers& answers, const char* caption) {
    // The answer is stored before the arrow is clicked, because the menu's loop runs inside that
    // click and the timer answers it there. Captions are compared as UTF-8 because they carry
    // diacritics. If nothing matches, the menu is closed so the test goes on and its later checks
    // fail.
    answers.menu = [caption](QMenu& menu) {
      for (QAction* action : menu.actions()) {
        if (action->text() == QString::fromUtf8(caption)) {
          QTest::mouseClick(&menu, Qt::LeftButton, {}, menu.actionGeometry(action).center());
          return;
        }
      }
      menu.close();
    };
    ClickArrow();
  }
  void ClickArrow() {
    QToolButton* testy = window->ToolButton1;
    // In MenuButtonPopup mode the arrow is the right-hand strip of the button. x = width-4 lands
    // there, while a click on the face sends the help command instead.
    QTest::mouseClick(testy, Qt::LeftButton, {}, QPoint(testy->width() - 4, testy->height() / 2));
  }
  // The operator clicks the face of a tool button.
  static void Click(QToolButton* button) { QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(20, 20)); }
};

// The texts of the unit's reply that show a command was understood and done.
struct Reply {
  // Must be in the order of kTestCommands; pickingCom1AndRunningEveryTestShowsTheReplies compares
  // the two letter by letter.
  char letter;
  const char* done;  // the last line of its report
};

// The operator types a path into the save dialog's name field and presses Enter.
void Type(QFileDialog& dialog, const std::string& path) {
  // "fileNameEdit" is the object name Qt's own widget-based file dialog gives its name field.
  // selectAll makes the typed path replace the proposed name instead of being added to it.
  QLineEdit* name = dialog.findChild<QLineEdit*>("fileNameEdit");
  name->setFocus();
  name->selectAll();
  QTest::keyClicks(name, QString::fromStdString(path));
  QTest::keyClick(name, Qt::Key_Return);
}

QString CutCaptionsReport(const QWidget& window) {
  // Puts all cut captions into one text, one per line, for a failure message.
  return vk::test::CutCaptions(window).join(QLatin1Char('\n'));
}

}  // namespace

class MainWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    // The order matters: the serial layer, the message pump, the error handler, and then this
    // test's port chooser. ShowExceptionBox is the handler that turns errors into message boxes,
    // which ModalAnswers then records, for example the ie_BadId text.
    QCoreApplication::setApplicationName(QString::fromLatin1(vk::kApplicationTitle));
    layer_ = std::make_unique<vk::SerialLayerScope>(vk::DispatcherRegistrySteps());
    pump_ = std::make_unique<vk::platform::QtMessagePump>();
    errors_ = std::make_unique<vk::app::TOperatorErrors>(&vk::app::qt::ShowExceptionBox);
    // InstallPortChooser returns the chooser it replaces; cleanupTestCase installs that one again.
    previousChooser_ = vk::InstallPortChooser(&chooser_);
  }
  void cleanupTestCase() {
    // Restores the previous chooser first, then tears the rest down in the reverse order of
    // initTestCase.
    vk::InstallPortChooser(previousChooser_);
    errors_.reset();
    pump_.reset();
    layer_.reset();
  }

  // ---- What the operator sees

  void layoutFollowsTheForm() {
    Bench bench;
    TForm1& w = *bench.window;
    QCOMPARE(w.windowTitle(), QString::fromUtf8("Terminál pro test Zev3"));
    // Equal minimum and maximum sizes make the window not resizable at 389 by 326.
    QCOMPARE(w.size(), QSize(389, 326));
    QCOMPARE(w.minimumSize(), w.maximumSize());
    QVERIFY(w.windowFlags() & Qt::WindowCloseButtonHint);
    QVERIFY(!(w.windowFlags() & Qt::WindowMinimizeButtonHint));
    QVERIFY(!(w.windowFlags() & Qt::WindowMaximizeButtonHint));
    QCOMPARE(w.palette().color(QPalette::Window), w.palette().color(QPalette::Button));
    QCOMPARE(QFontInfo(w.font()).family(), QString("Liberation Sans"));
    QCOMPARE(w.font().pixelSize(), 11);
    QVERIFY(!w.windowIcon().isNull());
    const QPoint centre = w.frameGeometry().center();
    // A tolerance of 2 pixels, as a Manhattan distance, allows for rounding when an odd size is
    // centred.
    QVERIFY2((centre - w.screen()->availableGeometry().center()).manhattanLength() <= 2, "not centred");
    QVERIFY(w.ComboBox1->hasFocus());

    QCOMPARE(w.CoolBar1->geometry(), QRect(0, 0, 389, 81));
    QCOMPARE(w.ToolBar1->parentWidget(), static_cast<QWidget*>(w.CoolBar1));
    QCOMPARE(w.ToolBar1->height(), 52);
    QCOMPARE(w.Panel1->parentWidget(), static_cast<QWidget*>(w.CoolBar1));
    QCOMPARE(w.Panel1->height(), 25);
    QVERIFY(w.Panel1->geometry().top() > w.ToolBar1->geometry().bottom());
    QVERIFY(w.Panel1->geometry().bottom() < 81);

    const std::pair<QToolButton*, const char*> buttons[] = {
        {w.ToolButton1, "&Testy"}, {w.ToolButton2, "&Vymaž"}, {w.ToolButton3, "   &Ukládat    "}, {w.ToolButton5, "&Konec"}};
    // The buttons must abut: each starts where the one before it ends. For example, "&Vymaž"
    // starts at 71 + kDropDownArrowWidth, "&Ukládat" 71 further on, and "&Konec" another 71 after
    // that.
    int left = 0;
    for (const auto& [button, caption] : buttons) {
      QCOMPARE(button->text(), QString::fromUtf8(caption));
      QCOMPARE(button->height(), 52);
      QCOMPARE(button->width(), button == w.ToolButton1 ? 71 + vk::app::qt::kDropDownArrowWidth : 71);
      QCOMPARE(button->x(), left);
      left += button->width();
      QCOMPARE(button->iconSize(), QSize(32, 32));
      QCOMPARE(button->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
      QVERIFY(button->autoRaise());
      QVERIFY(!button->icon().isNull());
    }
    QCOMPARE(w.ToolButton1->popupMode(), QToolButton::MenuButtonPopup);
    QCOMPARE(w.ToolButton1->menu(), w.PopupMenu1);

    QCOMPARE(w.Label1->text(), QString("&Com port:"));
    QCOMPARE(w.Label1->pos(), QPoint(2, 4));
    QCOMPARE(w.Label1->buddy(), static_cast<QWidget*>(w.ComboBox1));
    QCOMPARE(w.ComboBox1->pos(), QPoint(50, 1));
    QCOMPARE(w.ComboBox1->width(), 61);
    QVERIFY(w.ComboBox1->isEditable());
    QCOMPARE(w.Label2->text(), QString::fromUtf8("V ZEV3 musí být založena propojka \"F\""));
    QCOMPARE(w.Label2->pos(), QPoint(127, 3));
    QCOMPARE(w.Label2->palette().color(QPalette::WindowText), QColor(Qt::red));
    QCOMPARE(w.Label2->font().pixelSize(), 13);

    // The terminal fills the rest of the window below the cool bar: 81 + 245 = 326. Its 64 columns
    // of 6 pixels take 384 of the 389 pixels, and its 20 rows of 12 pixels take 240 of the 245.
    QCOMPARE(w.ApdTerminal1->geometry(), QRect(0, 81, 389, 245));
    QCOMPARE(int(bench.form().ApdTerminal1.DisplayColumns()), 64);
    QCOMPARE(int(bench.form().ApdTerminal1.DisplayRows()), 20);
    QCOMPARE(int(bench.terminal().Buffer.CharWidth), 6);
    QCOMPARE(int(bench.terminal().Buffer.CharHeight), 12);

    QStringList menu;
    // Separators become "-" so the whole menu can be compared with one expected list.
    for (QAction* action : w.PopupMenu1->actions()) menu << (action->isSeparator() ? QString("-") : action->text());
    QStringList expected;
    for (const vk::app::TTestCommand& command : vk::app::kTestCommands) expected << QString::fromUtf8(command.Caption);
    expected << "-" << QString::fromUtf8("Konec práce");
    QCOMPARE(menu, expected);
    for (QAction* action : w.PopupMenu1->actions()) {
      QVERIFY(action->isEnabled());
      QVERIFY(!action->isCheckable());
      QVERIFY(action->shortcut().isEmpty());
    }
    // The three entries come from the links COM1, COM3 and COM12 in the ports folder. Com 12 comes
    // after Com 3, i.e. in numeric and not text order, and at start no entry is current.
    QCOMPARE(w.ComboBox1->count(), 3);
    QCOMPARE(w.ComboBox1->itemText(0), QString("Com 1"));
    QCOMPARE(w.ComboBox1->itemText(1), QString("Com 3"));
    QCOMPARE(w.ComboBox1->itemText(2), QString("Com 12"));
    QCOMPARE(w.ComboBox1->currentIndex(), -1);
    QCOMPARE(w.ComboBox1->currentText(), QString());
  }

  void everyCaptionShowsInFull() {
    Bench bench;
    // grab() paints the window first, so captions are checked on a laid-out, painted window.
    bench.window->grab();
    QVERIFY2(vk::test::CutCaptions(*bench.window).isEmpty(), qPrintable(CutCaptionsReport(*bench.window)));
    // Checked again with the capture button showing its other caption and picture.
    bench.window->SetCaptureButton(vk::app::kCaptureOnCaption, vk::app::kCaptureOnImage);
    QVERIFY2(vk::test::CutCaptions(*bench.window).isEmpty(), qPrintable(CutCaptionsReport(*bench.window)));
    // Every entry the list can hold fits its field.
    for (int n = 1; n <= 50; ++n) bench.window->AddPortItem("Com " + std::to_string(n));
    QVERIFY2(vk::test::CutCaptions(*bench.window).isEmpty(), qPrintable(CutCaptionsReport(*bench.window)));

    vk::TComSelectForm dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    dialog.grab();
    QVERIFY2(vk::test::CutCaptions(dialog).isEmpty(), qPrintable(CutCaptionsReport(dialog)));
    // The port dialog must use the same font family as the main window.
    QCOMPARE(QFontInfo(dialog.font()).family(), QFontInfo(bench.window->font()).family());
  }

  void imagesAreDrawnSharpAtEveryScale() {
    std::vector<QIcon> icons;
    // All the list images plus the program icon are checked the same way.
    for (int i = 0; i < vk::app::qt::kImageCount; ++i) icons.push_back(vk::app::qt::ListImage(i));
    icons.push_back(vk::app::qt::ProgramIcon());
    for (std::size_t i = 0; i < icons.size(); ++i) {
      for (qreal scale : {1.0, 2.0, 3.0}) {
        // At scale 2.0 the pixmap must be 64 by 64 device pixels with a device pixel ratio of 2.
        // The picture is drawn at that resolution rather than being a 32 by 32 image reported at a
        // larger size.
        const QPixmap pixmap = icons[i].pixmap(QSize(32, 32), scale);
        QCOMPARE(pixmap.size(), QSize(32, 32) * scale);
        QCOMPARE(pixmap.devicePixelRatio(), scale);
        const QImage image = pixmap.toImage();
        int opaque = 0;
        QSet<QRgb> colours;
        for (int y = 0; y < image.height(); ++y)
          for (int x = 0; x < image.width(); ++x) {
            opaque += qAlpha(image.pixel(x, y)) == 255;
            colours.insert(image.pixel(x, y));
          }
        // More than a twelfth of the pixels must be opaque. At scale 1 that means more than 85 of
        // 1024 (1024/12 = 85 in integer division); at scale 2, more than 341 of 4096.
        QVERIFY2(opaque > image.width() * image.height() / 12,
                 qPrintable(QString("image %1 nearly empty: %2 opaque pixels").arg(i).arg(opaque)));
        // More than 16 distinct colours rules out a flat or blocky picture.
        QVERIFY2(colours.size() > 16, qPrintable(QString("image %1 flat").arg(i)));
        QCOMPARE(qAlpha(image.pixel(0, image.height() / 2)), 0);  // transparent beside the picture
      }
    }
    // Capture off and on differ.
    QVERIFY(icons[2].pixmap(32).toImage() != icons[3].pixmap(32).toImage());
  }

  void sampleKeyMapIsCarriedByteForByte() {
    const QByteArray carried = vk::app::qt::SampleKeyMap();
    const std::string shipped = vk::test::ReadFile(std::string(VK_SOURCE_DIR) + "/terminal/keymaps/AWKEYBRD.INI");
    // Checked for emptiness first, so an empty resource cannot pass by matching an empty file.
    QVERIFY(!carried.isEmpty());
    QCOMPARE(carried.toStdString(), shipped);
  }

  // ---- Talking to the unit

  void pickingCom1AndRunningEveryTestShowsTheReplies() {
    Bench bench;
    ModalAnswers answers;
    bench.Pick("Com 1");
    // Picking the entry alone must open port 1 and move the focus to the terminal.
    QVERIFY(bench.port().Open());
    QCOMPARE(int(bench.port().ComNumber()), 1);
    QCOMPARE(bench.window->focusWidget(), static_cast<QWidget*>(bench.window->ApdTerminal1));

    const Reply replies[] = {
        {'U', "Vysledek: OK"}, {'F', "Vysledek: OK"}, {'X', "Pripraveno. H = napoveda"}, {'A', "Vysledek: OK"},
        {'E', "Vysledek: OK"}, {'T', "Vysledek: OK"}, {'L', "Vysledek: OK"}, {'R', "Vysledek: OK"},
        {'J', "Enter = konec testu"}, {'W', "Vysledek: OK"}, {'D', "ESC = zrusit:"}, {'B', "STAV JEDNOTKY ZEV3"},
        {'M', "Libovolna klavesa = konec zobrazeni"}};
    for (std::size_t i = 0; i < vk::app::kTestCommands.size(); ++i) {
      const vk::app::TTestCommand& command = vk::app::kTestCommands[i];
      // A reordered command list fails here, before its replies are mismatched.
      QCOMPARE(command.Letter, replies[i].letter);
      Bench::Click(bench.window->ToolButton2);  // "&Vymaž": each reply on a fresh page
      // After clearing, ViewTop is the first row of the fresh page. Searching only from there
      // means text left by earlier commands can never satisfy the wait.
      const int page = bench.terminal().Buffer.ViewTop;
      // The focus is put in the list before each command, so the test can see the difference:
      // commands with FocusTerminal move the focus to the terminal, and the others leave it where
      // it was.
      bench.window->ComboBox1->setFocus();  // the operator was in the port list
      QWidget* focusBefore = bench.window->focusWidget();
      bench.RunFromMenu(answers, command.Caption);
      const std::string header = std::string("=== ") + command.Letter + ":";
      const std::string done = replies[i].done;
      QTRY_VERIFY2_WITH_TIMEOUT(bench.Rows(page).find(done) != std::string::npos, qPrintable(QString::fromStdString(
                                                                                    bench.Rows(page))),
                                kHangGuardMs);
      // For X and B only the last line of the reply is checked, not the "=== <letter>:" header.
      if (command.Letter != 'X' && command.Letter != 'B') {
        QVERIFY2(bench.Rows(page).find(header) != std::string::npos, qPrintable(QString::fromStdString(bench.Rows(page))));
      }
      if (command.FocusTerminal) {
        QCOMPARE(bench.window->focusWidget(), static_cast<QWidget*>(bench.window->ApdTerminal1));
      } else {
        QCOMPARE(bench.window->focusWidget(), focusBefore);
      }
      // The interactive tests take the operator's keys from the terminal.
      QWidget* terminal = bench.window->ApdTerminal1;
      // J waits for a choice: "2" and Enter. The finished report must then name pripojka P2.
      if (command.Letter == 'J') {
        QTest::keyClicks(terminal, "2");
        QTest::keyClick(terminal, Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(bench.Rows(page).find("Vysledek: OK") != std::string::npos, kHangGuardMs);
        QVERIFY(bench.Rows(page).find("pripojka P2") != std::string::npos);
      } else if (command.Letter == 'D') {
        // D asks for a range. 0000-001F covers two lines of the dump, so the line starting at 0010
        // must appear.
        QTest::keyClicks(terminal, "0000-001F");
        QTest::keyClick(terminal, Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(bench.Rows(page).find("Vysledek: OK") != std::string::npos, kHangGuardMs);
        QVERIFY(bench.Rows(page).find("0010:") != std::string::npos);
      } else if (command.Letter == 'M') {
        QTRY_VERIFY_WITH_TIMEOUT(bench.Rows(page).find("K1=") != std::string::npos, kHangGuardMs);
        QTest::keyClick(terminal, Qt::Key_Space);  // the messages stream until a key
        QTRY_VERIFY_WITH_TIMEOUT(bench.Rows(page).find("Zobrazeni ukonceno") != std::string::npos, kHangGuardMs);
      }
      // At the end, the closing text must still be within the visible part of the screen, not just
      // somewhere in the buffer. B is exempt from this check.
      QVERIFY(bench.ShowsOnScreen(command.Letter == 'X' ? "Pripraveno" : "Vysledek: OK") || command.Letter == 'B');
    }
    // The face of "&Testy": the unit's help.
    Bench::Click(bench.window->ToolButton2);
    const int page = bench.terminal().Buffer.ViewTop;
    // A click on the face of "&Testy", not on its arrow, sends the help command.
    Bench::Click(bench.window->ToolButton1);
    QTRY_VERIFY_WITH_TIMEOUT(bench.Rows(page).find("=== H: Napoveda ===") != std::string::npos, kHangGuardMs);
    // Across every command above, no message box appeared.
    QVERIFY(answers.boxes.empty());
  }

  void theArrowOfTestyOnlyOpensTheMenu() {
    Bench bench;
    ModalAnswers answers;
    bench.Pick("Com 3");
    bool menuShown = false;
    answers.menu = [&](QMenu& menu) {
      menuShown = menu.isVisible() && &menu == bench.window->PopupMenu1;
      menu.close();
    };
    bench.ClickArrow();
    QVERIFY(menuShown);
    Bench::Click(bench.window->ToolButton1);
    // Com 3 is a pseudo-terminal the test holds, so its bytes can be read directly. If opening the
    // menu had sent anything, it would be the first byte read, not "H".
    QCOMPARE(bench.com3.ReadExactly(1), std::string("H"));  // only the face sent something
    QVERIFY(answers.boxes.empty());
  }

  void withoutAPortEveryCommandAndKeyWarns() {
    Bench bench;
    ModalAnswers answers;
    Bench::Click(bench.window->ToolButton1);
    for (const vk::app::TTestCommand& command : vk::app::kTestCommands) bench.RunFromMenu(answers, command.Caption);
    bench.window->ApdTerminal1->setFocus();
    QTest::keyClick(bench.window->ApdTerminal1, Qt::Key_A);
    QTest::keyClick(bench.window->ApdTerminal1, Qt::Key_B);
    // One warning each for the face click, each menu command and the two keys. With 13 commands,
    // for example, that is 16 boxes.
    QCOMPARE(answers.boxes.size(), vk::app::kTestCommands.size() + 3);
    for (const ModalAnswers::Box& box : answers.boxes) {
      QCOMPARE(box.title, QString("Vomblik7"));
      QCOMPARE(box.text, QString::fromUtf8("Nejprve musíte zvolit příslušný port"));
      QCOMPARE(box.icon, QMessageBox::NoIcon);
    }
    QVERIFY(bench.window->isVisible());
    // "Konec práce" closes the window even with no port chosen.
    bench.RunFromMenu(answers, "Konec práce");
    QTRY_VERIFY(!bench.window->isVisible());
  }

  void typingIntoTheListAsksForThePortAtTheFirstKeystroke() {
    Bench bench;
    ModalAnswers answers;
    QLineEdit* edit = bench.window->ComboBox1->lineEdit();
    QTest::keyClicks(edit, "C");
    // The first keystroke opens the port dialog, which is cancelled with its Cancel button. This
    // leads to a single critical box about the unset port number.
    QCOMPARE(answers.portDialogs, 1);
    QCOMPARE(answers.boxes.size(), std::size_t{1});
    QCOMPARE(answers.boxes[0].title, QString("Vomblik7"));
    QCOMPARE(answers.boxes[0].icon, QMessageBox::Critical);
    QCOMPARE(answers.boxes[0].text, QString("The ComNumber property of the TApdComPort has not been set."));
    QVERIFY(!bench.port().Open());
    QCOMPARE(edit->text(), QString("C"));
    // The window's focus child, which has the focus whenever the window is active again.
    QVERIFY2(bench.window->focusWidget() == bench.window->ComboBox1 || bench.window->focusWidget() == edit,
             "the focus stays in the list");

    // A text naming a port that does not exist: the default exception box.
    edit->clear();
    // "Com 2" has no entry in the ports folder, so the last box shows the message of the default
    // exception box.
    QTest::keyClicks(edit, "Com 2");
    QCOMPARE(answers.boxes.back().text, QString("ie_BadId - Specified comport doesn't exist."));
    QVERIFY(!bench.port().Open());
  }

  void typingTheEntryOfPort12OpensPort1OnTheWay() {
    Bench bench;
    ModalAnswers answers;
    bench.Pick("Com 3");
    std::vector<std::string> events;
    // ZUdeVorivaVidArer is the parameter type the callback must take. The callback logs every open
    // and close with its port number.
    bench.port().RegisterNotifyCallback([&events](vk::ZUdeVorivaVidArer& p, bool opened) {
      events.push_back((opened ? "open " : "close ") + std::to_string(p.ComNumber()));
    });
    QLineEdit* edit = bench.window->ComboBox1->lineEdit();
    edit->clear();
    std::vector<int> openAt;
    for (QChar c : QString("Com 12")) {
      // Each character is typed separately, so the port can change along the way. "C", "o", "m"
      // and " " leave port 3 open; "Com 1" closes 3 and opens 1; "Com 12" closes 1 and opens 12.
      // That gives the openAt and events expected below.
      QTest::keyClick(edit, c.toLatin1());  // the focus left for the terminal; the operator types here again
      openAt.push_back(bench.port().Open() ? bench.port().ComNumber() : 0);
    }
    QCOMPARE(openAt, (std::vector<int>{3, 3, 3, 3, 1, 12}));
    QCOMPARE(events, (std::vector<std::string>{"close 3", "open 1", "close 1", "open 12"}));
    // The byte arriving on the COM12 pseudo-terminal shows the port that ended up open really is
    // that device.
    bench.port().SendChar('x');
    QCOMPARE(bench.com12.ReadExactly(1), std::string("x"));
    QVERIFY(answers.boxes.empty());
    // Locals are destroyed in reverse order, so `events` would go before `bench`. Without this
    // reset, closing the port when the window is destroyed would append to a vector that no longer
    // exists.
    bench.window.reset();  // before `events`, which the port tells
  }

  void aHeldPortShowsItsMessage() {
    Bench bench;
    ModalAnswers answers;
    vk::test::PortHolder holder(bench.com3.slavePath());
    // The holder must really hold the device, or the message checked below would never appear.
    QVERIFY(holder.Locked());
    bench.Pick("Com 3");
    QCOMPARE(answers.boxes.size(), std::size_t{1});
    QCOMPARE(answers.boxes[0].text, QString("ie_Open - device already open."));
    QCOMPARE(answers.boxes[0].icon, QMessageBox::Critical);
    QVERIFY(!bench.port().Open());
    holder.Release();
    bench.Pick("Com 3");  // picked again once it is free
    QVERIFY(bench.port().Open());
  }

  void aPortWithoutPermissionShowsHowToGetIt() {
    // Running as root is needed so the child can switch to another user.
    if (::geteuid() != 0) QSKIP("needs root to become an ordinary user");
    // The window runs as an ordinary user in a child: this test program again,
    // running noPermissionChild.
    vk::test::TempDir dir;
    vk::test::PtyPair unit;
    ::chmod(dir.path().c_str(), 0755);
    std::filesystem::create_directories(dir / "ports");
    std::filesystem::create_directories(dir / "config");
    ::chmod((dir / "config").c_str(), 0777);
    std::filesystem::create_symlink(unit.slavePath(), dir / "ports/COM4");
    // Only root may open the COM4 device, so the ordinary user in the child is refused.
    QVERIFY(vk::test::MakeRootOnly(unit.slavePath()));
    // Everything the child needs is made before the fork: between fork and
    // exec it only calls what is safe in a copy of a threaded process.
    std::string program =
        vk::test::CopyRunnableByOthers(QCoreApplication::applicationFilePath().toStdString(), dir.path());
    std::string slot = "noPermissionChild";
    const std::string output = dir / "child.txt";
    // The child gets the marker variable, its own ports and config folders and the offscreen
    // platform. The rest of the parent's environment is copied, except the three overridden names,
    // so no name appears twice.
    std::vector<std::string> environment{std::string(kNoPermissionChild) + "=1",
                                         "VOMBLIK7_PORTS_DIR=" + (dir / "ports"),
                                         "XDG_CONFIG_HOME=" + (dir / "config"), "QT_QPA_PLATFORM=offscreen"};
    for (char** entry = environ; *entry != nullptr; ++entry) {
      // An entry's name is its text up to the first '='.
      const std::string_view name(*entry, std::strcspn(*entry, "="));
      if (name != "VOMBLIK7_PORTS_DIR" && name != "XDG_CONFIG_HOME" && name != "QT_QPA_PLATFORM") {
        environment.emplace_back(*entry);
      }
    }
    std::vector<char*> envp;
    // envp points into the strings of `environment`, which stay alive until Wait returns.
    for (std::string& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    // QtTest runs only the test function named on the command line, so the child runs
    // noPermissionChild alone.
    char* argv[] = {program.data(), slot.data(), nullptr};
    vk::test::ChildProcess child([&] {
      // The child's output goes to child.txt, so the parent can show it when the child fails.
      const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
      ::dup2(out, 1);
      ::dup2(out, 2);
      // Groups are dropped first, then the group id, then the user id. Once the user id has
      // changed, the process may no longer change its groups or group id.
      if (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 ||
          ::setresuid(65534, 65534, 65534) != 0) {
        return vk::test::kCannotDropPrivileges;
      }
      ::execve(program.c_str(), argv, envp.data());
      // execve returns only if it fails.
      return 127;
    });
    const std::optional<int> status = child.Wait();
    // A QtTest run exits with 0 only if every test function in it passed.
    QVERIFY2(status == 0, vk::test::ReadFile(output).c_str());
  }

  void noPermissionChild() {
    if (std::getenv(kNoPermissionChild) == nullptr) QSKIP("run by aPortWithoutPermissionShowsHowToGetIt");
    auto window = std::make_unique<TForm1>();
    window->show();
    ModalAnswers answers;
    // COM4 is listed because its link exists, even though this user cannot open it.
    QCOMPARE(window->ComboBox1->itemText(0), QString("Com 4"));  // listed: it exists
    window->ComboBox1->setCurrentIndex(0);
    // The selection is made in code and the signal emitted directly, so the same handling runs as
    // for a pick by the operator.
    emit window->ComboBox1->activated(0);
    QCOMPARE(answers.boxes.size(), std::size_t{1});
    QCOMPARE(answers.boxes[0].text,
             QString("Permission denied: your user may not open this serial port. Add it to group dialout "
                     "(sudo usermod -aG dialout $USER), then log in again. "));
    QVERIFY(!window->Form().ApdComPort1.Open());
  }

  // ---- Capture and exit

  void captureRecordsTheRepliesAndKonecClosesIt() {
    Bench bench;
    ModalAnswers answers;
    bench.Pick("Com 1");
    // The capture file the operator types into the save dialog.
    const std::string file = bench.dir / "zaznam.cap";
    QString initialFolder, proposedName, filterShown;
    QStringList filters, typesShown;
    // Records what the save dialog offered, then types the file name and presses Enter to accept
    // it.
    answers.saveDialog = [&](QFileDialog& dialog) {
      initialFolder = dialog.directory().absolutePath();
      filters = dialog.nameFilters();
      QComboBox* types = dialog.findChild<QComboBox*>("fileTypeCombo");
      filterShown = types->currentText();
      for (int i = 0; i < types->count(); ++i) typesShown << types->itemText(i);
      proposedName = dialog.findChild<QLineEdit*>("fileNameEdit")->text();
      QVERIFY(dialog.testOption(QFileDialog::DontConfirmOverwrite));
      QCOMPARE(dialog.defaultSuffix(), QString());
      Type(dialog, file);
    };
    Bench::Click(bench.window->ToolButton3);
    QCOMPARE(answers.saveDialogTitles, QStringList{QString::fromUtf8("Zvolte soubor pro ukládání dat")});
    // The dialog opens in the program's own folder with VOMBLIK7.CAP proposed, and the CAP filter
    // chosen.
    QCOMPARE(initialFolder, QCoreApplication::applicationDirPath());
    QCOMPARE(proposedName, QString("VOMBLIK7.CAP"));
    QCOMPARE(filterShown, QString("Soubor CAP           *.cap"));
    // The dialog keeps its filters with their spaces squeezed; it uses them by position, so each must
    // still match its pattern. The list shows the descriptions as they are.
    QCOMPARE(filters.size(), 4);
    const char* const patterns[] = {"(*.cap)", "(*.qta)", "(*.hrb)", "(*.txt)"};
    for (int i = 0; i < 4; ++i) QVERIFY2(filters[i].endsWith(patterns[i]), qPrintable(filters[i]));
    QCOMPARE(typesShown, (QStringList{QString("Soubor CAP           *.cap"), "MIRTAV.QTA       *.qta",
                                      "MIRTAV.HRB       *.hrb", QString::fromUtf8("Textový soubor      *.txt")}));
    // While capturing, the button shows " &Neukládat  " and the picture ListImage(3).
    QCOMPARE(bench.window->ToolButton3->text(), QString::fromUtf8(" &Neukládat  "));
    QVERIFY(bench.window->ToolButton3->icon().pixmap(32).toImage() == vk::app::qt::ListImage(3).pixmap(32).toImage());

    bench.RunFromMenu(answers, "Test paměti");
    QTRY_VERIFY_WITH_TIMEOUT(bench.ShowsOnScreen("Vysledek: OK"), kHangGuardMs);
    // Konec closes the port and ends the capture before the file is read, so everything captured
    // is in the file when it is checked.
    Bench::Click(bench.window->ToolButton5);  // "&Konec": port off, capture off, close
    QTRY_VERIFY(!bench.window->isVisible());
    QVERIFY(!bench.port().Open());
    QCOMPARE(bench.form().ApdTerminal1.Capture(), vk::cmOff);
    const std::string captured = vk::test::ReadFile(file);
    QVERIFY2(captured.find("=== T: Test pameti ===") != std::string::npos, captured.c_str());
    QVERIFY2(captured.find("Vysledek: OK") != std::string::npos, captured.c_str());
    // The file must hold no ESC byte.
    QVERIFY(captured.find('\x1b') == std::string::npos);  // what reached the screen, no control sequences
  }

  void captureOffAndTheRememberedName() {
    Bench bench;
    ModalAnswers answers;
    const std::string file = bench.dir / "first.cap";
    // The first click opens the dialog and starts capturing to first.cap.
    answers.saveDialog = [&](QFileDialog& dialog) { Type(dialog, file); };
    Bench::Click(bench.window->ToolButton3);
    Bench::Click(bench.window->ToolButton3);  // off again: no dialog
    QCOMPARE(bench.window->ToolButton3->text(), QString("   &Ukládat    "));
    QCOMPARE(answers.saveDialogTitles.size(), 1);
    QString proposed;
    answers.saveDialog = [&](QFileDialog& dialog) {
      // The proposed path is the dialog's folder joined with its name field. It must be the file
      // chosen last time.
      proposed = dialog.directory().absoluteFilePath(dialog.findChild<QLineEdit*>("fileNameEdit")->text());
      dialog.reject();
    };
    Bench::Click(bench.window->ToolButton3);
    QCOMPARE(proposed, QString::fromStdString(file));
    QCOMPARE(bench.window->ToolButton3->text(), QString("   &Ukládat    "));  // cancelled: still off
  }

  void closingTheWindowClosesThePort() {
    Bench bench;
    ModalAnswers answers;
    bench.Pick("Com 1");
    QVERIFY(bench.port().Open());
    // The window is closed and then destroyed. A new SerialDevice must then be able to open the
    // simulator's device, with 0 as the expected result of Open.
    bench.window->close();  // the title bar's close button
    bench.window.reset();   // the components go with the window
    vk::SerialDevice other;
    QCOMPARE(other.Open(bench.simDevice), 0u);  // the device is free again
  }

  // ---- An unplugged adapter

  void anUnpluggedDeviceIsToldOnceAndTheWindowGoesOn() {
    Bench bench;
    ModalAnswers answers;
    bench.Pick("Com 3");
    // Closing the master side of the pseudo-terminal makes the device the window holds stop
    // working.
    bench.com3.CloseMaster();  // the adapter is pulled out
    // The notice is not modal, so ModalAnswers never answers it. Its pointer is kept to show that
    // no second notice replaces it.
    QTRY_VERIFY_WITH_TIMEOUT(bench.window->Notice() != nullptr, kHangGuardMs);
    QVERIFY(bench.window->Notice()->isVisible());
    QVERIFY(!bench.window->Notice()->isModal());
    QCOMPARE(bench.window->Notice()->text().toStdString(), vk::app::PortLostNotice(3));
    QVERIFY(bench.window->Notice()->text().contains("Com 3"));
    QVERIFY(!bench.port().Open());
    QMessageBox* lost = bench.window->Notice();
    // A command after the loss gets the usual no-port warning, since the port is closed.
    Bench::Click(bench.window->ToolButton1);  // the window goes on
    QCOMPARE(answers.boxes.size(), std::size_t{1});
    QCOMPARE(answers.boxes[0].text, QString::fromUtf8("Nejprve musíte zvolit příslušný port"));
    QCOMPARE(bench.window->Notice(), lost);  // told once

    vk::test::PtyPair back;  // plugged in again: a device as COM3 once more
    // The COM3 link is pointed at a new pseudo-terminal. The window must reopen port 3 by itself
    // and replace the notice with the one saying the port is back.
    std::filesystem::remove(bench.dir / "ports/COM3");
    std::filesystem::create_symlink(back.slavePath(), bench.dir / "ports/COM3");
    QTRY_VERIFY_WITH_TIMEOUT(bench.port().Open(), kHangGuardMs);
    QTRY_VERIFY(bench.window->Notice() != nullptr && bench.window->Notice()->text().toStdString() ==
                                                         vk::app::PortBackNotice(3));
    Bench::Click(bench.window->ToolButton1);
    // The help command now reaches the new device.
    QCOMPARE(back.ReadExactly(1), std::string("H"));
  }

  // ---- History browsing

  void shiftPageUpAndTheWheelBrowseTheHistory() {
    Bench bench;
    ModalAnswers answers;
    bench.Pick("Com 3");
    std::string lines;
    // Sixty lines, more than the 20 display rows, so the earliest lines scroll out of view.
    for (int i = 0; i < 60; ++i) lines += "\r\nzeile " + std::to_string(i);
    QVERIFY(bench.com3.Write(lines));
    QTRY_VERIFY_WITH_TIMEOUT(bench.ShowsOnScreen("zeile 59"), kHangGuardMs);
    QWidget* terminal = bench.window->ApdTerminal1;
    QCOMPARE(bench.window->focusWidget(), terminal);
    // Shift+PageUp starts browsing and moves the view up, so the last line is no longer on screen;
    // Escape ends browsing and shows it again.
    QTest::keyClick(terminal, Qt::Key_PageUp, Qt::ShiftModifier);
    QVERIFY(bench.form().ApdTerminal1.Scrollback());
    QVERIFY(!bench.ShowsOnScreen("zeile 59"));
    QTest::keyClick(terminal, Qt::Key_Escape);
    QVERIFY(!bench.form().ApdTerminal1.Scrollback());
    QVERIFY(bench.ShowsOnScreen("zeile 59"));

    const QPoint inside(100, 100);
    // An angle delta of (0, 120) is one wheel step upward.
    QWheelEvent up(inside, terminal->mapToGlobal(inside), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                   Qt::NoScrollPhase, false);
    QApplication::sendEvent(terminal, &up);
    QVERIFY(bench.form().ApdTerminal1.Scrollback());
    // Q without Shift reaches the unit as a lowercase "q".
    QTest::keyClick(terminal, Qt::Key_Q);  // a typed key ends it and goes to the unit
    QVERIFY(!bench.form().ApdTerminal1.Scrollback());
    QCOMPARE(bench.com3.ReadExactly(1), std::string("q"));
  }

  // ---- The program

  void firstStartInstallsTheKeyMapAndNeverReplacesIt() {
    vk::test::TempDir dir;
    vk::test::ScopedEnv config{"XDG_CONFIG_HOME", dir / "config"};
    vk::test::ScopedEnv ports{"VOMBLIK7_PORTS_DIR", dir / "ports"};
    vk::test::ScopedEnv platform{"QT_QPA_PLATFORM", std::string("offscreen")};
    std::filesystem::create_directories(dir / "ports");
    const std::string map = dir / "config/vomblik7/AWKEYBRD.INI";
    // Two runs in the same folder: the first must install the key map as a byte-for-byte copy of
    // the shipped one. The map is then overwritten, and the second run must leave it as written.
    for (int start = 0; start < 2; ++start) {
      vk::test::ProgramRun run(std::string(VK_BIN_DIR) + "/vomblik7", {"--startup-benchmark"}, dir / "out",
                               dir / "err");
      // Each run must finish with exit code 0 within 60 seconds and print startup_ms= first on its
      // standard output.
      QCOMPARE(run.Wait(std::chrono::seconds(60)), std::optional<int>(0));
      QVERIFY2(run.Stdout().starts_with("startup_ms="), run.Stdout().c_str());
      if (start == 0) {
        QCOMPARE(vk::test::ReadFile(map), vk::test::ReadFile(std::string(VK_SOURCE_DIR) + "/terminal/keymaps/AWKEYBRD.INI"));
        std::ofstream(map, std::ios::trunc) << "[Index]\n";  // the operator's own map
      } else {
        QCOMPARE(vk::test::ReadFile(map), std::string("[Index]\n"));
      }
    }
  }

  void withoutADisplayTheProgramSaysSo() {
    vk::test::TempDir dir;
    // With DISPLAY, WAYLAND_DISPLAY and QT_QPA_PLATFORM all removed, the program must exit with
    // kNoDisplayExit. Its error output must say "no display" and mention portcat.
    vk::test::ScopedEnv display{"DISPLAY", std::nullopt};
    vk::test::ScopedEnv wayland{"WAYLAND_DISPLAY", std::nullopt};
    vk::test::ScopedEnv platform{"QT_QPA_PLATFORM", std::nullopt};
    vk::test::ProgramRun run(std::string(VK_BIN_DIR) + "/vomblik7", {}, dir / "out", dir / "err");
    QCOMPARE(run.Wait(std::chrono::seconds(60)), std::optional<int>(vk::app::qt::kNoDisplayExit));
    QVERIFY2(run.Stderr().find("no display") != std::string::npos, run.Stderr().c_str());
    QVERIFY(run.Stderr().find("portcat") != std::string::npos);
  }

  // ---- The README's picture

  void picture() {
    // VK_MAIN_WINDOW_PNG=<file> keeps a picture of the window after the memory test.
    const char* path = std::getenv("VK_MAIN_WINDOW_PNG");
    // Runs only when a path is given.
    if (path == nullptr) QSKIP("set VK_MAIN_WINDOW_PNG to keep a picture");
    Bench bench;
    ModalAnswers answers;
    bench.Pick("Com 1");
    bench.RunFromMenu(answers, "Test paměti");
    QTRY_VERIFY_WITH_TIMEOUT(bench.ShowsOnScreen("Vysledek: OK"), kHangGuardMs);
    // The focus is moved to the list before grabbing, so no caret is drawn over the terminal text.
    bench.window->ComboBox1->setFocus();  // the caret blinks in the list, not over the text
    QVERIFY(bench.window->grab().save(path));
  }

 private:
  // Created in initTestCase and destroyed in cleanupTestCase, in reverse order.
  std::unique_ptr<vk::SerialLayerScope> layer_;
  std::unique_ptr<vk::platform::QtMessagePump> pump_;
  std::unique_ptr<vk::app::TOperatorErrors> errors_;
  // The port chooser installed for all tests.
  vk::TDialogPortChooser chooser_;
  // The chooser that was installed before initTestCase; cleanupTestCase puts it back.
  vk::IPortChooser* previousChooser_ = nullptr;
};

// QTEST_MAIN creates the QApplication and runs each private slot as a test. The .moc include
// provides the meta-object code that Q_OBJECT needs for a class defined in a .cpp file.
QTEST_MAIN(MainWindowTest)
#include "main_window_qtest.moc"
