// Data-trigger matching with the partial-match counters, and timer expiry.

#include "dispatcher/triggers.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <random>
#include <string>
#include <vector>

namespace vk {
namespace {

TDataTrigger MakeTrigger(const std::string& pattern, bool ignoreCase = false) {
  TDataTrigger trigger;
  trigger.Length = static_cast<std::uint32_t>(pattern.size());
  trigger.IgnoreCase = ignoreCase;
  for (std::size_t i = 0; i < pattern.size(); ++i) trigger.Data[i] = pattern[i];
  return trigger;
}

// The positions (1-based) of the bytes that complete a match.
std::string MatchPositions(TDataTrigger trigger, const std::string& input) {
  std::string positions;
  for (std::size_t i = 0; i < input.size(); ++i) {
    if (trigger.MatchStep(static_cast<std::uint8_t>(input[i]))) {
      if (!positions.empty()) positions += ',';
      positions += std::to_string(i + 1);
    }
  }
  return positions;
}

struct MatchRow {
  const char* name;
  std::string pattern;
  std::string input;
  bool ignoreCase;
  std::string positions;
};

class MatchStepTest : public ::testing::TestWithParam<MatchRow> {};

TEST_P(MatchStepTest, CompletesAtTheExpectedBytes) {
  const MatchRow& row = GetParam();
  EXPECT_EQ(MatchPositions(MakeTrigger(row.pattern, row.ignoreCase), row.input), row.positions);
}

const std::string k22 = "ABCDEFGHIJKLMNOPQRSTUV";

INSTANTIATE_TEST_SUITE_P(
    Rows, MatchStepTest,
    ::testing::Values(
        // The byte completing a match starts a new one in a later counter.
        MatchRow{"ABA_in_ABABA", "ABA", "ABABA", false, "3,5"},
        MatchRow{"single_char", "X", "aXbXX", false, "2,4,5"},
        MatchRow{"restart_after_mismatch", "ABC", "ABABC", false, "5"},
        MatchRow{"prefix_repeats_AAB", "AAB", "AAAB", false, "4"},
        MatchRow{"no_match", "OK", "O K", false, ""},
        MatchRow{"ignore_case_upper_pattern", "OK", "ok Ok", true, "2,5"},
        MatchRow{"case_matters_by_default", "OK", "ok", false, ""},
        MatchRow{"full_22_chars", k22, "xx" + k22 + k22, false, "24,46"},
        MatchRow{"CRLF_split", "\r\n", "a\r\r\nb\r\n", false, "4,7"},
        // Strings a failed partial match used to hide: when several counters
        // restarted with the same byte, they ended up all following one start,
        // and the string that began meanwhile was never completed (as first
        // written the step gave "" for the first three and "39,48" for the last).
        MatchRow{"BABAA_after_many_BAB", "BABAA", "BABBABBABBABBABABAA", false, "19"},
        MatchRow{"ABABB_after_many_ABA", "ABABB", "ABAABAABAABAABABABB", false, "19"},
        MatchRow{"ABAAB_after_many_ABAA", "ABAAB", "ABAAABAAABAAABAAABABAAB", false, "23"},
        MatchRow{"AABBAA_started_by_the_completing_byte", "AABBAA",
                 "BAAABBBBAABAAABABABABBAABAAAABABBAABBAAABAAABBAAABBAABABBAAA", false, "39,48,53"}),
    [](const auto& info) { return std::string(info.param.name); });

// Over a two-letter alphabet, where strings overlap themselves most, every
// occurrence that begins after the last completed match completes one at its
// last byte. Before the restart rule above, about one such stream in two
// hundred hid an occurrence.
TEST(MatchStep, NoStringThatBeginsAfterTheLastMatchGoesUnseen) {
  std::mt19937 random(5);
  for (int round = 0; round < 2000; ++round) {
    std::string pattern(4 + random() % 3, 'A');
    for (char& c : pattern) c = static_cast<char>('A' + random() % 2);
    std::string input(1000, 'A');
    for (char& c : input) c = static_cast<char>('A' + random() % 2);
    TDataTrigger trigger = MakeTrigger(pattern);
    const auto length = static_cast<std::ptrdiff_t>(pattern.size());
    std::ptrdiff_t lastMatch = -1;
    for (std::ptrdiff_t i = 0; i < static_cast<std::ptrdiff_t>(input.size()); ++i) {
      const bool matched = trigger.MatchStep(static_cast<std::uint8_t>(input[i]));
      const std::ptrdiff_t start = i - length + 1;
      const bool completes = start > lastMatch && input.compare(start, length, pattern) == 0;
      if (completes && !matched) {
        FAIL() << pattern << " beginning at byte " << start + 1 << " of " << input.substr(0, i + 1)
               << " was not seen";
      }
      if (matched) lastMatch = i;
    }
  }
}

TEST(MatchStep, MatchesAcrossSeparateCallsLikeChunkBoundaries) {
  TDataTrigger trigger = MakeTrigger("READY");
  EXPECT_EQ(MatchPositions(trigger, "xxRE"), "");
  // The counters carry the partial match into the next chunk.
  int hits = 0;
  for (char c : std::string("xxRE")) hits += trigger.MatchStep(static_cast<std::uint8_t>(c));
  for (char c : std::string("ADY")) hits += trigger.MatchStep(static_cast<std::uint8_t>(c));
  EXPECT_EQ(hits, 1);
}

TEST(MatchStep, FullMatchClearsEveryCounter) {
  TDataTrigger trigger = MakeTrigger("AB");
  trigger.MatchStep('A');
  EXPECT_TRUE(trigger.MatchStep('B'));
  for (std::uint32_t counter : trigger.Counters) EXPECT_EQ(counter, 0u);
}

struct TimerRow {
  const char* name;
  std::uint32_t start;
  std::uint32_t expire;
  std::uint32_t now;
  bool expired;
};

class TimerExpiryTest : public ::testing::TestWithParam<TimerRow> {};

TEST_P(TimerExpiryTest, Expired) {
  const TimerRow& row = GetParam();
  TTimerTrigger timer;
  timer.StartTick = row.start;
  timer.ExpireTick = row.expire;
  EXPECT_EQ(timer.Expired(row.now), row.expired);
}

// 2^32 ms hold 78090315 ticks of 55 ms (0..78090314).
INSTANTIATE_TEST_SUITE_P(
    Rows, TimerExpiryTest,
    ::testing::Values(TimerRow{"before_expiry", 100, 110, 105, false},
                      TimerRow{"at_expiry_tick", 100, 110, 110, false},
                      TimerRow{"past_expiry", 100, 110, 111, true},
                      TimerRow{"zero_ticks_next_tick", 100, 100, 101, true},
                      TimerRow{"wrapped_not_yet", 78090310, 78090320, 3, false},
                      TimerRow{"wrapped_and_past", 78090310, 78090320, 6, true},
                      TimerRow{"expiry_before_wrap_now_after", 78090300, 78090310, 2, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StatusTriggerKind, IsTheLowThreeBits) {
  EXPECT_EQ(StatusTriggerKind(0x1B), 3u);
  EXPECT_EQ(StatusTriggerKind(0x10), 0u);
}

}  // namespace
}  // namespace vk
