/*
 * Keeps the one process-wide serial-layer state: the three string-table readers and whether the
 * registry step ran. StartSerialLayer opens the tables in order and runs the caller's registry
 * step after the error table. On any throw, TearDown undoes the steps already done, newest first,
 * and StopSerialLayer does the same at shut-down.
 */
#include "errors/serial_layer.h"

#include <memory>
#include <stdexcept>

#include "errors/string_resource.h"

namespace vk {
namespace {

struct SerialLayer {
  bool started = false;
  bool registry_created = false;
  SerialLayerSteps steps;
  std::unique_ptr<TAdStringResource> reader_messages;
  std::unique_ptr<TAdStringResource> errors;
  std::unique_ptr<TAdStringResource> protocol;
};

SerialLayer& Layer() {
  static SerialLayer layer;
  return layer;
}

// Undoes whatever of the start-up has been done, newest first.
void TearDown(SerialLayer& layer) noexcept {
  layer.protocol.reset();
  // Only a registry that was actually created is destroyed, so a start that failed before that
  // step skips it.
  if (layer.registry_created && layer.steps.destroyRegistry) layer.steps.destroyRegistry();
  layer.registry_created = false;
  layer.errors.reset();
  layer.reader_messages.reset();
  layer.steps = {};
  layer.started = false;
}

}  // namespace

void StartSerialLayer(SerialLayerSteps steps) {
  SerialLayer& layer = Layer();
  if (layer.started) throw std::logic_error("the serial layer is already started");
  // Set before any step; TearDown clears it, so a failed start can be retried.
  layer.started = true;
  layer.steps = std::move(steps);
  try {
    layer.reader_messages = std::make_unique<TAdStringResource>(kReaderMessagesTable);
    layer.errors = std::make_unique<TAdStringResource>(kErrorTable);
    if (layer.steps.createRegistry) {
      layer.steps.createRegistry();
      layer.registry_created = true;
    }
    layer.protocol = std::make_unique<TAdStringResource>(kProtocolTable);
  } catch (...) {
    TearDown(layer);
    throw;
  }
}

void StopSerialLayer() noexcept {
  SerialLayer& layer = Layer();
  if (layer.started) TearDown(layer);
}

bool SerialLayerStarted() { return Layer().started; }

TAdStringResource* ReaderMessageStrings() { return Layer().reader_messages.get(); }
TAdStringResource* ErrorStrings() { return Layer().errors.get(); }
TAdStringResource* ProtocolStrings() { return Layer().protocol.get(); }

}  // namespace vk
