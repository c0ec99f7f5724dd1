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
  drain();
  return QCoreApplication::exec();
}

// Called from any thread: at most one drain event waits in Qt's queue.
void QtMessagePump::scheduleDrain() {
  if (!drainScheduled_.exchange(true))
    QCoreApplication::postEvent(this, new QEvent(DrainEventType()));
}

void QtMessagePump::customEvent(QEvent* event) {
  if (event->type() == DrainEventType())
    drain();
  else
    QObject::customEvent(event);
}

void QtMessagePump::drain() {
  // Cleared first: whatever arrives while we drain schedules another round,
  // also when a procedure opens a nested (modal) loop that drains in turn.
  drainScheduled_ = false;
  if (!ProcessPendingMessages()) {
    MSG quit;
    if (PeekMessage(&quit, true, WM_QUIT, WM_QUIT))
      QCoreApplication::exit(static_cast<int>(quit.wParam));
  }
  scheduleTimer();
}

void QtMessagePump::scheduleTimer() {
  if (auto next = TimeUntilNextTimer())
    timer_.start(static_cast<int>(std::min<DWORD>(*next, 0x7FFFFFFF)));
  else
    timer_.stop();
}

}  // namespace vk::platform
