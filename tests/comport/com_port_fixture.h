#pragma once
// Shared pieces of the port component tests: the serial layer started for
// the whole program (error texts, dispatcher registry), a scripted port
// chooser, and the application's exception handling replaced for a scope.
// Header-only.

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
#include "tests/support/wait_until.h"

namespace vk::test {

// Starts the serial layer once for the test program.
class SerialLayerEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { StartSerialLayer(DispatcherRegistrySteps()); }
  void TearDown() override { StopSerialLayer(); }
};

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

// Replaces the application's exception handling for the object's lifetime;
// the previous handling comes back when it goes, also when an assertion
// returned early.
class ScopedApplicationHandler {
 public:
  explicit ScopedApplicationHandler(TApplicationExceptionHandler handler)
      : previous_(SetApplicationExceptionHandler(std::move(handler))) {}
  ~ScopedApplicationHandler() { SetApplicationExceptionHandler(previous_); }
  ScopedApplicationHandler(const ScopedApplicationHandler&) = delete;
  ScopedApplicationHandler& operator=(const ScopedApplicationHandler&) = delete;

 private:
  TApplicationExceptionHandler previous_;
};

// Collects what reaches the application's exception handling while it lives.
class CaughtByApplication {
 public:
  std::vector<std::string> messages;

 private:
  // After `messages`: it is installed once they exist and removed before they go.
  ScopedApplicationHandler handler_{[this](const std::exception& e) { messages.push_back(e.what()); }};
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
