// portcat's command line and checksum.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/portcat/crc32.h"
#include "tools/portcat/options.h"

namespace vk::portcat {
namespace {

// With only --port given, the defaults are 9600 baud, 8 data bits, parity 0 (none), 1 stop bit,
// and no byte limit, timeout or stats. The second command line sets every option; "mark" is the
// fourth parity name, so it parses to 3.
TEST(PortcatOptionsTest, DefaultsAndEveryOption) {
  auto r = ParseOptions({"--port", "12"});
  ASSERT_TRUE(r.options) << r.error;
  EXPECT_EQ(r.options->port, 12);
  EXPECT_EQ(r.options->baud, 9600u);
  EXPECT_EQ(r.options->dataBits, 8u);
  EXPECT_EQ(r.options->parity, 0u);
  EXPECT_EQ(r.options->stopBits, 1u);
  EXPECT_FALSE(r.options->expectBytes || r.options->timeoutMs || r.options->stats);

  r = ParseOptions({"--port", "3", "--baud", "250000", "--databits", "7", "--parity", "mark",
                    "--stopbits", "2", "--send", "T", "--expect-bytes", "5000000", "--timeout",
                    "1500", "--stats", "--trace", "t.trc", "--log", "l.log"});
  ASSERT_TRUE(r.options) << r.error;
  const Options& o = *r.options;
  EXPECT_EQ(o.baud, 250000u);
  EXPECT_EQ(o.dataBits, 7u);
  EXPECT_EQ(o.parity, 3u);
  EXPECT_EQ(o.stopBits, 2u);
  EXPECT_EQ(o.send, "T");
  EXPECT_EQ(o.expectBytes, 5000000u);
  EXPECT_EQ(o.timeoutMs, 1500u);
  EXPECT_TRUE(o.stats);
  EXPECT_EQ(o.traceFile, "t.trc");
  EXPECT_EQ(o.logFile, "l.log");
}

// One refused command line. The naming lambda uses name as the test's suffix, so it may hold only
// letters, digits and underscores.
struct BadRow {
  const char* name;
  std::vector<std::string> args;
};

class PortcatBadOptionsTest : public ::testing::TestWithParam<BadRow> {};

// A refusal must give no options and a non-empty reason, because main prints that reason above the
// usage text.
TEST_P(PortcatBadOptionsTest, IsRefusedWithAReason) {
  auto r = ParseOptions(GetParam().args);
  EXPECT_FALSE(r.options.has_value());
  EXPECT_FALSE(r.error.empty());
}

// Each row breaks one rule. They cover a missing --port, a port that is zero or text, an option
// left without its value, data bits, parity or stop bits outside their sets, a zero baud or byte
// count, a signed timeout, and an unknown option.
INSTANTIATE_TEST_SUITE_P(
    Rows, PortcatBadOptionsTest,
    ::testing::Values(BadRow{"no_port", {"--baud", "9600"}}, BadRow{"port_0", {"--port", "0"}},
                      BadRow{"port_text", {"--port", "COM1"}},
                      BadRow{"port_without_value", {"--port"}},
                      BadRow{"databits_9", {"--port", "1", "--databits", "9"}},
                      BadRow{"parity_unknown", {"--port", "1", "--parity", "nothing"}},
                      BadRow{"stopbits_3", {"--port", "1", "--stopbits", "3"}},
                      BadRow{"baud_0", {"--port", "1", "--baud", "0"}},
                      BadRow{"expect_0", {"--port", "1", "--expect-bytes", "0"}},
                      BadRow{"timeout_negative", {"--port", "1", "--timeout", "-5"}},
                      BadRow{"unknown", {"--port", "1", "--verbose"}}),
    [](const ::testing::TestParamInfo<BadRow>& info) { return std::string(info.param.name); });

// Help and version return as soon as the parser meets them. In the last row, "x" is refused as a
// baud value before --help is reached, so the result is an error and the answer stays None.
TEST(PortcatOptionsTest, HelpAndVersionAreAnsweredWhereverTheyStandButNotAsAValue) {
  struct Row {
    std::vector<std::string> args;
    Answer answer;
  };
  for (const Row& row : {Row{{"--help"}, Answer::Help}, Row{{"-h"}, Answer::Help},
                         Row{{"--version"}, Answer::Version},
                         Row{{"--port", "3", "--version"}, Answer::Version},
                         Row{{"--baud", "x", "--help"}, Answer::None}}) {
    const auto r = ParseOptions(row.args);
    EXPECT_EQ(r.answer, row.answer) << row.args.back();
    if (row.answer != Answer::None) {
      EXPECT_FALSE(r.options.has_value());
      EXPECT_EQ(r.error, "");
    }
  }
  // Text to send that looks like an option is text to send.
  const auto r = ParseOptions({"--send", "--help", "--port", "2"});
  // value() takes the argument after --send whole, so "--help" never reaches the option checks.
  ASSERT_TRUE(r.options) << r.error;
  EXPECT_EQ(r.answer, Answer::None);
  EXPECT_EQ(r.options->send, "--help");
}

// 0xCBF43926 is the usual CRC-32 check value of "123456789". An empty Crc32 gives 0 because Value
// inverts the all-ones start. Feeding the input in two parts carries the state across, so the
// result matches feeding it whole.
TEST(PortcatCrc32Test, KnownValuesAndPiecewiseFeeding) {
  Crc32 empty;
  EXPECT_EQ(empty.Value(), 0u);
  Crc32 whole;
  whole.Update("123456789", 9);
  EXPECT_EQ(whole.Value(), 0xCBF43926u);
  Crc32 pieces;
  pieces.Update("1234", 4);
  pieces.Update("56789", 5);
  EXPECT_EQ(pieces.Value(), whole.Value());
}

// The definition itself, one bit at a time: the reference for the fast path.
std::uint32_t BitwiseCrc32(const std::uint8_t* p, std::size_t n) {
  // Uses the same all-ones start and final inversion as Crc32. Each of the eight inner steps
  // shifts one bit out and applies 0xEDB88320 when that bit was set.
  std::uint32_t c = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < n; ++i) {
    c ^= p[i];
    for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
  }
  return ~c;
}

TEST(PortcatCrc32Test, AgreesWithTheBitwiseDefinitionAtEveryLengthAndAlignment) {
  std::vector<std::uint8_t> data(300);
  std::uint32_t x = 12345;
  for (auto& b : data) {
    x = x * 1103515245u + 12345u;
    b = static_cast<std::uint8_t>(x >> 16);
  }
  // Start offsets 0 to 7 cover every alignment of the eight-byte loop. Lengths step by 1 + n/8:
  // that gives 0 to 8 one by one, which hits every tail length, then 10, 12, 14 and so on up to
  // the buffer's end.
  for (std::size_t start = 0; start < 8; ++start) {
    for (std::size_t n = 0; start + n <= data.size(); n += 1 + n / 8) {
      Crc32 crc;
      crc.Update(data.data() + start, n);
      ASSERT_EQ(crc.Value(), BitwiseCrc32(data.data() + start, n)) << "start " << start << ", " << n << " bytes";
    }
  }
  // Pieces that split the eight-byte steps anywhere give the same value.
  Crc32 pieces;
  // Piece sizes cycle 1, 2, …, 11, 1, … so the cuts fall at varied offsets inside the eight-byte
  // blocks. The min keeps the last piece inside the 300 bytes.
  for (std::size_t at = 0, step = 1; at < data.size(); at += step, step = step % 11 + 1) {
    pieces.Update(data.data() + at, std::min(step, data.size() - at));
  }
  EXPECT_EQ(pieces.Value(), BitwiseCrc32(data.data(), data.size()));
}

}  // namespace
}  // namespace vk::portcat
