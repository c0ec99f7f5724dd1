// The readable table sources: what the parser accepts and refuses, and the
// generator refusing a table whose entry count or size is not the expected one.

#include "errors/string_source.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/program_run.h"
#include "tests/support/temp_dir.h"

namespace vk::str0 {
namespace {

TEST(StringSourceTest, ParsesEntriesCommentsAndBlankLines) {
  const ParseResult parsed = ParseSource(
      "# heading\n"
      "\n"
      "-3\tminus three\n"
      "0\t\n"
      "7\tTime      Type (CR dropped)\r\n"
      "15742\tP\xC5\x99\xC3\xADstup");  // last line without a line end
  ASSERT_EQ(parsed.error, "");
  ASSERT_EQ(parsed.entries.size(), 4u);
  EXPECT_EQ(parsed.entries[0].id, -3);
  EXPECT_EQ(parsed.entries[0].text, u"minus three");
  EXPECT_EQ(parsed.entries[1].text, u"");
  EXPECT_EQ(parsed.entries[2].text, u"Time      Type (CR dropped)");
  EXPECT_EQ(parsed.entries[3].text, u"P\u0159\u00edstup");
}

struct BadSource {
  const char* name;
  const char* source;
  const char* error;
};

void PrintTo(const BadSource& row, std::ostream* out) { *out << row.name; }

class BadSourceTest : public ::testing::TestWithParam<BadSource> {};

TEST_P(BadSourceTest, IsRefusedWithTheLine) {
  const ParseResult parsed = ParseSource(GetParam().source);
  EXPECT_EQ(parsed.error, GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, BadSourceTest,
    ::testing::Values(
        BadSource{"NoTab", "1\tone\n2 two\n", "line 2: expected <id><TAB><text>"},
        BadSource{"EmptyId", "\tone\n", "line 1: bad id ''"},
        BadSource{"IdWithLetters", "12a\tone\n", "line 1: bad id '12a'"},
        BadSource{"IdTooLarge", "2147483648\tone\n", "line 1: bad id '2147483648'"},
        BadSource{"OutOfOrder", "2\ttwo\n1\tone\n", "line 2: id 1 is out of order"},
        BadSource{"Duplicate", "# c\n5\ta\n5\tb\n", "line 3: id 5 appears twice"},
        BadSource{"ControlCharacter", "1\tbell\x07\n", "line 1: control character in the text"},
        BadSource{"InvalidUtf8", "1\t\xC3\x28\n", "line 1: text is not valid UTF-8"},
        BadSource{"OverlongUtf8", "1\t\xC0\xAF\n", "line 1: text is not valid UTF-8"},
        BadSource{"EncodedSurrogate", "1\t\xED\xA0\x80\n", "line 1: text is not valid UTF-8"}),
    [](const auto& info) { return std::string(info.param.name); });

// The generator is a program of the build: run it on a tiny source in a
// folder of its own.
class GeneratorTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(test::WriteFile(folder_ / "tiny.txt", "1\tone\n2\ttwo\n")); }

  // The generator's exit status (-1 when it did not end normally).
  int Run(const std::string& count, const std::string& size) {
    test::ProgramRun run(std::string(VK_BIN_DIR) + "/str0gen",
                         {folder_ / "out.cpp", folder_.path(), "TINY", folder_ / "tiny.txt", count, size},
                         folder_ / "stdout.txt", folder_ / "stderr.txt");
    return run.Wait().value_or(-1);
  }

  test::TempDir folder_;
};

TEST_F(GeneratorTest, WritesTheTableWhenCountAndSizeMatch) {
  ASSERT_EQ(Run("2", "44"), 0) << test::ReadFile(folder_ / "stderr.txt");  // 8 + 2 x 12 + 2 x 3 x 2
  EXPECT_EQ(std::filesystem::file_size(folder_ / "TINY.str0"), 44u);
  EXPECT_TRUE(std::filesystem::exists(folder_ / "out.cpp"));
}

TEST_F(GeneratorTest, RefusesAWrongCountOrSizeAndWritesNothing) {
  EXPECT_NE(Run("3", "-"), 0);
  EXPECT_NE(Run("2", "40"), 0);
  EXPECT_FALSE(std::filesystem::exists(folder_ / "TINY.str0"));
  EXPECT_FALSE(std::filesystem::exists(folder_ / "out.cpp"));
  const std::string message = test::ReadFile(folder_ / "stderr.txt");
  EXPECT_NE(message.find("TINY is 44 bytes, expected 40"), std::string::npos) << message;
}

}  // namespace
}  // namespace vk::str0
