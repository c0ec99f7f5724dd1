// The readable table sources: what the parser accepts and refuses, and the
// generator refusing a table whose entry count or size is not the expected one.

#include "errors/string_source.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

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

// The generator is a program of the build: run it on a tiny source.
class GeneratorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("vk_str0gen_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
    std::ofstream(dir_ / "tiny.txt") << "1\tone\n2\ttwo\n";
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  int Run(const std::string& count, const std::string& size) {
    const std::string command = std::string(VK_BIN_DIR) + "/str0gen '" + (dir_ / "out.cpp").string() + "' '" +
                                dir_.string() + "' TINY '" + (dir_ / "tiny.txt").string() + "' " + count + " " +
                                size + " 2>'" + (dir_ / "stderr.txt").string() + "'";
    return std::system(command.c_str());
  }

  std::filesystem::path dir_;
};

TEST_F(GeneratorTest, WritesTheTableWhenCountAndSizeMatch) {
  ASSERT_EQ(Run("2", "44"), 0);  // 8 + 2 x 12 + 2 x 3 x 2
  EXPECT_EQ(std::filesystem::file_size(dir_ / "TINY.str0"), 44u);
  EXPECT_TRUE(std::filesystem::exists(dir_ / "out.cpp"));
}

TEST_F(GeneratorTest, RefusesAWrongCountOrSizeAndWritesNothing) {
  EXPECT_NE(Run("3", "-"), 0);
  EXPECT_NE(Run("2", "40"), 0);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "TINY.str0"));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "out.cpp"));
  std::ifstream err(dir_ / "stderr.txt");
  const std::string message((std::istreambuf_iterator<char>(err)), std::istreambuf_iterator<char>());
  EXPECT_NE(message.find("TINY is 44 bytes, expected 40"), std::string::npos) << message;
}

}  // namespace
}  // namespace vk::str0
