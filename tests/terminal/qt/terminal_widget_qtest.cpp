// The terminal widget end to end on the offscreen platform: a pseudo-terminal
// master is the unit, the port component and the engine run, the widget is
// set up as the main window sets up its terminal (navy, bold yellow Terminal
// font) and shown. What the unit sends is checked in the buffer and in the
// painted pixels; keys, half duplex, scrollback, marking and copy, capture,
// fonts, port close and reopen, and blinking.

#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QImage>
#include <QPainter>
#include <QtTest>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "comport/com_port.h"
#include "errors/serial_layer.h"
#include "platform/qt/qt_message_pump.h"
#include "platform/window.h"
#include "platform/window_messages.h"
#include "terminal/emulator.h"
#include "terminal/keyboard_emulator.h"
#include "terminal/qt/terminal_widget.h"
#include "tests/support/pty_pair.h"
#include "tests/support/wait_until.h"

namespace {

using vk::qt::TerminalWidget;
// The hang guard as a millisecond count, the form the QTRY_ timeouts take.
constexpr int kHangGuardMs = static_cast<int>(vk::test::kHangGuard.count());
// Opaque ARGB values, as QImage::pixel returns them after conversion to RGB32.
constexpr QRgb kNavy = 0xFF000080, kYellow = 0xFFFFFF00;

// One unit on COM5 and the terminal as the main window makes it, 80 x 25
// cells of 6 x 12 pixels.
struct Bench {
  // Members are built in order and destroyed in reverse, so the temporary folder and the config
  // variable outlive everything else and the widget goes first.
  vk::test::TempDir dir;
  // XDG_CONFIG_HOME points into the temporary folder, so config files written during the test stay
  // inside it.
  vk::test::ScopedEnv config{"XDG_CONFIG_HOME", dir / "config"};
  vk::test::PtyPort unit{5};
  vk::TApdComPort port;
  vk::TApdEmulator emulator;
  vk::TApdKeyboardEmulator keyboard;
  TerminalWidget widget;

  Bench() {
    // AutoOpen is off here; each test that needs the unit opens the port itself with
    // SetOpen(true).
    port.BeginLoading();
    port.SetComNumber(5);
    port.SetAutoOpen(false);
    port.EndLoading();
    emulator.BeginLoading();
    emulator.EndLoading();
    const std::string map = dir / "keys.ini";
    // A one-entry key map: F1 (112) with no modifier held (14) sends ESC [ M. Binary mode keeps
    // the escape byte and the newlines as written.
    std::ofstream(map, std::ios::binary) << "[Index]\nANSI=#\n[Defaults]\n_Entries=1\n[ANSI]\nKey1=112,14,\x1b[M\n";
    keyboard.SetMapFileName(map);
    keyboard.SetProcessExtended(true);
    keyboard.SetEnabled(true);
    keyboard.SetEmulatorType("ANSI");

    // All terminal properties are set inside one BeginLoading/EndLoading pair. Height -12 gives
    // the 6 x 12 pixel cells that Row, CellColours and PixelsOf assume.
    vk::TApdTerminal& term = widget.Terminal();
    term.BeginLoading();
    term.SetComPort(&port);
    term.SetIntegralSize(vk::isNone);
    term.SetEmulator(&emulator);
    term.SetCaptureFile(dir / "VOMBLIK7.CAP");
    term.SetKeyBoardEmu(&keyboard);
    term.SetColor(vk::clNavy);
    vk::TTerminalFont font;
    font.Height = -12;
    font.Bold = true;
    font.Color = vk::clYellow;
    term.SetFont(font);
    term.EndLoading();
    widget.resize(480, 300);
    widget.show();
  }
  // The port is closed while the terminal, emulator and pseudo-terminal still exist, before any
  // member is destroyed.
  ~Bench() { port.SetOpen(false); }

  vk::TTerminal& window() { return *widget.Window(); }
  std::string Row(int row) {
    const vk::TBuffer& b = window().Buffer;
    // Buffer.Chars holds the screen row by row, Columns bytes each, so row r starts at r *
    // Columns.
    return std::string(reinterpret_cast<const char*>(b.Chars) + row * b.Columns, b.Columns);
  }
  bool Shows(const std::string& text) {
    for (int row = 0; row < window().Buffer.Rows; ++row)
      if (Row(row).find(text) != std::string::npos) return true;
    return false;
  }
  // The colours found in cell (col, row) of the view.
  QSet<QRgb> CellColours(int col, int row) {
    // Cell (col, row) spans x from col*6 to col*6+5 and y from row*12 to row*12+11; for example,
    // cell (40, 10) covers x 240-245 and y 120-131.
    const QImage image = widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
    QSet<QRgb> colours;
    for (int y = row * 12; y < row * 12 + 12; ++y)
      for (int x = col * 6; x < col * 6 + 6; ++x) colours.insert(image.pixel(x, y));
    return colours;
  }
};

// How many pixels of the colour the first row of the view shows.
int PixelsOf(TerminalWidget& widget, QRgb colour) {
  // Only y 0 to 11, the first cell row, across the whole image width.
  const QImage image = widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
  int count = 0;
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < image.width(); ++x) count += image.pixel(x, y) == colour;
  return count;
}

}  // namespace

class TerminalWidgetTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    // The serial layer and the message pump are made once for all tests and torn down in reverse
    // order in cleanupTestCase.
    layer_ = std::make_unique<vk::SerialLayerScope>(vk::DispatcherRegistrySteps());
    pump_ = std::make_unique<vk::platform::QtMessagePump>();
  }
  void cleanupTestCase() {
    pump_.reset();
    layer_.reset();
  }

  void terminalFontIsA6By12FixedCellAndBoldIsBold() {
    // The cell-size checks need the Terminus bitmap font installed; the failure message names the
    // package that supplies it.
    QVERIFY2(QFontDatabase::families().contains("Terminus"), "fonts-terminus-otb (scripts/setup.sh)");
    Bench bench;
    vk::TFontMetrics metrics;
    QVERIFY(bench.widget.FontMetrics(bench.window().Font, metrics));
    QCOMPARE(metrics.Height, 12);
    QCOMPARE(metrics.AveCharWidth, 6);
    QVERIFY(!metrics.VariablePitch);
    QCOMPARE(bench.widget.FontOf(bench.window().Font).family(), QString("Terminus"));
    bench.widget.Terminal().WriteText("HMW#08 bold");
    const int bold = PixelsOf(bench.widget, kYellow);
    vk::TTerminalFont regular = bench.widget.Terminal().Font();
    regular.Bold = false;
    bench.widget.Terminal().SetFont(regular);
    const int plain = PixelsOf(bench.widget, kYellow);
    // Bold must light more than a quarter more yellow pixels than regular. For example, 400 bold
    // against 300 regular passes, because 300 * 5 / 4 = 375.
    QVERIFY2(bold > plain * 5 / 4, qPrintable(QString("bold %1, regular %2 pixels").arg(bold).arg(plain)));
  }

  void proportionalFontIsRefused() {
    Bench bench;
    vk::TTerminalFont font;
    font.Name = "DejaVu Sans";
    font.FixedPitch = false;
    font.Height = -13;
    vk::TFontMetrics metrics;
    QVERIFY(bench.widget.FontMetrics(bench.widget.MakeFont(font), metrics));
    QVERIFY(metrics.VariablePitch);
    // WM_SETFONT with a proportional font returns 0, and SetFont then keeps the Terminal font and
    // its 6-pixel cell width.
    QCOMPARE(vk::platform::SendMessage(bench.widget.Terminal().Handle(), vk::platform::WM_SETFONT,
                                       bench.widget.MakeFont(font), 1),
             vk::platform::LRESULT{0});
    bench.widget.Terminal().SetFont(font);
    QCOMPARE(bench.widget.Terminal().Font().Name, std::string("Terminal"));
    QCOMPARE(int(bench.window().Buffer.CharWidth), 6);
  }

  void receivedBytesAppearInTheBufferAndThePixels() {
    Bench bench;
    bench.port.SetOpen(true);
    QVERIFY(bench.widget.Terminal().Active());
    QVERIFY(bench.unit.pty().Write("Test OK\r\n\x1b[1;31mERR\x1b[0m"));
    QTRY_VERIFY_WITH_TIMEOUT(bench.Shows("ERR"), kHangGuardMs);
    QCOMPARE(bench.Row(0).substr(0, 7), std::string("Test OK"));
    const QSet<QRgb> t = bench.CellColours(0, 0);  // "T": bold yellow on navy
    QVERIFY(t.contains(kYellow));
    QVERIFY(t.contains(kNavy));
    const QSet<QRgb> e = bench.CellColours(0, 1);  // "E": bright red on black after ESC [0m? no: on navy
    QVERIFY2(e.contains(0xFFFF0000), "bold red");
    // A cell nothing was written to shows the background colour only.
    const QSet<QRgb> blank = bench.CellColours(40, 10);
    QCOMPARE(blank, QSet<QRgb>{kNavy});
  }

  void changesWithinAFrameArePaintedTogether() {
    Bench bench;
    QVERIFY(QTest::qWaitForWindowExposed(&bench.widget));
    // The frames of showing it are over (however long a loaded machine takes).
    QTRY_VERIFY_WITH_TIMEOUT(!bench.widget.FrameRunning(), kHangGuardMs);
    const vk::TRect cell{0, 0, 6, 12};
    // Repaints counts paints. The first invalidation after a quiet frame must paint at once,
    // giving exactly one more than before.
    const long before = bench.widget.Repaints();
    bench.widget.InvalidateRect(&cell, false);
    QCoreApplication::processEvents();
    QCOMPARE(bench.widget.Repaints(), before + 1);  // after a quiet frame: painted at once
    // Ten batches, each back in the event loop, as a stream arrives. Painting
    // each would give ten paints; gathered per frame, one a frame at most.
    QElapsedTimer clock;
    clock.start();
    for (int batch = 0; batch < 10; ++batch) {
      const vk::TRect row{0, 12 * batch, 480, 12 * batch + 12};
      bench.widget.ScrollWindow(0, -12, vk::TRect{0, 0, 480, 300});
      bench.widget.InvalidateRect(&row, false);
      QCoreApplication::processEvents();
    }
    // The last frame ends and paints what it gathered; the one after finds nothing.
    QTRY_VERIFY_WITH_TIMEOUT(!bench.widget.FrameRunning(), kHangGuardMs);
    // Frames are counted as 16 ms each plus one. For example, 40 ms elapsed gives 40 / 16 + 1 = 3
    // frames, which allows up to 4 paints.
    const long frames = clock.elapsed() / 16 + 1;
    const long paints = bench.widget.Repaints() - before - 1;
    QVERIFY2(paints >= 1, "what changed in the frame was painted when it ended");
    QVERIFY2(paints <= frames + 1, qPrintable(QString("%1 paints in %2 frames").arg(paints).arg(frames)));
    // Ten or more paints pass only if the loop itself took ten frames or more.
    QVERIFY2(paints < 10 || frames >= 10, "not one paint a batch");
  }

  void mappedF1ReachesTheUnitAndAnUnmappedCursorKeySendsNothing() {
    Bench bench;
    bench.port.SetOpen(true);
    // F1 sends ESC [ M from the Bench key map, Down has no definition, and X sends its letter.
    // Reading exactly 4 bytes shows nothing was sent for Down in between.
    QTest::keyClick(&bench.widget, Qt::Key_F1);
    QTest::keyClick(&bench.widget, Qt::Key_Down);  // no definition
    QTest::keyClick(&bench.widget, Qt::Key_X, Qt::NoModifier);
    QCOMPARE(bench.unit.pty().ReadExactly(4), std::string("\x1b[Mx"));
  }

  void halfDuplexEchoes() {
    Bench bench;
    bench.port.SetOpen(true);
    // With half duplex on, typed characters go to the unit and also appear on the local screen.
    bench.widget.Terminal().SetHalfDuplex(true);
    QTest::keyClicks(&bench.widget, "hi");
    QCOMPARE(bench.unit.pty().ReadExactly(2), std::string("hi"));
    QCOMPARE(bench.Row(0).substr(0, 2), std::string("hi"));
  }

  void scrollbackHoldsDataInTheDispatcherAndReleasesIt() {
    Bench bench;
    bench.port.SetOpen(true);
    bench.widget.Terminal().SetScrollback(true);
    QVERIFY(bench.unit.pty().Write("held back"));
    // While scrollback is on, received bytes stay in the dispatcher: 9 is the length of "held
    // back". Turning scrollback off releases them to the screen and empties the dispatcher's
    // input.
    QTRY_VERIFY_WITH_TIMEOUT(bench.window().DataPending, kHangGuardMs);
    QCOMPARE(bench.port.CurrentDispatcher()->InputUsed(), 9u);
    QVERIFY(!bench.Shows("held back"));
    bench.widget.Terminal().SetScrollback(false);
    QTRY_VERIFY_WITH_TIMEOUT(bench.Shows("held back"), kHangGuardMs);
    QCOMPARE(bench.port.CurrentDispatcher()->InputUsed(), 0u);
  }

  void dragMarkingAndCopyGiveTheRowsWithCrLf() {
    Bench bench;
    bench.widget.Terminal().WriteText("alpha beta\r\ngamma delta");
    // From inside cell (6, 0) to inside cell (5, 1): "beta..." then "gamma".
    QTest::mousePress(&bench.widget, Qt::LeftButton, Qt::NoModifier, QPoint(6 * 6 + 2, 5));
    QTest::mouseMove(&bench.widget, QPoint(5 * 6 + 2, 12 + 5));
    QTest::mouseRelease(&bench.widget, Qt::LeftButton, Qt::NoModifier, QPoint(5 * 6 + 2, 12 + 5));
    QVERIFY(bench.window().Buffer.MarkValid);
    const QSet<QRgb> marked = bench.CellColours(7, 0);
    QVERIFY2(marked.contains(kYellow) && marked.contains(kNavy), "marked text in the inverse colours");
    // Ctrl+Insert copies the marked range. Row 0 is copied from column 6 to column 79, which is
    // "beta" and 70 blanks (74 cells). Row 1 is copied as "gamma". Each row ends in CR LF.
    QTest::keyClick(&bench.widget, Qt::Key_Insert, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(),
             QString("beta") + QString(70, ' ') + "\r\ngamma\r\n");
  }

  void captureThroughTheComponent() {
    Bench bench;
    bench.port.SetOpen(true);
    // The capture file gets only the text; the clear-screen sequence sent before it is not in the
    // file.
    bench.widget.Terminal().SetCapture(vk::cmOn);
    QVERIFY(bench.unit.pty().Write("\x1b[2Jcaptured\r\n"));
    QTRY_VERIFY_WITH_TIMEOUT(bench.Shows("captured"), kHangGuardMs);
    bench.widget.Terminal().SetCapture(vk::cmOff);
    std::ifstream in(bench.dir / "VOMBLIK7.CAP", std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    QCOMPARE(content.str(), std::string("captured\r\n"));
  }

  void portCloseAndReopenReactivatesTheTerminal() {
    Bench bench;
    bench.port.SetOpen(true);
    // Closing the port deactivates the terminal but leaves an activation pending, so reopening the
    // port alone makes it active again.
    bench.port.SetOpen(false);
    QVERIFY(!bench.widget.Terminal().Active());
    QVERIFY(bench.widget.Terminal().ActivatePending());
    bench.port.SetOpen(true);
    QVERIFY(bench.widget.Terminal().Active());
    QVERIFY(bench.unit.pty().Write("back again"));
    QTRY_VERIFY_WITH_TIMEOUT(bench.Shows("back again"), kHangGuardMs);
  }

  void blinkStepTogglesABlinkingCell() {
    Bench bench;
    // The emulator's colour commands replace the terminal's: silver on black.
    bench.widget.Terminal().WriteText("\x1b[5mB\x1b[0mS");
    constexpr QRgb kSilver = 0xFFC0C0C0;
    QVERIFY(bench.CellColours(0, 0).contains(kSilver));
    const vk::platform::HWND window = bench.widget.Terminal().Handle();
    // Each blink timer message flips BlinkHidden. The first hides the silver of the blinking B
    // while the plain S keeps it, and the second brings B back.
    vk::platform::SendMessage(window, vk::platform::WM_TIMER, vk::kBlinkTimerId, 0);
    QVERIFY(bench.window().Buffer.BlinkHidden);
    QVERIFY(!bench.CellColours(0, 0).contains(kSilver));
    QVERIFY2(bench.CellColours(1, 0).contains(kSilver), "a plain cell stays");
    vk::platform::SendMessage(window, vk::platform::WM_TIMER, vk::kBlinkTimerId, 0);
    QVERIFY(bench.CellColours(0, 0).contains(kSilver));
  }

  void picture() {
    // VK_TERMINAL_PNG=<file> keeps a picture of the terminal in use.
    const char* path = std::getenv("VK_TERMINAL_PNG");
    // Skipped unless the variable names an output file.
    if (path == nullptr) QSKIP("set VK_TERMINAL_PNG to keep a picture");
    Bench bench;
    bench.widget.resize(389, 245);
    bench.port.SetOpen(true);
    bench.widget.setFocus();
    QVERIFY(bench.unit.pty().Write(
        "Zev3 test unit\r\n\x1b[1;32mEPROM checksum ... OK\x1b[0m\r\n\x1b[1;31mRAM 0x4000 ... FAILED\x1b[0m\r\n"
        "\x1b[7m reversed \x1b[0m \x1b[5mblinking\x1b[0m\r\nmarked text here\r\n> "));
    QTRY_VERIFY_WITH_TIMEOUT(bench.Shows("marked"), kHangGuardMs);
    // The drag covers row 4, "marked text here", from column 0 to column 11, so the picture shows
    // a marked range.
    QTest::mousePress(&bench.widget, Qt::LeftButton, Qt::NoModifier, QPoint(2, 4 * 12 + 5));
    QTest::mouseMove(&bench.widget, QPoint(11 * 6 + 2, 4 * 12 + 5));
    QTest::mouseRelease(&bench.widget, Qt::LeftButton, Qt::NoModifier, QPoint(11 * 6 + 2, 4 * 12 + 5));
    QVERIFY(bench.widget.grab().save(path));
  }

 private:
  std::unique_ptr<vk::SerialLayerScope> layer_;
  std::unique_ptr<vk::platform::QtMessagePump> pump_;
};

// QTEST_MAIN builds the QApplication that the widgets and the clipboard need, and runs each
// private slot as a test.
QTEST_MAIN(TerminalWidgetTest)
#include "terminal_widget_qtest.moc"
