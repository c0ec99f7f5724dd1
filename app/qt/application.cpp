/*
 * Wraps all Qt event delivery, so an exception leaving any handler is shown and the event counts
 * as handled.
 */
#include "app/qt/application.h"

#include <exception>

#include "comport/application_exceptions.h"

namespace vk::app::qt {

bool TApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (...) {
    HandleApplicationException(std::current_exception());
    return true;
  }
}

}  // namespace vk::app::qt
