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

std::span<const std::uint8_t> as_bytes(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

Clock::duration seconds(double value) {
  return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(value));
}

}  // namespace

Simulator::Simulator(PseudoTerminal& port, Unit& unit, bool paced, Transcript* transcript)
    : port_(port), unit_(unit), paced_(paced), transcript_(transcript) {}

void Simulator::run(const volatile std::sig_atomic_t& stop, const sigset_t& wait_mask) {
  while (!stop) {
    Clock::time_point now = Clock::now();
    watch_peer(now);
    if (peer_open_) read_input(now);
    run_unit(now);
    write_due(Clock::now());

    now = Clock::now();
    const auto wakeup = next_wakeup(now);
    timespec timeout{};
    if (wakeup) {
      const auto wait = std::chrono::duration_cast<std::chrono::nanoseconds>(*wakeup - now).count();
      timeout.tv_sec = wait > 0 ? wait / 1000000000 : 0;
      timeout.tv_nsec = wait > 0 ? wait % 1000000000 : 0;
    }
    // A hung-up master reports POLLHUP on every poll: leave it out until someone opens the port.
    pollfd watch{peer_open_ ? port_.master_fd() : -1, static_cast<short>(POLLIN | (pending_.empty() ? 0 : POLLOUT)), 0};
    if (ppoll(&watch, 1, wakeup ? &timeout : nullptr, &wait_mask) < 0 && errno != EINTR) {
      throw std::system_error(errno, std::generic_category(), "ppoll");
    }
  }
}

void Simulator::watch_peer(Clock::time_point now) {
  const bool open = port_.peer_open();
  if (open == peer_open_) return;
  peer_open_ = open;
  if (transcript_) transcript_->note(open ? "port opened" : "port closed", now);
  if (open) {
    noted_line_.reset();
    note_line(port_.tester_line(), now);
  } else {
    // Nobody listens: what was still on its way is lost.
    deliveries_.clear();
    pending_.clear();
  }
}

void Simulator::note_line(const TesterLine& line, Clock::time_point now) {
  if (noted_line_ == line) return;
  noted_line_ = line;
  if (!transcript_) return;
  std::string text = "line " + describe(line.sends);
  if (line.receives != line.sends) text += ", receiving " + describe(line.receives);
  text += line.matches_unit() ? " (matches the unit)" : " (the unit uses " + describe(kUnitFormat) + ")";
  transcript_->note(text, now);
}

void Simulator::read_input(Clock::time_point now) {
  std::uint8_t buffer[4096];
  for (;;) {
    const ssize_t count = read(port_.master_fd(), buffer, sizeof buffer);
    if (count <= 0) {
      if (count < 0 && errno == EINTR) continue;
      if (count == 0 || errno == EIO) watch_peer(now);  // the last holder closed the port just now
      return;
    }
    const std::span<const std::uint8_t> bytes(buffer, static_cast<std::size_t>(count));
    if (transcript_) transcript_->record(Transcript::Direction::rx, bytes, now);
    const TesterLine line = port_.tester_line();
    note_line(line, now);
    for (const ReceivedChar& got : transfer(bytes, line.sends, kUnitFormat, {.check_all_stop_bits = true})) {
      if (!got.has_error()) unit_.receive(got.value, now);
    }
  }
}

bool Simulator::line_idle(Clock::time_point now) const {
  return deliveries_.empty() && pending_.empty() && now >= line_free_at_;
}

void Simulator::run_unit(Clock::time_point now) {
  for (int step = 0; step < kStepsPerTurn; ++step) {
    if (!line_idle(now)) return;
    // The unit starts sending as soon as both the line is free and its output
    // is ready, so a late turn of this loop delays writes but not the line.
    Clock::time_point ready = now;
    if (!unit_.has_output()) {
      const auto due = unit_.wakeup();
      if (!due || *due > now) return;
      ready = *due;
      unit_.run(now);
      if (!unit_.has_output()) continue;
    }
    send_burst(unit_.take_output(), paced_ ? std::max(ready, line_free_at_) : now, now);
    if (!paced_) write_due(now);
  }
}

void Simulator::send_burst(const std::string& unit_bytes, Clock::time_point start, Clock::time_point now) {
  const TesterLine line = port_.tester_line();
  note_line(line, now);
  for (const ReceivedChar& got : transfer(as_bytes(unit_bytes), kUnitFormat, line.receives)) {
    std::string bytes = deliver_to_tty(got, line.receives.data_bits, line.input_flags);
    if (bytes.empty()) continue;
    deliveries_.push_back({std::move(bytes), paced_ ? start + seconds(got.end_seconds) : now});
  }
  line_free_at_ = paced_ ? start + seconds(burst_seconds(unit_bytes.size(), kUnitFormat)) : now;
}

void Simulator::write_due(Clock::time_point now) {
  while (!deliveries_.empty() && deliveries_.front().at <= now) {
    if (peer_open_) pending_ += deliveries_.front().bytes;
    deliveries_.pop_front();
  }
  flush_pending(now);
}

void Simulator::flush_pending(Clock::time_point now) {
  while (!pending_.empty()) {
    const ssize_t written = write(port_.master_fd(), pending_.data(), pending_.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return;  // full (EAGAIN): the poll waits for room
    }
    if (transcript_) {
      transcript_->record(Transcript::Direction::tx, as_bytes(pending_).first(static_cast<std::size_t>(written)), now);
    }
    pending_.erase(0, static_cast<std::size_t>(written));
  }
}

std::optional<Clock::time_point> Simulator::next_wakeup(Clock::time_point now) const {
  std::optional<Clock::time_point> wakeup;
  auto consider = [&](Clock::time_point at) {
    if (!wakeup || at < *wakeup) wakeup = at;
  };
  if (!peer_open_) consider(now + kPeerCheckInterval);
  if (!deliveries_.empty()) consider(deliveries_.front().at);
  if (deliveries_.empty() && pending_.empty()) {  // otherwise the line is busy and will wake us
    if (unit_.has_output()) {
      consider(std::max(line_free_at_, now));
    } else if (const auto at = unit_.wakeup()) {
      consider(std::max(line_free_at_, *at));
    }
  }
  return wakeup;
}

}  // namespace vk::sim
