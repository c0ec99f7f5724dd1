#pragma once
// Process-wide start-up and shut-down of the serial layer, before any window
// exists and after the last one is gone:
//
//   1. the string-table reader's own table "ADSRMGR_STRINGS";
//   2. the error table "VODE_ERROR_STRINGS_ENGLISH", and right after it the
//      dispatcher registry with its lock (a step the dispatcher supplies);
//   3. the protocol table "VODE_PROTOCOL_STRINGS_ENGLISH" (opened, never read).
//
// Shut-down undoes them in reverse order. ErrorText and the exceptions built
// from codes take their texts from the error table, so a program (or a test
// that checks messages) starts the layer first, e.g. with SerialLayerScope.

#include <functional>

namespace vk {

class TAdStringResource;

inline constexpr const char* kReaderMessagesTable = "ADSRMGR_STRINGS";
inline constexpr const char* kErrorTable = "VODE_ERROR_STRINGS_ENGLISH";
inline constexpr const char* kProtocolTable = "VODE_PROTOCOL_STRINGS_ENGLISH";

// Steps other parts of the serial layer run in their place in the order.
struct SerialLayerSteps {
  std::function<void()> createRegistry;   // right after the error table opens
  std::function<void()> destroyRegistry;  // right before it closes; must not throw
};

// Runs the start-up steps. When one raises (a missing or damaged table raises
// ETpsStringResourceError), the steps done so far are undone in reverse order
// and the exception goes on: start-up stops with the reader's message.
// Raises std::logic_error when the layer is already started.
void StartSerialLayer(SerialLayerSteps steps = {});

// Undoes StartSerialLayer in reverse order; does nothing when not started.
void StopSerialLayer() noexcept;

bool SerialLayerStarted();

// Starts the layer for the lifetime of the object (main(), tests).
class SerialLayerScope {
 public:
  explicit SerialLayerScope(SerialLayerSteps steps = {}) { StartSerialLayer(std::move(steps)); }
  ~SerialLayerScope() { StopSerialLayer(); }
  SerialLayerScope(const SerialLayerScope&) = delete;
  SerialLayerScope& operator=(const SerialLayerScope&) = delete;
};

// The three readers of the run; null while the layer is not started.
TAdStringResource* ReaderMessageStrings();
TAdStringResource* ErrorStrings();
TAdStringResource* ProtocolStrings();

}  // namespace vk
