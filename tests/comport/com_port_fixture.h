#pragma once
// Shared pieces of the port component tests: the serial layer started for
// the whole program (error texts, dispatcher registry), a pump with a hang
// guard, a scripted port chooser and a catcher for the application's
// exception handling. Header-only.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "comport/application_exceptions.h"
#include "comport/com_port.h"
#include "comport/port_chooser.h"
#include "dispatcher/dispatcher.h"
#include "errors/serial_layer.h"
#include "platform/window.h"

namespace vk::test {

// Starts the serial layer once for the test program.
class SerialLayerEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { StartSerialLayer(DispatcherRegistrySteps()); }
  void TearDown() override { StopSerialLayer(); }
};

// Pumps the calling thread's queue until pred() holds or `limit` passes (a
// hang guard, not a timing check). True when pred() held.
inline bool PumpUntil(const std::function<bool()>& pred,
                      std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    platform::ProcessPendingMessages();
    if (pred()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    platform::WaitForMessage(10);
  }
}

// Answers the component's question for a port as scripted, and counts.
class ScriptedChooser : public IPortChooser {
 public:
  // nothing: the operator refuses; a number: accepted with that port.
  explicit ScriptedChooser(std::optional<int> answer) : answer_(answer) {}
  // The chooser raises this instead of answering.
  void RaiseOnAsk(std::function<void()> raise) { raise_ = std::move(raise); }

  bool ChoosePort(int& port) override {
    ++asked;
    if (raise_) raise_();
    if (!answer_) return false;
    port = *answer_;
    return true;
  }
  int asked = 0;

 private:
  std::optional<int> answer_;
  std::function<void()> raise_;
};

// Installs a chooser for the object's lifetime.
class InstalledChooser {
 public:
  explicit InstalledChooser(IPortChooser* chooser) : previous_(InstallPortChooser(chooser)) {}
  ~InstalledChooser() { InstallPortChooser(previous_); }
  InstalledChooser(const InstalledChooser&) = delete;
  InstalledChooser& operator=(const InstalledChooser&) = delete;

 private:
  IPortChooser* previous_;
};

// Collects what reaches the application's exception handling while it lives.
class CaughtByApplication {
 public:
  CaughtByApplication()
      : previous_(SetApplicationExceptionHandler(
            [this](const std::exception& e) { messages.push_back(e.what()); })) {}
  ~CaughtByApplication() { SetApplicationExceptionHandler(previous_); }
  CaughtByApplication(const CaughtByApplication&) = delete;
  CaughtByApplication& operator=(const CaughtByApplication&) = delete;

  std::vector<std::string> messages;

 private:
  TApplicationExceptionHandler previous_;
};

// The message of the exception `action` raises, as type E; nothing when it
// raises nothing (another type fails the test through gtest).
template <typename E>
std::optional<std::string> MessageRaised(const std::function<void()>& action) {
  try {
    action();
  } catch (const E& e) {
    return std::string(e.what());
  }
  return std::nullopt;
}

}  // namespace vk::test
