// The default display of an exception: caption and full stop rule.

#include "errors/exception_display.h"

#include <gtest/gtest.h>

#include "errors/exceptions.h"
#include "errors/error_codes.h"
#include "errors/serial_layer.h"

namespace vk {
namespace {

// name becomes the test name, message is the input, and shown is the expected display text.
struct DisplayRow {
  const char* name;
  const char* message;
  const char* shown;
};

void PrintTo(const DisplayRow& row, std::ostream* out) { *out << row.name; }

class DisplayedMessageTest : public ::testing::TestWithParam<DisplayRow> {};

// A full stop is added only when the last byte, read as unsigned, is above '.'. Letters, digits,
// '/' and any byte above 127 qualify. '-', a space, '!' and '.' itself do not, and an empty
// message stays empty.
TEST_P(DisplayedMessageTest, AppendsAFullStopAfterCharactersAboveIt) {
  EXPECT_EQ(DisplayedMessage(GetParam().message), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, DisplayedMessageTest,
    ::testing::Values(DisplayRow{"Letter", "ie_BadId - Specified comport doesn't exist",
                                 "ie_BadId - Specified comport doesn't exist."},
                      DisplayRow{"Digit", "Terminal buffer greater than 65521", "Terminal buffer greater than 65521."},
                      DisplayRow{"Slash", "a/", "a/."},
                      DisplayRow{"FullStop", "Done.", "Done."},
                      DisplayRow{"Hyphen", "x-", "x-"},
                      DisplayRow{"TrailingSpace", "The parameter is incorrect. ", "The parameter is incorrect. "},
                      DisplayRow{"Exclamation", "Stop!", "Stop!"},
                      DisplayRow{"NonAsciiLastByte", "Chyba \xC4\x8D", "Chyba \xC4\x8D."},
                      DisplayRow{"Empty", "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// The layer must run so that CreateFromCode finds the error table's text. The caption is the fixed
// application title, and the text is the message under the full-stop rule above.
TEST(ExceptionDisplayTest, CaptionIsTheApplicationTitle) {
  SerialLayerScope layer;
  const ExceptionDisplay shown = DefaultExceptionDisplay(EBadId::CreateFromCode(errBadId));
  EXPECT_EQ(shown.caption, "Vomblik7");
  EXPECT_EQ(shown.text, "ie_BadId - Specified comport doesn't exist.");
}

}  // namespace
}  // namespace vk
