// The capture file of the screen buffer: the bytes that reach WriteCell are
// collected in a block of kCaptureBlockSize bytes and written when it is full
// and when the capture closes.

#include "errors/error_codes.h"
#include "terminal/buffer.h"
#include "terminal/capture_file.h"

namespace vk {

int TBuffer::SwitchCapture(bool on, bool append, std::string_view name) {
  if (on && !Capturing) {
    std::string fileName(name.empty() ? std::string_view(kDefaultCaptureName) : name);
    int fd = -1;
    if (append) {
      fd = capture::OpenAtEnd(fileName);
      if (fd == errFileNotFound) fd = capture::Create(fileName);
    } else {
      fd = capture::Create(fileName);
    }
    if (fd < 0) return fd;
    CaptureBlock = std::make_unique<std::uint8_t[]>(kCaptureBlockSize);
    CaptureName = std::move(fileName);
    CaptureFile = fd;
    CaptureCount = 0;
    Capturing = true;
    return 0;
  }
  if (!Capturing) return 0;
  // Also reached when a capture is requested while one is open: it closes.
  const int flushed = FlushCapture();
  if (!Capturing) return flushed;  // the flush failed, reported it and closed the file
  const int closed = capture::Close(CaptureFile);
  CaptureFile = -1;
  CaptureBlock.reset();
  Capturing = false;
  return closed;
}

void TBuffer::CaptureChar(char ch) {
  if (!Capturing) return;
  CaptureBlock[CaptureCount++] = static_cast<std::uint8_t>(ch);
  if (CaptureCount == kCaptureBlockSize) FlushCapture();
}

int TBuffer::FlushCapture() {
  int result = 0;
  if (Capturing && CaptureCount > 0) {
    result = capture::Write(CaptureFile, CaptureBlock.get(), CaptureCount);
    if (result != 0) AbortCapture(result);
  }
  CaptureCount = 0;
  return result;
}

void TBuffer::AbortCapture(int error) {
  CaptureBlock.reset();
  capture::Close(CaptureFile);
  CaptureFile = -1;
  Capturing = false;
  if (Window) {
    Window->SendReport(TBufferWindow::twError, static_cast<std::uint16_t>(error), 0);
  }
}

}  // namespace vk
