// portcat's command line and checksum.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/portcat/crc32.h"
#include "tools/portcat/options.h"

namespace vk::portcat {
namespace {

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

struct BadRow {
  const char* name;
  std::vector<std::string> args;
};

class PortcatBadOptionsTest : public ::testing::TestWithParam<BadRow> {};

TEST_P(PortcatBadOptionsTest, IsRefusedWithAReason) {
  auto r = ParseOptions(GetParam().args);
  EXPECT_FALSE(r.options.has_value());
  EXPECT_FALSE(r.error.empty());
}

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

}  // namespace
}  // namespace vk::portcat
