#include "platform/qt/qt_message_pump.h"

#include <QCoreApplication>
#include <QEvent>
#include <algorithm>

#include "platform/window.h"

namespace vk::platform {
namespace {

QEvent::Type DrainEventType() {
  static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
  return type;
}

}  // namespace

QtMessagePump::QtMessagePump(QObject* parent) : QObject(parent) {
  timer_.setSingleShot(true);
  connect(&timer_, &QTimer::timeout, this, &QtMessagePump::drain);
  SetQueueWakeHook([this] { scheduleDrain(); });
  scheduleDrain();  // whatever was queued before we listened
}

QtMessagePump::~QtMessagePump() { SetQueueWakeHook({}); }

int QtMessagePump::exec() {
  // A quit already pending ends the loop before it starts (QCoreApplication::exit
  // does nothing while no loop runs).
  if (auto exitCode = handlePending()) return *exitCode;
  return QCoreApplication::exec();
}

// Called from any thread: at most one drain event waits in Qt's queue.
void QtMessagePump::scheduleDrain() {
  if (drainScheduled_.exchange(true)) return;
  auto* event = new QEvent(DrainEventType());
  // Qt's queue hands the event over under its own lock, built on futexes that
  // ThreadSanitizer cannot see; this release (paired with the acquire in
  // customEvent) makes the hand-off visible to it. It costs one atomic add.
  eventsPosted_.fetch_add(1, std::memory_order_release);
  QCoreApplication::postEvent(this, event);
}

void QtMessagePump::customEvent(QEvent* event) {
  eventsPosted_.load(std::memory_order_acquire);
  if (event->type() == DrainEventType())
    drain();
  else
    QObject::customEvent(event);
}

void QtMessagePump::drain() {
  if (auto exitCode = handlePending()) QCoreApplication::exit(*exitCode);
}

std::optional<int> QtMessagePump::handlePending() {
  // Cleared first: whatever arrives while we drain schedules another round,
  // also when a procedure opens a nested (modal) loop that drains in turn.
  drainScheduled_ = false;
  std::optional<int> exitCode;
  if (!ProcessPendingMessages()) {
    MSG quit;
    if (PeekMessage(&quit, true, WM_QUIT, WM_QUIT)) exitCode = static_cast<int>(quit.wParam);
  }
  scheduleTimer();
  return exitCode;
}

void QtMessagePump::scheduleTimer() {
  if (auto next = TimeUntilNextTimer())
    timer_.start(static_cast<int>(std::min<DWORD>(*next, 0x7FFFFFFF)));
  else
    timer_.stop();
}

}  // namespace vk::platform
