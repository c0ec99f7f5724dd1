#pragma once
// Where the program's failures reach the operator: the default exception box
// (caption: the application title, the error icon, the message with the
// full stop rule of errors/exception_display.h), shown on the window thread.
//
// While a TOperatorErrors lives it is the application's exception handler
// (comport/application_exceptions.h: an exception that left an event handler)
// and the dispatcher threads' error handler (an exception that ended an
// engine thread). On the window thread the box is shown at once, as the
// handler that caught the exception waits; from any other thread the display
// is queued and posted to the window thread, which shows it when its message
// queue is next drained.

#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <string>

#include "errors/exception_display.h"
#include "platform/types.h"

namespace vk::app {

// Runs one event handler of the window: an exception that leaves it goes to
// the application's exception handling, and the window goes on.
void RunHandler(const std::function<void()>& handler) noexcept;

class TOperatorErrors {
 public:
  using TShowBox = std::function<void(const ExceptionDisplay& shown)>;

  // Installs both handlers; make it on the window thread.
  explicit TOperatorErrors(TShowBox show);
  // Restores the default handlers; a display still queued is dropped. Only
  // once every port is closed: an engine thread may still be calling.
  ~TOperatorErrors();
  TOperatorErrors(const TOperatorErrors&) = delete;
  TOperatorErrors& operator=(const TOperatorErrors&) = delete;

  // Shows `shown` on the window thread (any thread may call).
  void Show(ExceptionDisplay shown);

 private:
  void ShowQueued();

  TShowBox show_;
  platform::DWORD windowThread_;
  platform::HWND window_ = 0;
  std::mutex queueLock_;
  std::deque<ExceptionDisplay> queue_;
};

}  // namespace vk::app
