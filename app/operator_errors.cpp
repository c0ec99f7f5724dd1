/*
 * Brings error boxes to the operator from any thread. The constructor records the window thread,
 * makes a message window and installs itself as both the application handler and the
 * dispatcher-thread handler. Show calls the box at once on the window thread. From any other
 * thread it appends to a locked queue and posts kShowQueuedMessage, and the window procedure
 * drains that queue through ShowQueued.
 */
#include "app/operator_errors.h"

#include <utility>

#include "comport/application_exceptions.h"
#include "dispatcher/dispatcher.h"
#include "platform/window.h"

namespace vk::app {

namespace {

constexpr platform::UINT kShowQueuedMessage = platform::WM_USER + 1;

}  // namespace

void RunHandler(const std::function<void()>& handler) noexcept {
  try {
    handler();
  } catch (...) {
    HandleApplicationException(std::current_exception());
  }
}

TOperatorErrors::TOperatorErrors(TShowBox show)
    : show_(std::move(show)), windowThread_(platform::GetCurrentThreadId()) {
  window_ = platform::CreateWindow(
      [this](platform::HWND window, platform::UINT msg, platform::WPARAM wParam, platform::LPARAM lParam) {
        if (msg != kShowQueuedMessage) return platform::DefWindowProc(window, msg, wParam, lParam);
        ShowQueued();
        return platform::LRESULT{0};
      });
  SetApplicationExceptionHandler([this](const std::exception& error) { Show(DefaultExceptionDisplay(error)); });
  SetDispatcherThreadErrorHandler([this](const std::string& message) {
    Show(ExceptionDisplay{kApplicationTitle, DisplayedMessage(message)});
  });
}

TOperatorErrors::~TOperatorErrors() {
  // The handlers are cleared before the window is destroyed, so no handler posts to a window that
  // is gone.
  SetDispatcherThreadErrorHandler({});
  SetApplicationExceptionHandler({});
  platform::DestroyWindow(window_);
}

void TOperatorErrors::Show(ExceptionDisplay shown) {
  if (platform::GetCurrentThreadId() == windowThread_) {
    show_(shown);
    return;
  }
  {
    std::lock_guard hold(queueLock_);
    queue_.push_back(std::move(shown));
  }
  platform::PostMessage(window_, kShowQueuedMessage, 0, 0);
}

void TOperatorErrors::ShowQueued() {
  // Takes one display at a time and releases the lock before showing it, so a thread calling Show
  // during a modal box is not blocked; displays queued meanwhile are shown in the same loop.
  for (;;) {
    ExceptionDisplay next;
    {
      std::lock_guard hold(queueLock_);
      if (queue_.empty()) return;
      next = std::move(queue_.front());
      queue_.pop_front();
    }
    show_(next);
  }
}

}  // namespace vk::app
