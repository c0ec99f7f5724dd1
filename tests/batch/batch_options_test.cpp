// vomblik7-batch's command line.
#include "batch/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vk::batch {
namespace {

// Exercises ParseOptions, which returns a variant holding either Options or a std::string error,
// so each test checks which alternative came back before reading it. Accepted lines cover both the
// separate-value and the '=' spelling, the expansion of port lists and ranges, the defaults, and
// the file paths derived from --report-dir. A parameterised suite feeds bad command lines and only
// looks for a fragment of each refusal.
TEST(Options, TakesEveryOptionInBothSpellings) {
  const auto parsed = ParseOptions({"--plan", "p.plan", "--port=3,1,7-9", "--report-dir", "r", "--junit=j.xml",
                                    "--json", "s.json", "--timeout-scale=2.5"});
  // gtest evaluates a streamed message only when the assertion fails, so std::get<std::string> is
  // reached only when the string alternative is held.
  ASSERT_TRUE(std::holds_alternative<Options>(parsed)) << std::get<std::string>(parsed);
  const Options& options = std::get<Options>(parsed);
  EXPECT_EQ(options.planPath, "p.plan");
  // '3,1,7-9' gives 3, 1, 7, 8, 9: ranges include both ends, and the list is neither sorted nor
  // merged.
  EXPECT_EQ(options.ports, (std::vector<int>{3, 1, 7, 8, 9})) << "in the order given";
  EXPECT_EQ(options.reportDir, "r");
  EXPECT_EQ(options.junitPath, "j.xml");
  EXPECT_EQ(options.jsonPath, "s.json");
  // 2.5 is exactly representable as a double, so exact equality is sound here.
  EXPECT_EQ(options.timeoutScale, 2.5);
}

TEST(Options, AReportFolderAlsoReceivesTheJUnitAndJsonFiles) {
  const auto parsed = ParseOptions({"--plan", "p", "--port", "1", "--report-dir", "out"});
  ASSERT_TRUE(std::holds_alternative<Options>(parsed));
  // With --report-dir out and neither --junit nor --json, both files are placed in out under fixed
  // names.
  EXPECT_EQ(std::get<Options>(parsed).junitPath, "out/junit.xml");
  EXPECT_EQ(std::get<Options>(parsed).jsonPath, "out/summary.json");
  const auto bare = ParseOptions({"--plan", "p", "--port", "1"});
  EXPECT_TRUE(std::get<Options>(bare).junitPath.empty()) << "no folder, no files unless named";
  // Without --timeout-scale the scale is 1.0, which leaves the plan's times unchanged.
  EXPECT_EQ(std::get<Options>(bare).timeoutScale, 1.0);
}

// --help and --version run nothing, so they need no plan or port.
TEST(Options, HelpAndVersionNeedNothingElse) {
  struct Case {
    std::vector<std::string> args;
    bool help, version;
  };
  for (const Case& c : {Case{{"--help"}, true, false}, Case{{"-h"}, true, false}, Case{{"--version"}, false, true},
                        Case{{"--port", "1", "--version"}, false, true}}) {
    const auto parsed = ParseOptions(c.args);
    ASSERT_TRUE(std::holds_alternative<Options>(parsed)) << c.args.back() << ": " << std::get<std::string>(parsed);
    EXPECT_EQ(std::get<Options>(parsed).help, c.help) << c.args.back();
    EXPECT_EQ(std::get<Options>(parsed).version, c.version) << c.args.back();
  }
}

struct BadLine {
  const char* name;
  std::vector<std::string> args;
  const char* message;
};

class BadCommandLines : public ::testing::TestWithParam<BadLine> {};

TEST_P(BadCommandLines, AreRefusedWithAReason) {
  const auto parsed = ParseOptions(GetParam().args);
  ASSERT_TRUE(std::holds_alternative<std::string>(parsed));
  // Only the fragment is required, so the rest of each message's wording may change while the
  // fragment stays.
  EXPECT_NE(std::get<std::string>(parsed).find(GetParam().message), std::string::npos) << std::get<std::string>(parsed);
}

// The rows set the limits: ports from 1 to 65535; at most 64 ports, so 1-65 with 65 ports is
// refused; overlap counts as naming a port twice, as 2 in 1-3,2 shows; and a scale above 0 and at
// most 100. The name lambda turns each row's name into its test name, so names must stay unique
// and use only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Options, BadCommandLines,
    ::testing::Values(
        BadLine{"no_plan", {"--port", "1"}, "--plan is missing"},
        BadLine{"no_port", {"--plan", "p"}, "--port is missing"},
        BadLine{"port_zero", {"--plan", "p", "--port", "0"}, "port numbers 1-65535"},
        BadLine{"port_too_big", {"--plan", "p", "--port", "65536"}, "port numbers 1-65535"},
        BadLine{"backwards_range", {"--plan", "p", "--port", "5-3"}, "ranges like 1,3,5-8"},
        BadLine{"trailing_comma", {"--plan", "p", "--port", "1,"}, "ranges like"},
        BadLine{"text_port", {"--plan", "p", "--port", "COM1"}, "ranges like"},
        BadLine{"port_twice", {"--plan", "p", "--port", "1-3,2"}, "COM2 is named twice"},
        BadLine{"too_many_ports", {"--plan", "p", "--port", "1-65"}, "at most 64 ports"},
        BadLine{"scale_zero", {"--plan", "p", "--port", "1", "--timeout-scale", "0"}, "above 0 and at most 100"},
        BadLine{"scale_text", {"--plan", "p", "--port", "1", "--timeout-scale", "x2"}, "above 0"},
        BadLine{"scale_too_big", {"--plan", "p", "--port", "1", "--timeout-scale", "101"}, "at most 100"},
        BadLine{"missing_value", {"--plan"}, "--plan needs a value"},
        BadLine{"empty_value", {"--plan=", "--port", "1"}, "--plan needs a value"},
        BadLine{"help_with_value", {"--help=1"}, "takes no value"},
        BadLine{"version_with_value", {"--version=2"}, "takes no value"},
        BadLine{"unknown_option", {"--ports", "1"}, "unknown option '--ports'"},
        BadLine{"positional", {"p.plan"}, "unknown option 'p.plan'"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vk::batch
