// The serial line model: what a receiver picks up from a sender's frames.
#include "sim/line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vk::sim {
namespace {

constexpr FrameFormat k9600_8N1{9600, 8, Parity::kNone, 1};
constexpr FrameFormat k9600_8N2{9600, 8, Parity::kNone, 2};

std::vector<std::uint8_t> Bytes(std::initializer_list<int> values) {
  std::vector<std::uint8_t> out;
  for (int v : values) out.push_back(static_cast<std::uint8_t>(v));
  return out;
}

// "66 F" = value 0x66 with a framing error; "00 B" a break; "41 P" a parity error.
std::string DescribeReceived(const std::vector<ReceivedChar>& received) {
  std::string text;
  for (const ReceivedChar& c : received) {
    char item[16];
    std::snprintf(item, sizeof item, "%s%02X%s%s%s", text.empty() ? "" : " ", c.value, c.framingError ? " F" : "",
                  c.parityError ? " P" : "", c.isBreak ? " B" : "");
    text += item;
  }
  return text;
}

struct MatchedCase {
  const char* name;
  FrameFormat sender;
  FrameFormat receiver;
  bool checkAllStopBits;
};

class MatchedLine : public ::testing::TestWithParam<MatchedCase> {};

TEST_P(MatchedLine, EveryByteArrivesIntact) {
  const MatchedCase& row = GetParam();
  std::vector<std::uint8_t> all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<std::uint8_t>(b));
  const auto received = Transfer(all, row.sender, row.receiver, {row.checkAllStopBits});
  ASSERT_EQ(received.size(), all.size());
  for (int b = 0; b < 256; ++b) {
    EXPECT_EQ(received[b].value, b);
    EXPECT_FALSE(received[b].HasError()) << "byte " << b;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Line, MatchedLine,
    ::testing::Values(
        MatchedCase{"unit_8N2_to_8N2", k9600_8N2, k9600_8N2, true},
        MatchedCase{"unit_8N2_to_8N1_receiver", k9600_8N2, k9600_8N1, false},
        MatchedCase{"odd_parity_both_sides", {9600, 8, Parity::kOdd, 1}, {9600, 8, Parity::kOdd, 1}, false},
        MatchedCase{"custom_rate_115200", {115200, 8, Parity::kNone, 1}, {115200, 8, Parity::kNone, 1}, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Expected results worked out on paper from the bit timing: the receiver
// samples 17/32 of its bit after each of its bit edges, counted from the start
// edge, and hunts again from its last stop-bit sample.
struct GarbleCase {
  const char* name;
  std::vector<std::uint8_t> sent;
  FrameFormat sender;
  FrameFormat receiver;
  bool checkAllStopBits;
  const char* expected;
};

class MismatchedLine : public ::testing::TestWithParam<GarbleCase> {};

TEST_P(MismatchedLine, ReceiverPicksUpWhatTheBitsSay) {
  const GarbleCase& row = GetParam();
  EXPECT_EQ(DescribeReceived(Transfer(row.sent, row.sender, row.receiver, {row.checkAllStopBits})), row.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Line, MismatchedLine,
    ::testing::Values(
        // Twice the rate: one frame becomes a framing error and a second character.
        GarbleCase{
            "x55_at_9600_read_at_19200", Bytes({0x55}), k9600_8N1, {19200, 8, Parity::kNone, 1}, false, "66 F E6"},
        // Half the rate: the nine low bits fill only the first half of the frame.
        GarbleCase{"x00_at_9600_read_at_4800", Bytes({0x00}), k9600_8N2, {4800, 8, Parity::kNone, 1}, false, "F8"},
        // Half the rate: the start bit is gone before the receiver's mid-bit sample.
        GarbleCase{"xFF_at_9600_read_at_4800", Bytes({0xff}), k9600_8N2, {4800, 8, Parity::kNone, 1}, false, ""},
        // A slow 0x00 holds the line low for a whole fast frame: one break, and the
        // receiver waits for the line to go high before it looks for a start bit.
        GarbleCase{"x00_at_4800_read_at_9600", Bytes({0x00}), {4800, 8, Parity::kNone, 1}, k9600_8N1, false, "00 F B"},
        // Seven data bits: the eighth (0 in ASCII) lands on the stop bit.
        GarbleCase{"A_read_as_7N1", Bytes({'A'}), k9600_8N2, {9600, 7, Parity::kNone, 1}, false, "41 F"},
        // Even parity expected, the first stop bit (1) read as the parity bit.
        GarbleCase{"A_read_as_8E1", Bytes({'A'}), k9600_8N2, {9600, 8, Parity::kEven, 1}, false, "41 P"},
        GarbleCase{"C_read_as_8E1", Bytes({'C'}), k9600_8N2, {9600, 8, Parity::kEven, 1}, false, "43"},
        // One stop bit, back to back, into a receiver that checks two: the next
        // start bit spoils the first frame and the receiver slips into the second.
        GarbleCase{"AB_8N1_into_unit", Bytes({'A', 'B'}), k9600_8N1, k9600_8N2, true, "41 F A1"},
        GarbleCase{"AB_8N1_into_first_stop_check", Bytes({'A', 'B'}), k9600_8N1, k9600_8N2, false, "41 42"},
        // A lone 8N1 frame is followed by idle line, so even a strict receiver is content.
        GarbleCase{"A_alone_8N1_into_unit", Bytes({'A'}), k9600_8N1, k9600_8N2, true, "41"},
        GarbleCase{"line_switched_off", Bytes({'A'}), k9600_8N2, {0, 8, Parity::kNone, 1}, false, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Line, DescribesFormatsInShortNotation) {
  EXPECT_EQ(Describe(kUnitFormat), "9600 8N2");
  EXPECT_EQ(Describe({19200, 7, Parity::kEven, 1}), "19200 7E1");
  EXPECT_EQ(Describe({300, 5, Parity::kSpace, 2}), "300 5S2");
}

TEST(Line, CharactersArriveInOrderAtTheEndOfTheirFrames) {
  const auto received = Transfer(Bytes({'O', 'K'}), kUnitFormat, kUnitFormat, {true});
  ASSERT_EQ(received.size(), 2u);
  // The second stop bit of a frame is sampled 10 + 17/32 bits after its start edge.
  EXPECT_NEAR(received[0].endSeconds, (10 + 17.0 / 32) / 9600, 1e-9);
  EXPECT_NEAR(received[1].endSeconds, (21 + 17.0 / 32) / 9600, 1e-9);
  EXPECT_NEAR(BurstSeconds(2, kUnitFormat), 22.0 / 9600, 1e-12);
}

struct DeliveryCase {
  const char* name;
  ReceivedChar received;
  int dataBits;
  TtyInputFlags flags;
  std::string expected;
};

class TtyDelivery : public ::testing::TestWithParam<DeliveryCase> {};

TEST_P(TtyDelivery, ReaderGetsWhatLinuxDelivers) {
  const DeliveryCase& row = GetParam();
  EXPECT_EQ(DeliverToTty(row.received, row.dataBits, row.flags), row.expected);
}

ReceivedChar FramingError(std::uint8_t value) { return {value, true, false, false, 0}; }
ReceivedChar ParityError(std::uint8_t value) { return {value, false, true, false, 0}; }
ReceivedChar BreakChar() { return {0, true, false, true, 0}; }
ReceivedChar Good(std::uint8_t value) { return {value, false, false, false, 0}; }

INSTANTIATE_TEST_SUITE_P(
    Line, TtyDelivery,
    ::testing::Values(
        DeliveryCase{"good_byte", Good('A'), 8, {}, "A"},
        DeliveryCase{"framing_error_unchecked_passes", FramingError('A'), 8, {}, "A"},
        DeliveryCase{"framing_error_checked_reads_0", FramingError('A'), 8, {.inpck = true}, std::string(1, '\0')},
        DeliveryCase{"parity_error_ignored_is_dropped", ParityError('A'), 8, {.inpck = true, .ignpar = true}, ""},
        DeliveryCase{"parity_error_marked",
                     ParityError('A'),
                     8,
                     {.inpck = true, .parmrk = true},
                     std::string("\xff\x00"
                                 "A",
                                 3)},
        DeliveryCase{"break_unflagged_reads_0", BreakChar(), 8, {}, std::string(1, '\0')},
        DeliveryCase{"break_ignored", BreakChar(), 8, {.ignbrk = true}, ""},
        DeliveryCase{"break_marked", BreakChar(), 8, {.parmrk = true}, std::string("\xff\x00\x00", 3)},
        DeliveryCase{"seven_data_bits_masked", Good(0xc1), 7, {}, "A"},
        DeliveryCase{"istrip_clears_bit_7", Good(0xc1), 8, {.istrip = true}, "A"},
        DeliveryCase{"parmrk_doubles_a_real_FF", Good(0xff), 8, {.parmrk = true}, std::string("\xff\xff", 2)}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vk::sim
