#include "sim/simulator.h"

#include <cerrno>
#include <poll.h>
#include <span>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace vk::sim {

namespace {

// While nobody has the port open, how often to look whether someone opened it.
constexpr auto kPeerCheckInterval = std::chrono::milliseconds(50);
// Steps the unit may run in one turn of the loop before input is looked at again.
constexpr int kStepsPerTurn = 64;

std::span<const std::uint8_t> AsBytes(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

Clock::duration Seconds(double value) {
  return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(value));
}

}  // namespace

Simulator::Simulator(Adapter& adapter, Unit& unit, bool paced, Transcript* transcript,
                     std::optional<ReplugFault> replug)
    : adapter_(adapter), unit_(unit), paced_(paced), transcript_(transcript), replug_(std::move(replug)) {}

void Simulator::Run(const volatile std::sig_atomic_t& stop, const sigset_t& waitMask) {
  while (!stop) {
    Clock::time_point now = Clock::now();
    Replug(now);
    WatchPeer(now);
    if (peerOpen_) ReadInput(now);
    RunUnit(now);
    WriteDue(Clock::now());

    now = Clock::now();
    const auto wakeup = NextWakeup(now);
    timespec timeout{};
    if (wakeup) {
      const auto wait = std::chrono::duration_cast<std::chrono::nanoseconds>(*wakeup - now).count();
      timeout.tv_sec = wait > 0 ? wait / 1000000000 : 0;
      timeout.tv_nsec = wait > 0 ? wait % 1000000000 : 0;
    }
    // A hung-up master reports POLLHUP on every poll: leave it out until someone opens the port.
    pollfd watch{peerOpen_ ? adapter_.port()->masterFd() : -1,
                 static_cast<short>(POLLIN | (pending_.empty() ? 0 : POLLOUT)), 0};
    if (ppoll(&watch, 1, wakeup ? &timeout : nullptr, &waitMask) < 0 && errno != EINTR) {
      throw std::system_error(errno, std::generic_category(), "ppoll");
    }
  }
}

void Simulator::Replug(Clock::time_point now) {
  if (!replug_) return;
  if (unplugAt_ && !plugAt_ && now >= *unplugAt_) {
    adapter_.Unplug();
    if (transcript_) transcript_->Note("adapter pulled out", now);
    WatchPeer(now);  // the tester's end is gone with it
    plugAt_ = now + replug_->unpluggedFor;
  }
  if (plugAt_ && now >= *plugAt_) {
    const ReplugFault fault = std::move(*replug_);
    replug_.reset();  // once
    adapter_.Plug();  // a failure ends the simulator like one at the start
    if (transcript_) transcript_->Note("adapter plugged in again", now);
    if (fault.pluggedAgain) fault.pluggedAgain(adapter_);
  }
}

TesterLine Simulator::ReadTesterLine() const {
  if (const PseudoTerminal* port = adapter_.port()) return port->ReadTesterLine();
  return TesterLine{kUnitFormat, kUnitFormat, {}};
}

void Simulator::WatchPeer(Clock::time_point now) {
  const bool open = adapter_.plugged() && adapter_.port()->IsPeerOpen();
  if (open == peerOpen_) return;
  peerOpen_ = open;
  if (transcript_) transcript_->Note(open ? "port opened" : "port closed", now);
  // The replug fault's clock starts when the tester first holds the port.
  if (open && replug_ && !unplugAt_) unplugAt_ = now + replug_->after;
  if (open) {
    notedLine_.reset();
    NoteLine(ReadTesterLine(), now);
  } else {
    // Nobody listens: what was still on its way is lost.
    deliveries_.clear();
    pending_.clear();
  }
}

void Simulator::NoteLine(const TesterLine& line, Clock::time_point now) {
  if (notedLine_ == line || !adapter_.plugged()) return;
  notedLine_ = line;
  if (!transcript_) return;
  std::string text = "line " + Describe(line.sends);
  if (line.receives != line.sends) text += ", receiving " + Describe(line.receives);
  text += line.MatchesUnit() ? " (matches the unit)" : " (the unit uses " + Describe(kUnitFormat) + ")";
  transcript_->Note(text, now);
}

void Simulator::ReadInput(Clock::time_point now) {
  std::uint8_t buffer[4096];
  for (;;) {
    const ssize_t count = read(adapter_.port()->masterFd(), buffer, sizeof buffer);
    if (count <= 0) {
      if (count < 0 && errno == EINTR) continue;
      if (count == 0 || errno == EIO) WatchPeer(now);  // the last holder closed the port just now
      return;
    }
    const std::span<const std::uint8_t> bytes(buffer, static_cast<std::size_t>(count));
    if (transcript_) transcript_->Record(Transcript::Direction::kRx, bytes, now);
    const TesterLine line = ReadTesterLine();
    NoteLine(line, now);
    for (const ReceivedChar& got : Transfer(bytes, line.sends, kUnitFormat, {.checkAllStopBits = true})) {
      if (!got.HasError()) unit_.Receive(got.value, now);
    }
  }
}

bool Simulator::LineIdle(Clock::time_point now) const {
  return deliveries_.empty() && pending_.empty() && now >= lineFreeAt_;
}

void Simulator::RunUnit(Clock::time_point now) {
  for (int step = 0; step < kStepsPerTurn; ++step) {
    if (!LineIdle(now)) return;
    // The unit starts sending as soon as both the line is free and its output
    // is ready, so a late turn of this loop delays writes but not the line.
    Clock::time_point ready = now;
    if (!unit_.HasOutput()) {
      const auto due = unit_.Wakeup();
      if (!due || *due > now) return;
      ready = *due;
      unit_.Run(now);
      if (!unit_.HasOutput()) continue;
    }
    SendBurst(unit_.TakeOutput(), paced_ ? std::max(ready, lineFreeAt_) : now, now);
    if (!paced_) WriteDue(now);
  }
}

void Simulator::SendBurst(const std::string& unitBytes, Clock::time_point start, Clock::time_point now) {
  const TesterLine line = ReadTesterLine();
  NoteLine(line, now);
  DropOutputFormedForAnotherLine(line, now);
  queuedFor_ = line;
  for (const ReceivedChar& got : Transfer(AsBytes(unitBytes), kUnitFormat, line.receives)) {
    std::string bytes = DeliverToTty(got, line.receives.dataBits, line.inputFlags);
    if (bytes.empty()) continue;
    deliveries_.push_back({std::move(bytes), paced_ ? start + Seconds(got.endSeconds) : now});
  }
  lineFreeAt_ = paced_ ? start + Seconds(BurstSeconds(unitBytes.size(), kUnitFormat)) : now;
}

void Simulator::WriteDue(Clock::time_point now) {
  if (!deliveries_.empty() || !pending_.empty()) {
    const TesterLine line = ReadTesterLine();
    NoteLine(line, now);
    DropOutputFormedForAnotherLine(line, now);
  }
  while (!deliveries_.empty() && deliveries_.front().at <= now) {
    if (peerOpen_) pending_ += deliveries_.front().bytes;
    deliveries_.pop_front();
  }
  FlushPending(now);
}

// Bytes are sampled at the tester's settings when the unit sends them. A
// tester that changes its line meanwhile (opening the port at another rate
// than the one it was left at) would otherwise get bytes formed for the old
// setting after the change, clean where they must be garbled: a receiver that
// switches its rate in the middle of a stream loses what is on its way.
void Simulator::DropOutputFormedForAnotherLine(const TesterLine& line, Clock::time_point now) {
  const bool sameReceiver = line.receives == queuedFor_.receives && line.inputFlags == queuedFor_.inputFlags;
  if (sameReceiver || (deliveries_.empty() && pending_.empty())) return;
  if (transcript_) transcript_->Note("the tester changed its line: the output on its way is lost", now);
  deliveries_.clear();
  pending_.clear();
}

void Simulator::FlushPending(Clock::time_point now) {
  while (!pending_.empty()) {
    const ssize_t written = write(adapter_.port()->masterFd(), pending_.data(), pending_.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return;  // full (EAGAIN): the poll waits for room
    }
    if (transcript_) {
      transcript_->Record(Transcript::Direction::kTx, AsBytes(pending_).first(static_cast<std::size_t>(written)), now);
    }
    pending_.erase(0, static_cast<std::size_t>(written));
  }
}

std::optional<Clock::time_point> Simulator::NextWakeup(Clock::time_point now) const {
  std::optional<Clock::time_point> wakeup;
  auto consider = [&](Clock::time_point at) {
    if (!wakeup || at < *wakeup) wakeup = at;
  };
  if (!peerOpen_) consider(now + kPeerCheckInterval);
  if (replug_ && unplugAt_) consider(plugAt_ ? *plugAt_ : *unplugAt_);
  if (!deliveries_.empty()) consider(deliveries_.front().at);
  if (deliveries_.empty() && pending_.empty()) {  // otherwise the line is busy and will wake us
    if (unit_.HasOutput()) {
      consider(std::max(lineFreeAt_, now));
    } else if (const auto at = unit_.Wakeup()) {
      consider(std::max(lineFreeAt_, *at));
    }
  }
  return wakeup;
}

}  // namespace vk::sim
