#pragma once
// The application's exception handling: where an exception goes that leaves
// an event handler or an open started by the end of loading, so that the
// operator sees it and the program goes on. The Qt program installs a handler
// that shows the message box; until then the default writes the displayed
// message (errors/exception_display.h) to standard error.
//
// The handler runs on the thread that caught the exception: a port's events
// run on the thread that opened it, which need not be the main thread. A
// handler that shows a window must hand the message (a copy: the exception
// lives only for the call) to the window thread.

#include <exception>
#include <functional>

namespace vk {

using TApplicationExceptionHandler = std::function<void(const std::exception& error)>;

// Installs `handler` (an empty one restores the default); returns the
// previous handler (empty when it was the default).
TApplicationExceptionHandler SetApplicationExceptionHandler(TApplicationExceptionHandler handler);

// Hands the exception to the installed handler. Never raises: an exception
// from the handler itself is written to standard error and dropped.
void HandleApplicationException(const std::exception& error) noexcept;
// The same for a caught exception of any type (inside a catch block, or a
// stored std::exception_ptr); one that is no std::exception is reported as
// "Unknown exception".
void HandleApplicationException(std::exception_ptr error) noexcept;

}  // namespace vk
