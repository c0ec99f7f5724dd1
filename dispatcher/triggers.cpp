#include "dispatcher/triggers.h"

#include <cctype>

namespace vk {

bool TDataTrigger::MatchStep(std::uint8_t b) {
  if (IgnoreCase) b = static_cast<std::uint8_t>(std::toupper(b));
  const std::uint32_t len = Length < kMaxDataTriggerLength ? Length : kMaxDataTriggerLength;
  const auto at = [this](std::uint32_t k) { return static_cast<std::uint8_t>(Data[k]); };
  bool started = false;  // a counter began a new partial match with this byte
  bool check = true;
  bool result = false;
  for (std::uint32_t i = 0; i < len; ++i) {
    if (check) {
      const std::uint32_t k = Counters[i];
      if (at(k) == b) {
        if (k == len - 1) {
          result = true;
          Counters.fill(0);
        } else {
          Counters[i] = k + 1;
        }
      } else if (at(0) == b) {
        Counters[i] = 1;
        started = true;
      } else {
        Counters[i] = 0;
      }
    }
    if (Counters[i] == 1) started = true;
    if (i + 1 < len) check = Counters[i + 1] != 0 || (!started && at(0) == b);
  }
  return result;
}

bool TTimerTrigger::Expired(std::uint32_t now) const {
  // The tick count wraps with the millisecond clock: 2^32 ms hold this many
  // distinct ticks. Measuring the elapsed ticks across the wrap keeps a timer
  // armed just before it from waiting for ever.
  constexpr std::uint64_t kTickWrap = (std::uint64_t{1} << 32) / kTimerTickMs + 1;
  const std::uint64_t duration = ExpireTick - StartTick;
  const std::uint64_t elapsed =
      now >= StartTick ? now - StartTick : now + kTickWrap - StartTick;
  return elapsed > duration;
}

}  // namespace vk
