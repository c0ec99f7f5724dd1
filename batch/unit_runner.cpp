/*
 * Runs one plan on one serial unit, driven by a message window's messages. Open configures and
 * opens the port with the plan's line settings, and Start then begins the PlanRun. Arriving bytes
 * are read, logged and fed to the run, while a posted judge message and one deadline timer call
 * Update. Advance then sends the run's output in chunks and re-arms the timer. When the run
 * finishes, Finish copies the results, closes the port and calls the finished callback, and done_
 * turns every later entry into a no-op.
 */
#include "batch/unit_runner.h"

#include <algorithm>

#include "errors/exception_display.h"
#include "platform/window.h"

namespace vk::batch {

namespace {

// Output goes to the ring in pieces it can always take when empty.
constexpr std::size_t kSendChunk = 1024;
// How soon to try again when the output ring was full.
constexpr platform::UINT kResendMs = 10;

}  // namespace

UnitRunner::UnitRunner(UnitSettings settings) : settings_(std::move(settings)) {
  // Set before Open so a unit that never opens still reports its port.
  result_.port = settings_.port;
  window_ = platform::CreateWindow([this](platform::HWND, platform::UINT msg, platform::WPARAM wParam,
                                          platform::LPARAM) { return OnMessage(msg, wParam); });
  if (!settings_.reportDir.empty()) {
    result_.transcriptPath = ReportPath(".transcript.txt");
    transcript_ = std::make_unique<Transcript>(result_.transcriptPath, settings_.epoch);
    // The path is cleared so the results name no file; later notes are no-ops because the
    // transcript checks its file.
    if (!transcript_->IsOpen()) result_.transcriptPath.clear();
  }
  PlanRunEvents events;
  const std::size_t stepCount = settings_.plan->steps.size();
  // Both handlers run inside PlanRun calls and stamp notes with Now() rather than the run's time
  // argument.
  events.stepStarted = [this, stepCount](const Step& step, std::size_t index) {
    if (transcript_) {
      transcript_->Note("step " + std::to_string(index) + "/" + std::to_string(stepCount) + " " + step.name, Now());
    }
  };
  events.stepEnded = [this, stepCount](const StepResult& step) {
    if (transcript_) {
      std::string note = "step " + std::to_string(step.index) + "/" + std::to_string(stepCount) + " " + step.name +
                         ": " + std::string(VerdictName(step.verdict));
      if (!step.reason.empty()) note += ": " + step.reason;
      transcript_->Note(note, Now());
      transcript_->Flush();
    }
    if (settings_.progress != nullptr) settings_.progress->StepEnded(settings_.port, step, stepCount);
  };
  run_ = std::make_unique<PlanRun>(*settings_.plan, settings_.timeoutScale, std::move(events));
}

UnitRunner::~UnitRunner() {
  platform::KillTimer(window_, kDeadlineTimer);
  if (port_.Open()) {
    try {
      port_.SetOpen(false);
    } catch (const std::exception&) {
      // Closing on the way out: nobody is left to tell.
    }
  }
  Unbind();
  port_.DeregisterNotifyWindow(window_);
  platform::DestroyWindow(window_);
}

std::string UnitRunner::ReportPath(const std::string& suffix) const {
  return settings_.reportDir + "/COM" + std::to_string(settings_.port) + suffix;
}

bool UnitRunner::Open() {
  const LineSettings& line = settings_.plan->line;
  const TimePoint now = Now();
  // Measured from the batch epoch, the same origin for every unit.
  result_.startSeconds = std::chrono::duration<double>(now - settings_.epoch).count();
  port_.SetAutoOpen(false);
  port_.SetPromptForPort(false);
  port_.SetComNumber(static_cast<std::uint16_t>(settings_.port));
  port_.SetBaud(line.baud);
  port_.SetDataBits(line.dataBits);
  port_.SetParity(line.parity);
  port_.SetStopBits(line.stopBits);
  try {
    port_.SetOpen(true);
  } catch (const std::exception& e) {
    result_.openError = ExceptionClassName(e) + ": " + e.what();
    if (transcript_) transcript_->Note("cannot open the port: " + result_.openError, now);
    // Stop before Start records every step as skipped with this reason. Finish reports the unit,
    // and false tells the caller not to Start it.
    run_->Stop("the port could not be opened", now);
    Finish();
    return false;
  }
  dispatcher_ = port_.CurrentDispatcher();
  port_.RegisterNotifyWindow(window_);
  dispatcher_->RegisterWindowHandler(window_);
  dispatcher_->UpdateHandlerFlags(fuEnablePort);
  dispatcher_->SetAvailThreshold(1);
  // What the device held from before the open (a unit that kept talking to
  // the last program on the port) is no reply to this plan.
  dispatcher_->FlushInBuffer();
  if (transcript_) transcript_->Note(result_.PortName() + " opened at " + LineText(line), now);
  if (!settings_.reportDir.empty()) {
    const std::string capture = ReportPath(".cap");
    // A capture that fails is only noted; the unit still runs.
    if (const int code = run_->Screen().StartCapture(capture); code == 0) {
      result_.capturePath = capture;
    } else if (transcript_) {
      transcript_->Note("cannot capture to " + capture + " (error " + std::to_string(code) + ")", now);
    }
  }
  return true;
}

void UnitRunner::Start() {
  // After a failed Open the unit is already done, so nothing starts.
  if (done_) return;
  run_->Start(Now());
  Advance();
}

void UnitRunner::Interrupt(const std::string& reason) {
  if (done_) return;
  run_->Stop(reason, Now());
  Advance();
}

platform::LRESULT UnitRunner::OnMessage(platform::UINT msg, platform::WPARAM wParam) {
  switch (msg) {
    case msgTriggerAvail:
      OnBytesAvailable();
      return 0;
    case msgDeviceGone:
      if (!done_) {
        if (transcript_) transcript_->Note("the device went away", Now());
        run_->DeviceLost(Now());
        Advance();
      }
      return 0;
    case msgPortClosing:
      Unbind();
      return 0;
    case kMsgJudge:
      // Cleared before judging so bytes arriving during Judge can post a fresh message.
      judgePosted_ = false;
      Judge();
      return 0;
    case platform::WM_TIMER:
      if (wParam == kDeadlineTimer) {
        // The timer is stopped on firing; Advance arms it again when the run still needs one.
        platform::KillTimer(window_, kDeadlineTimer);
        Judge();
      }
      return 0;
    default:
      return platform::DefWindowProc(window_, msg, wParam, 0);
  }
}

// Takes every unread byte: in a notification that is what it announces.
void UnitRunner::OnBytesAvailable() {
  if (dispatcher_ == nullptr) return;
  const std::uint32_t count = dispatcher_->InputUsed();
  if (count == 0) return;
  received_.resize(count);
  // On a failed read nothing is counted, logged or fed to the run.
  if (dispatcher_->GetBlock(reinterpret_cast<std::uint8_t*>(received_.data()), count) != 0) return;
  const TimePoint now = Now();
  result_.bytesReceived += count;
  if (transcript_) {
    transcript_->Received(received_, now);
    transcript_->Flush();  // a transcript can be followed while the plan runs
  }
  run_->Receive(received_, now);
  // Posting rather than judging at once folds a burst of notifications into one Update. If the
  // post fails, judgePosted_ stays false and the next arrival tries again.
  if (!judgePosted_ && !done_) judgePosted_ = platform::PostMessage(window_, kMsgJudge, 0, 0);
}

void UnitRunner::Judge() {
  if (done_) return;
  run_->Update(Now());
  Advance();
}

void UnitRunner::SendPending() {
  while (!pending_.empty() && dispatcher_ != nullptr) {
    const std::size_t chunk = std::min(pending_.size(), kSendChunk);
    if (dispatcher_->PutBlock(pending_.data(), static_cast<std::uint32_t>(chunk)) != 0) {
      if (dispatcher_->IsDeviceGone()) {
        // Bytes for a lost device are dropped and the current step fails. Advance then finds the
        // run finished.
        pending_.clear();
        run_->DeviceLost(Now());
      }
      return;  // the ring is full: the writer is draining it
    }
    if (transcript_) {
      // Only bytes the ring accepted are logged and counted.
      transcript_->Sent(std::string_view(pending_).substr(0, chunk), Now());
      transcript_->Flush();
    }
    result_.bytesSent += chunk;
    pending_.erase(0, chunk);
  }
}

void UnitRunner::Advance() {
  if (done_) return;
  // Appended behind any unsent bytes so output keeps its order.
  pending_ += run_->TakeOutput();
  SendPending();
  if (run_->Finished()) {
    Finish();
    return;
  }
  platform::KillTimer(window_, kDeadlineTimer);
  // With no deadline the timer still wakes every 60 s.
  platform::UINT waitMs = 60'000;
  if (const auto deadline = run_->NextDeadline()) {
    // Rounded up so the timer never fires before the deadline: 2.3 ms left gives 3 ms, and an
    // overdue deadline clamps to 0.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Now()).count();
    waitMs = static_cast<platform::UINT>(std::clamp<long long>(left, 0, waitMs));
  }
  // Unsent output is retried within 10 ms, since the timer leads back through Judge to Advance.
  if (!pending_.empty()) waitMs = std::min(waitMs, kResendMs);
  platform::SetTimer(window_, kDeadlineTimer, waitMs);
}

void UnitRunner::Finish() {
  // Set first so messages arriving while the port closes are ignored.
  done_ = true;
  platform::KillTimer(window_, kDeadlineTimer);
  const TimePoint now = Now();
  result_.steps = run_->Results();
  // The unit's own duration: batch time now minus the unit's start.
  result_.seconds = std::chrono::duration<double>(now - settings_.epoch).count() - result_.startSeconds;
  run_->Screen().StopCapture();
  if (port_.Open()) {
    try {
      port_.SetOpen(false);
    } catch (const std::exception& e) {
      if (transcript_) transcript_->Note(std::string("closing the port: ") + e.what(), now);
    }
  }
  if (transcript_) {
    transcript_->Note(result_.Passed() ? "unit passed" : "unit failed", now);
    transcript_->Flush();
  }
  if (settings_.progress != nullptr) settings_.progress->UnitEnded(result_);
  if (settings_.finished) settings_.finished();
}

void UnitRunner::Unbind() {
  if (dispatcher_ != nullptr) dispatcher_->DeregisterWindowHandler(window_);
  // OnBytesAvailable and SendPending check for null, so reads and sends stop once the port is
  // closing.
  dispatcher_ = nullptr;
}

}  // namespace vk::batch
