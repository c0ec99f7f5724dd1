// StrToInt: decimal texts within 32 bits convert, anything else raises
// EConvertError naming the text as it was given.

#include "errors/convert.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <string_view>

namespace vk {
namespace {

// A test name that shows the text: "-12 " reads "minus12_".
std::string RowName(std::string_view text) {
  // An empty text gets a fixed name because the loop would otherwise produce an empty name, and
  // gtest refuses an empty parameter name.
  if (text.empty()) return "empty";
  std::string name;
  for (char c : text) {
    // The cast to unsigned char keeps isalnum defined for bytes above 127. Other characters are
    // turned into words, so every name holds only letters, digits and underscores, as gtest
    // requires.
    if (std::isalnum(static_cast<unsigned char>(c))) name += c;
    else if (c == '-') name += "minus";
    else if (c == '+') name += "plus";
    else if (c == ' ') name += '_';
    else if (c == '.') name += "dot";
    else if (c == '$') name += "dollar";
    else name += "x";
  }
  return name;
}

struct NumberRow {
  const char* text;
  std::int32_t value;
};

// Lets gtest print the row as its quoted text in failure messages, not as raw bytes.
void PrintTo(const NumberRow& row, std::ostream* out) { *out << '"' << row.text << '"'; }

class StrToIntTest : public ::testing::TestWithParam<NumberRow> {};

TEST_P(StrToIntTest, ConvertsDecimalText) { EXPECT_EQ(StrToInt(GetParam().text), GetParam().value); }

// The rows cover leading zeros, both signs, leading spaces and both 32-bit limits. -2147483647 - 1
// spells the minimum without a literal that would overflow int before negation.
INSTANTIATE_TEST_SUITE_P(
    Numbers, StrToIntTest,
    ::testing::Values(NumberRow{"0", 0}, NumberRow{"7", 7}, NumberRow{"0042", 42}, NumberRow{"-3", -3},
                      NumberRow{"+5", 5}, NumberRow{"  12", 12}, NumberRow{"2147483647", 2147483647},
                      NumberRow{"-2147483648", -2147483647 - 1}),
    [](const auto& info) { return RowName(info.param.text); });

class StrToIntRefusesTest : public ::testing::TestWithParam<const char*> {};

// ADD_FAILURE records the failure without leaving the test. A text that converts fails once, and a
// refused one must carry the text exactly as given.
TEST_P(StrToIntRefusesTest, RaisesWithTheOffendingText) {
  const std::string text = GetParam();
  try {
    StrToInt(text);
    ADD_FAILURE() << "'" << text << "' converted";
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), "'" + text + "' is not a valid integer value");
  }
}

// Trailing spaces, a hex prefix, a fraction and values one past each 32-bit limit must all be
// refused, not cut or wrapped.
INSTANTIATE_TEST_SUITE_P(NotNumbers, StrToIntRefusesTest,
                         ::testing::Values("", " ", "-", "+", "12a", "1 2", "12 ", "0x10", "$1A", "1.5",
                                           "2147483648", "-2147483649", "99999999999999999999"),
                         [](const auto& info) { return RowName(info.param); });

}  // namespace
}  // namespace vk
