// The simulator's command line.
#include "sim/options.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

namespace vk::sim {
namespace {

// Puts a program name in argv[0], as a real command line has, so the tested arguments start at
// argv[1]. The pointers come from the by-value args, which is not resized and lives until
// ParseOptions returns, so they stay valid for the whole call.
std::variant<Options, UsageError> Parse(std::vector<std::string> args) {
  std::vector<const char*> argv{"zev3sim"};
  for (const std::string& arg : args) argv.push_back(arg.c_str());
  return ParseOptions(static_cast<int>(argv.size()), argv.data());
}

// With no arguments: COM1, jumper fitted, pacing on (fast off), no faults, and no ports folder or
// transcript path, so the folder must come from elsewhere.
TEST(Options, DefaultsArePortOneWithJumperAndPacing) {
  const auto parsed = Parse({});
  ASSERT_TRUE(std::holds_alternative<Options>(parsed));
  const auto& options = std::get<Options>(parsed);
  EXPECT_EQ(options.com, 1);
  EXPECT_TRUE(options.jumper);
  EXPECT_FALSE(options.fast);
  EXPECT_TRUE(options.faults.IsEmpty());
  EXPECT_TRUE(options.portsDir.empty());
  EXPECT_TRUE(options.transcript.empty());
}

// Mixes the two spellings, "--opt value" and "--opt=value", and repeats --fault; the faults add
// up, and kMemory stays absent because only the named faults are set.
TEST(Options, TakesEveryOptionInBothSpellings) {
  const auto parsed = Parse({"--ports-dir", "/tmp/p", "--com=7", "--fast", "--no-jumper", "--fault", "rtc",
                             "--fault=pins", "--transcript=/tmp/t.txt"});
  // gtest evaluates the streamed message only when the assertion fails, so std::get<UsageError>
  // runs only when the variant really holds one.
  ASSERT_TRUE(std::holds_alternative<Options>(parsed)) << std::get<UsageError>(parsed).message;
  const auto& options = std::get<Options>(parsed);
  EXPECT_EQ(options.portsDir, "/tmp/p");
  EXPECT_EQ(options.com, 7);
  EXPECT_TRUE(options.fast);
  EXPECT_FALSE(options.jumper);
  EXPECT_TRUE(options.faults.Has(Fault::kRtc));
  EXPECT_TRUE(options.faults.Has(Fault::kPins));
  EXPECT_FALSE(options.faults.Has(Fault::kMemory));
  EXPECT_EQ(options.transcript, "/tmp/t.txt");
}

TEST(Options, HelpAndVersionAreFlags) {
  // Each row gives the arguments, the expected help flag and the expected version flag; the --fast
  // row shows both stay false when not asked for.
  for (const auto& [args, help, version] : std::vector<std::tuple<std::vector<std::string>, bool, bool>>{
           {{"--help"}, true, false}, {{"-h"}, true, false}, {{"--com", "3", "--version"}, false, true},
           {{"--fast"}, false, false}}) {
    // --version after other options still parses to Options rather than stopping the parse with an
    // error.
    const auto parsed = Parse(args);
    ASSERT_TRUE(std::holds_alternative<Options>(parsed)) << std::get<UsageError>(parsed).message;
    // args.back() names the row in a failure message.
    EXPECT_EQ(std::get<Options>(parsed).help, help) << args.back();
    EXPECT_EQ(std::get<Options>(parsed).version, version) << args.back();
  }
  // A flag given a value is a usage error, --version included.
  EXPECT_TRUE(std::holds_alternative<UsageError>(Parse({"--version=2"})));
}

// replugAfterMs of 0 means no replug fault. When only --replug-after is given, unpluggedForMs
// defaults to 1000.
TEST(Options, ReplugFaultTakesItsTimes) {
  const auto defaults = Parse({});
  EXPECT_EQ(std::get<Options>(defaults).replugAfterMs, 0) << "the adapter stays in";
  const auto parsed = Parse({"--replug-after", "250", "--unplugged-for=40"});
  ASSERT_TRUE(std::holds_alternative<Options>(parsed)) << std::get<UsageError>(parsed).message;
  EXPECT_EQ(std::get<Options>(parsed).replugAfterMs, 250);
  EXPECT_EQ(std::get<Options>(parsed).unpluggedForMs, 40);
  EXPECT_EQ(std::get<Options>(Parse({"--replug-after", "1"})).unpluggedForMs, 1000) << "default gap";
}

struct BadCase {
  const char* name;
  std::vector<std::string> args;
  // Matched as a substring, so a row names only the part of the text it cares about.
  const char* message;  // a fragment of the error
};

class BadOptions : public ::testing::TestWithParam<BadCase> {};

TEST_P(BadOptions, AreAUsageError) {
  const auto parsed = Parse(GetParam().args);
  ASSERT_TRUE(std::holds_alternative<UsageError>(parsed));
  EXPECT_NE(std::get<UsageError>(parsed).message.find(GetParam().message), std::string::npos)
      << std::get<UsageError>(parsed).message;
}

// The ranges checked here are 1 to 50 for --com and 1 to 3600000 ms for both replug times. A bare
// word is reported as an unknown option, and --unplugged-for is refused without --replug-after.
INSTANTIATE_TEST_SUITE_P(
    Options, BadOptions,
    ::testing::Values(BadCase{"com_0", {"--com", "0"}, "1 to 50"}, BadCase{"com_51", {"--com", "51"}, "1 to 50"},
                      BadCase{"com_not_a_number", {"--com", "1x"}, "1 to 50"},
                      BadCase{"com_without_value", {"--com"}, "needs a value"},
                      BadCase{"unknown_fault", {"--fault", "ram"}, "unknown fault 'ram'"},
                      BadCase{"unknown_option", {"--slow"}, "unknown option '--slow'"},
                      BadCase{"flag_with_value", {"--fast=1"}, "takes no value"},
                      BadCase{"empty_ports_dir", {"--ports-dir="}, "needs a folder"},
                      BadCase{"positional_argument", {"COM1"}, "unknown option 'COM1'"},
                      BadCase{"replug_after_0", {"--replug-after", "0"}, "milliseconds from 1 to 3600000"},
                      BadCase{"replug_after_text", {"--replug-after", "soon"}, "milliseconds from 1"},
                      BadCase{"unplugged_for_too_long", {"--replug-after", "1", "--unplugged-for", "3600001"},
                              "milliseconds from 1 to 3600000"},
                      BadCase{"unplugged_for_alone", {"--unplugged-for", "10"}, "needs --replug-after"}),
    [](const auto& info) { return std::string(info.param.name); });

// Every fault in kAllFaults must have its name in the usage text, so a new fault that is left out
// of the help fails here.
TEST(Options, UsageNamesEveryFault) {
  const std::string usage = UsageText();
  for (Fault fault : kAllFaults) EXPECT_NE(usage.find(FaultName(fault)), std::string::npos);
}

}  // namespace
}  // namespace vk::sim
