/*
 * Keeps one process-wide exception handler under a mutex and routes each reported exception to it,
 * or to standard error while none is installed. The exception_ptr overload first rethrows the
 * pointer to recover a std::exception.
 */
#include "comport/application_exceptions.h"

#include <cstdio>
#include <mutex>
#include <utility>

#include "errors/exception_base.h"
#include "errors/exception_display.h"

namespace vk {

namespace {

std::mutex handlerLock;
TApplicationExceptionHandler installedHandler;  // empty: the default

void WriteToStandardError(const std::exception& error) {
  const ExceptionDisplay shown = DefaultExceptionDisplay(error);
  std::fprintf(stderr, "%s: %s\n", shown.caption.c_str(), shown.text.c_str());
}

}  // namespace

TApplicationExceptionHandler SetApplicationExceptionHandler(TApplicationExceptionHandler handler) {
  std::lock_guard hold(handlerLock);
  // The swap leaves the previous handler in the parameter, so the caller gets it back, empty if it
  // was the default.
  std::swap(installedHandler, handler);
  return handler;
}

void HandleApplicationException(const std::exception& error) noexcept {
  TApplicationExceptionHandler handler;
  {
    // Called outside the lock: a handler may show a modal box that runs
    // further handlers.
    std::lock_guard hold(handlerLock);
    // A copy is taken, so the handler can be replaced while it runs.
    handler = installedHandler;
  }
  try {
    if (handler) {
      handler(error);
    } else {
      WriteToStandardError(error);
    }
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "The exception handler failed: %s\n", failure.what());
  } catch (...) {
    std::fprintf(stderr, "The exception handler failed\n");
  }
}

void HandleApplicationException(std::exception_ptr error) noexcept {
  if (!error) return;
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    HandleApplicationException(e);
  } catch (...) {
    // Any exception that is not a std::exception is reported under this fixed text.
    HandleApplicationException(Exception("Unknown exception"));
  }
}

}  // namespace vk
