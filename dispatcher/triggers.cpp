#include "dispatcher/triggers.h"

#include <algorithm>
#include <cctype>

namespace vk {

bool TDataTrigger::MatchStep(std::uint8_t b) {
  if (IgnoreCase) b = static_cast<std::uint8_t>(std::toupper(b));
  const std::uint32_t len = Length < kMaxDataTriggerLength ? Length : kMaxDataTriggerLength;
  // Every received byte passes here once per live trigger. Plain pointers:
  // the sanitizer builds do not inline std::array's operator[], and a call
  // per counter doubled the scan (len never exceeds either array).
  std::uint32_t* const counters = Counters.data();
  const auto* const data = reinterpret_cast<const std::uint8_t*>(Data.data());
  // Most bytes neither start the string nor continue a partial match; the
  // steps below would leave every counter at zero for them.
  if (len > 0 && data[0] != b &&
      std::all_of(counters, counters + len, [](std::uint32_t counter) { return counter == 0; })) {
    return false;
  }
  bool started = false;  // a counter began a new partial match with this byte
  bool check = true;
  bool result = false;
  for (std::uint32_t i = 0; i < len; ++i) {
    if (check) {
      const std::uint32_t k = counters[i];
      if (data[k] == b) {
        if (k == len - 1) {
          result = true;
          Counters.fill(0);
        } else {
          counters[i] = k + 1;
        }
      } else if (data[0] == b && !started) {
        // A failed partial match restarts with this byte only when no earlier
        // counter did: two counters following the same start are one counter
        // lost, and once all of them follow one start a string that begins
        // meanwhile goes unseen ("BABAA" at the end of "BABBABBABBABBABABAA").
        counters[i] = 1;
        started = true;
      } else {
        counters[i] = 0;
      }
    }
    if (counters[i] == 1) started = true;
    if (i + 1 < len) check = counters[i + 1] != 0 || (!started && data[0] == b);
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
