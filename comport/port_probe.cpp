#include "comport/port_probe.h"

#include "dispatcher/serial_device.h"
#include "dispatcher/win32_dispatcher.h"
#include "platform/syserror.h"

namespace vk {

std::string FormatComName(int n) { return "\\\\.\\COM" + std::to_string(n); }

bool ProbePort(int n) {
  // A dispatcher without an owner, destroyed on every path out.
  TApdWin32Dispatcher dispatcher(nullptr);
  if (n == 0) return false;
  if (dispatcher.OpenDevice(FormatComName(n).c_str(), 64, 64) >= 0) {
    dispatcher.CloseDevice();
    return true;
  }
  std::uint32_t err = platform::GetLastError();
  return err == platform::ERROR_ACCESS_DENIED || err == kErrorDevicePermission;
}

}  // namespace vk
