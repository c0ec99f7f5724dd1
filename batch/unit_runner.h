#pragma once
// One unit of a batch: its port component, the notification window that
// receives its bytes, the plan run that judges them, its transcript and
// capture.
//
// Principles of operation
// - Everything runs on the thread that made the runner (the batch's window
//   thread), which pumps the messages of every unit: the dispatcher's threads
//   hand received bytes over by notification, the runner's timers carry the
//   time-outs, and a message the runner posts itself judges what arrived.
// - A notification only takes the bytes into the screen and the transcript;
//   matching runs from the posted message, once for all the bytes that came
//   meanwhile, and never inside a notification. So the port is closed from a
//   posted message or a timer too, never while the dispatcher waits for this
//   window.
// - A device that goes away (msgDeviceGone) fails the running step with
//   "device lost"; the port is closed, which completes normally on a vanished
//   device, and the unit is done. Nothing waits on the device.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "batch/plan.h"
#include "batch/plan_run.h"
#include "batch/progress.h"
#include "batch/results.h"
#include "batch/transcript.h"
#include "comport/com_port.h"
#include "platform/types.h"
#include "platform/window.h"

namespace vk::batch {

struct UnitSettings {
  int port = 0;
  const Plan* plan = nullptr;  // outlives the runner
  double timeoutScale = 1.0;
  std::string reportDir;       // empty: no transcript and no capture
  TimePoint epoch{};           // time zero of the batch
  Progress* progress = nullptr;
  std::function<void()> finished;  // told once, when the unit is done
};

class UnitRunner {
 public:
  explicit UnitRunner(UnitSettings settings);
  ~UnitRunner();
  UnitRunner(const UnitRunner&) = delete;
  UnitRunner& operator=(const UnitRunner&) = delete;

  // Opens the port at the plan's line settings. False when the component
  // refused; the unit is then done, with the component's message.
  bool Open();
  // Starts the plan on an opened port.
  void Start();
  // Ends a unit that is still running: its step fails with `reason`.
  void Interrupt(const std::string& reason);

  bool Done() const { return done_; }
  const UnitResult& Result() const { return result_; }

 private:
  static constexpr platform::UINT kMsgJudge = platform::WM_USER + 0x51;
  static constexpr platform::UINT_PTR kDeadlineTimer = 1;

  platform::LRESULT OnMessage(platform::UINT msg, platform::WPARAM wParam);
  void OnBytesAvailable();
  void Judge();
  void SendPending();
  // After the plan run moved: send, arm the timer, or finish.
  void Advance();
  void Finish();
  void Unbind();
  TimePoint Now() const { return SteadyClock::now(); }
  std::string ReportPath(const std::string& suffix) const;

  UnitSettings settings_;
  TApdComPort port_;
  TApdBaseDispatcher* dispatcher_ = nullptr;
  platform::HWND window_ = 0;
  std::unique_ptr<PlanRun> run_;
  std::unique_ptr<Transcript> transcript_;
  UnitResult result_;
  std::string pending_;  // output the ring could not take yet
  std::string received_;
  bool judgePosted_ = false;
  bool done_ = false;
};

}  // namespace vk::batch
