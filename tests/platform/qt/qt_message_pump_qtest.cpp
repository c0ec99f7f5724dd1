// Qt's loops keep answering our message queue: the main loop, a modal dialog
// and a message box; timers and a posted quit work through Qt as well.

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QTimer>
#include <QtTest>
#include <atomic>
#include <thread>

#include "platform/qt/qt_message_pump.h"
#include "platform/window.h"
#include "tests/support/wait_until.h"

using namespace vk::platform;

namespace {

constexpr UINT kAsk = WM_USER + 1;
constexpr UINT kFinish = WM_USER + 2;
constexpr DWORD kHangGuardMs = static_cast<DWORD>(vk::test::kHangGuard.count());

// A window of the GUI thread: answers kAsk with wParam + 1 and notes on which
// thread and whether inside the given dialog's loop; kFinish runs `finish`.
struct GuiWindow {
  std::atomic<DWORD> answeredOn{0};
  std::atomic<bool> answeredInDialog{false};
  std::atomic<bool> answeredInQtLoop{false};
  QDialog* dialog = nullptr;
  std::function<void()> finish;
  HWND hwnd = CreateWindow([this](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
    if (m == kAsk) {
      answeredOn = GetCurrentThreadId();
      answeredInQtLoop = QThread::currentThread()->loopLevel() > 0;
      answeredInDialog = dialog && dialog->isVisible() && QApplication::activeModalWidget() == dialog;
      return static_cast<LRESULT>(w) + 1;
    }
    if (m == kFinish && finish) finish();
    return DefWindowProc(h, m, w, l);
  });
  ~GuiWindow() { DestroyWindow(hwnd); }
};

// The worker's side: one blocking send with a time-out, then a posted finish.
struct Worker {
  std::atomic<bool> sent{false};
  LRESULT answer = 0;
  std::jthread thread;
  explicit Worker(HWND target)
      : thread([this, target] {
          sent = SendMessageTimeout(target, kAsk, 41, 0, kHangGuardMs, &answer);
          PostMessage(target, kFinish, 0, 0);
        }) {}
};

}  // namespace

class QtMessagePumpTest : public QObject {
  Q_OBJECT

 private:
  void checkAnsweredDuringModalLoop(QDialog& dialog) {
    QtMessagePump pump;
    GuiWindow window;
    window.dialog = &dialog;
    window.finish = [&] { dialog.done(5); };
    QTimer::singleShot(kHangGuardMs, &dialog, [&] { dialog.done(-1); });
    std::unique_ptr<Worker> worker;
    QTimer::singleShot(0, &dialog, [&] { worker = std::make_unique<Worker>(window.hwnd); });
    const int result = dialog.exec();
    worker.reset();  // joins
    QCOMPARE(result, 5);
    QVERIFY(window.answeredInDialog.load());
    QVERIFY(window.answeredInQtLoop.load());
    QCOMPARE(window.answeredOn.load(), GetCurrentThreadId());
  }

 private slots:
  void mainLoopAnswersAWorkersBlockingSend() {
    QtMessagePump pump;
    GuiWindow window;
    window.finish = [] { PostQuitMessage(7); };
    QObject scope;  // the timers end with the test
    QTimer::singleShot(kHangGuardMs, &scope, [] { QCoreApplication::exit(-1); });
    std::unique_ptr<Worker> worker;
    QTimer::singleShot(0, &scope, [&] { worker = std::make_unique<Worker>(window.hwnd); });
    const int code = pump.exec();
    QVERIFY(worker);
    worker->thread.join();
    QCOMPARE(code, 7);  // our quit ended Qt's loop with its exit code
    QVERIFY(worker->sent.load());
    QCOMPARE(worker->answer, LRESULT{42});
    QVERIFY(window.answeredInQtLoop.load());
    QCOMPARE(window.answeredOn.load(), GetCurrentThreadId());
    MSG quit;
    QVERIFY(!PeekMessage(&quit, false, WM_QUIT, WM_QUIT));  // taken out of our queue
  }

  void quitPendingBeforeTheLoopEndsItAtOnce() {
    QtMessagePump pump;
    PostQuitMessage(3);
    QObject scope;  // the guard ends with the test
    QTimer::singleShot(kHangGuardMs, &scope, [] { QCoreApplication::exit(-1); });
    QCOMPARE(pump.exec(), 3);
    MSG quit;
    QVERIFY(!PeekMessage(&quit, false, WM_QUIT, WM_QUIT));
  }

  void messagesPostedBeforeAQuitAreHandledBeforeTheLoopEnds() {
    QtMessagePump pump;
    bool secondHandled = false;
    const HWND hwnd = CreateWindow([&](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
      if (m == kAsk) {
        PostMessage(h, kFinish, 0, 0);
        PostQuitMessage(4);
      }
      if (m == kFinish) secondHandled = true;
      return DefWindowProc(h, m, w, l);
    });
    QObject scope;  // the timers end with the test
    QTimer::singleShot(kHangGuardMs, &scope, [] { QCoreApplication::exit(-1); });
    QTimer::singleShot(0, &scope, [hwnd] { PostMessage(hwnd, kAsk, 0, 0); });
    const int code = pump.exec();
    DestroyWindow(hwnd);
    QCOMPARE(code, 4);
    QVERIFY(secondHandled);
  }

  void modalDialogAnswersAWorkersBlockingSend() {
    QDialog dialog;
    checkAnsweredDuringModalLoop(dialog);
  }

  void messageBoxAnswersAWorkersBlockingSend() {
    QMessageBox box(QMessageBox::Information, "Vomblik7", "Čekám na port");
    checkAnsweredDuringModalLoop(box);
  }

  void timersFireInsideQtsLoop() {
    QtMessagePump pump;
    int ticks = 0;
    const HWND hwnd = CreateWindow([&](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
      if (m == WM_TIMER && w == 3 && ++ticks == 2) {
        KillTimer(h, 3);
        PostQuitMessage(0);
      }
      return DefWindowProc(h, m, w, l);
    });
    QObject scope;  // the guard ends with the test
    QTimer::singleShot(kHangGuardMs, &scope, [] { QCoreApplication::exit(-1); });
    QCOMPARE(SetTimer(hwnd, 3, 20), UINT_PTR{3});
    const int code = pump.exec();
    DestroyWindow(hwnd);
    QCOMPARE(code, 0);
    QCOMPARE(ticks, 2);
  }
};

QTEST_MAIN(QtMessagePumpTest)
#include "qt_message_pump_qtest.moc"
