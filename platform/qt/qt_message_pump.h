#pragma once
// Lets Qt's event loop drive the window thread's message queue.
//
// A QtMessagePump lives on the GUI thread. It installs the queue wake hook of
// that thread: whenever another thread sends or posts to one of our windows
// (or a timer changes), one queued Qt event is scheduled, and handling it runs
// ProcessPendingMessages. Every Qt loop processes that event: the main loop,
// a modal QDialog::exec() and a QMessageBox, so blocking sends from the
// engine's threads are answered wherever the GUI thread happens to wait in Qt.
// A single-shot QTimer brings due WM_TIMER messages. A WM_QUIT met on our
// queue is taken out of it and ends Qt's loops (QCoreApplication::exit with
// its exit code).

#include <QObject>
#include <QTimer>
#include <atomic>
#include <optional>

namespace vk::platform {

class QtMessagePump : public QObject {
  Q_OBJECT

 public:
  // Installs the wake hook of the calling thread's queue; create it on the GUI
  // thread, after the QCoreApplication.
  explicit QtMessagePump(QObject* parent = nullptr);
  // Removes the hook (on the same thread); no hook call runs once it returns.
  ~QtMessagePump() override;
  QtMessagePump(const QtMessagePump&) = delete;
  QtMessagePump& operator=(const QtMessagePump&) = delete;

  // Handles what is pending now and runs QCoreApplication::exec(); returns its
  // exit code, which is WM_QUIT's when a quit on our queue ended it.
  int exec();

  // Drains our queue now (what the scheduled event does).
  void drain();

 protected:
  void customEvent(QEvent* event) override;

 private:
  // Handles what is pending; the exit code of a WM_QUIT it met, which it takes
  // out of our queue.
  std::optional<int> handlePending();
  void scheduleDrain();
  void scheduleTimer();

  std::atomic<bool> drainScheduled_{false};
  // Publishes each drain event's construction to the GUI thread (see
  // scheduleDrain); every change is a read-modify-write, so the latest value
  // carries every earlier event's.
  std::atomic<unsigned> eventsPosted_{0};
  QTimer timer_;
};

}  // namespace vk::platform
