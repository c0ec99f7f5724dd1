#pragma once
// The buffer's replies (cursor position report, identification) go to the
// bound port: this sink hands them to the dispatcher's output ring with
// PutBlock. Unbound, it drops them.

#include <cstddef>

#include "dispatcher/dispatcher.h"
#include "terminal/buffer_window.h"

namespace vk {

class TDispatcherReplySink final : public TReplySink {
 public:
  void Bind(TApdBaseDispatcher* dispatcher) { dispatcher_ = dispatcher; }
  TApdBaseDispatcher* Bound() const { return dispatcher_; }

  int PutBlock(const char* block, std::size_t length) override {
    if (dispatcher_ == nullptr) return 0;
    return dispatcher_->PutBlock(block, static_cast<std::uint32_t>(length));
  }

 private:
  TApdBaseDispatcher* dispatcher_ = nullptr;
};

}  // namespace vk
