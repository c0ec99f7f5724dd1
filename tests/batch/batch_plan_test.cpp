// The test plan's parser: what a technician writes, and every mistake told
// with its line and column.
#include "batch/plan.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "tests/support/pty_pair.h"

namespace vk::batch {
namespace {

// Tests ParsePlan and LoadPlan, which return either a Plan or a PlanError that carries a line, a
// column and a message, together with Pattern and LineAround. Parsed records a parse error as a
// test failure and falls back to an empty Plan, so the test can go on. Separate tests read every
// key, with [defaults] filling in steps and step keys overriding them, and check the built-in line
// settings and times when those sections are missing. A parameterised table checks each refused
// plan's message fragment and its place in the file.
Plan Parsed(const std::string& text) {
  auto parsed = ParsePlan(text, "t.plan");
  if (auto* error = std::get_if<PlanError>(&parsed)) ADD_FAILURE() << error->ToString();
  return std::holds_alternative<Plan>(parsed) ? std::get<Plan>(std::move(parsed)) : Plan{};
}

TEST(Plan, ReadsEveryKeyWithDefaultsAndOverrides) {
  const Plan plan = Parsed(R"(
title = "Bench 4"
[line]
baud = 19200
data_bits = 7
parity = "even"
stop_bits = 1
[defaults]
timeout = 3
settle = 0
fail = 'CHYBA'
stop_on_fail = true

[[step]]
name = "first"
send = "T"
pass = 'OK'

[[step]]
name = "second"
send = "D"
pass = 'Vypsano'
fail = 'nope'
timeout = 0.5
settle = 1.5
stop_on_fail = false
[[step.prompt]]
when = 'zrusit:$'
keys = "0000-00FF\r"
[[step.prompt]]
when = 'again'
keys = "\u001b"
)");
  EXPECT_EQ(plan.title, "Bench 4");
  EXPECT_EQ(plan.line.baud, 19200);
  EXPECT_EQ(plan.line.dataBits, 7);
  // parity = "even" becomes the pEven constant.
  EXPECT_EQ(plan.line.parity, pEven);
  EXPECT_EQ(plan.line.stopBits, 1);
  ASSERT_EQ(plan.steps.size(), 2u);

  const Step& first = plan.steps[0];
  EXPECT_EQ(first.name, "first");
  EXPECT_EQ(first.send, "T");
  EXPECT_EQ(first.pass.Source(), "OK");
  ASSERT_TRUE(first.fail.has_value());
  EXPECT_EQ(first.fail->Source(), "CHYBA") << "from [defaults]";
  EXPECT_EQ(first.timeoutSeconds, 3);
  EXPECT_EQ(first.settleSeconds, 0);
  EXPECT_TRUE(first.stopOnFail);
  EXPECT_EQ(first.line, 14);

  const Step& second = plan.steps[1];
  EXPECT_EQ(second.fail->Source(), "nope");
  EXPECT_EQ(second.timeoutSeconds, 0.5);
  EXPECT_EQ(second.settleSeconds, 1.5);
  EXPECT_FALSE(second.stopOnFail);
  ASSERT_EQ(second.prompts.size(), 2u);
  EXPECT_EQ(second.prompts[0].keys, "0000-00FF\r");
  EXPECT_EQ(second.prompts[1].keys, "\x1b");
  EXPECT_TRUE(second.prompts[0].when.Matches("...ESC = zrusit:\nnext")) << "$ ends a line";
}

TEST(Plan, WithoutLineOrDefaultsUsesTheUnitsLineAndTheProgramsTimes) {
  const Plan plan = Parsed("[[step]]\nname = 'x'\npass = 'y'\n");
  EXPECT_EQ(plan.title, "t.plan") << "the file's name";
  EXPECT_EQ(plan.line.baud, 9600);
  EXPECT_EQ(plan.line.dataBits, 8);
  EXPECT_EQ(plan.line.parity, pNone);
  EXPECT_EQ(plan.line.stopBits, 2);
  // LineText gives the baud rate, data bits, parity letter and stop bits, for example 9600 8N2.
  EXPECT_EQ(LineText(plan.line), "9600 8N2");
  EXPECT_EQ(plan.steps[0].timeoutSeconds, kDefaultTimeoutSeconds);
  EXPECT_EQ(plan.steps[0].settleSeconds, kDefaultSettleSeconds);
  EXPECT_FALSE(plan.steps[0].fail.has_value());
  EXPECT_TRUE(plan.steps[0].send.empty()) << "a step may only wait";
}

TEST(Plan, TheShippedPlanCoversTheWholeMenu) {
  // VK_SOURCE_DIR joins the path as adjacent string literals, so the plan is read from the source
  // tree.
  const auto parsed = LoadPlan(VK_SOURCE_DIR "/plans/zev3sim.plan");
  ASSERT_TRUE(std::holds_alternative<Plan>(parsed)) << std::get<PlanError>(parsed).ToString();
  std::set<std::string> letters;
  for (const Step& step : std::get<Plan>(parsed).steps) letters.insert(step.send);
  // Equal sends collapse in the set; adding or dropping a menu letter in the shipped plan fails
  // this test.
  EXPECT_EQ(letters, (std::set<std::string>{"U", "F", "X", "A", "E", "T", "L", "R", "J", "W", "D", "B", "M", "H"}));
}

struct BadPlan {
  const char* name;
  std::string text;
  int line;
  int column;            // 0: not checked
  const char* message;   // a fragment
};

class BadPlans : public ::testing::TestWithParam<BadPlan> {};

TEST_P(BadPlans, SayWhatAndWhere) {
  const BadPlan& row = GetParam();
  const auto parsed = ParsePlan(row.text, "bad.plan");
  ASSERT_TRUE(std::holds_alternative<PlanError>(parsed)) << "accepted:\n" << row.text;
  const PlanError& error = std::get<PlanError>(parsed);
  EXPECT_EQ(error.line, row.line) << error.ToString();
  if (row.column != 0) {
    EXPECT_EQ(error.column, row.column) << error.ToString();
  }
  EXPECT_NE(error.message.find(row.message), std::string::npos) << error.ToString();
  const std::string place = row.line > 0 ? "bad.plan:" + std::to_string(row.line) + ":" : "bad.plan: ";
  // rfind with position 0 returns 0 only when ToString starts with place.
  EXPECT_EQ(error.ToString().rfind(place, 0), 0u) << error.ToString();
}

const std::string kStep = "[[step]]\nname = 'n'\npass = 'p'\n";

// Columns are 1-based and point at the offending value: in 'pass = 5' the 5 is at column 8, in
// 'timeout = 0' the 0 is at column 11, and in the empty-keys prompt the '' starts at column 33.
// For non-ASCII text the column is that of the first byte above 127. send_too_long uses 1025
// characters, one over the limit.
INSTANTIATE_TEST_SUITE_P(
    Plan, BadPlans,
    ::testing::Values(
        BadPlan{"toml_unterminated_string", kStep + "send = \"T\n", 4, 0, "string"},
        BadPlan{"toml_duplicate_key", kStep + "pass = 'q'\n", 4, 0, "pass"},
        // The parser library takes a header's first character for part of a key.
        BadPlan{"table_header_opening_a_comment", kStep + "[# a comment]\n", 4, 2,
                "expected bare key starting character or string delimiter, saw '#'"},
        BadPlan{"array_header_opening_a_comment", kStep + "[[#\n", 4, 3, "saw '#'"},
        BadPlan{"unknown_top_level_key", "titel = 'x'\n" + kStep, 1, 1, "unknown key 'titel'"},
        BadPlan{"single_bracket_step", "[step]\nname = 'n'\npass = 'p'\n", 1, 0, "[[step]] (two brackets)"},
        BadPlan{"step_without_name", "title = 't'\n\n[[step]]\npass = 'p'\n", 3, 0, "step 1: needs a 'name'"},
        BadPlan{"second_step_without_pass", kStep + "[[step]]\nname = 'm'\n", 4, 0, "step 2: needs 'pass'"},
        BadPlan{"typo_in_a_step_key", kStep + "timout = 3\n", 4, 1, "step 1: unknown key 'timout'"},
        BadPlan{"pass_is_a_number", "[[step]]\nname = 'n'\npass = 5\n", 3, 8, "'pass' must be a string"},
        BadPlan{"bad_regular_expression", "[[step]]\nname = 'n'\npass = '(unclosed'\n", 3, 8,
                "'pass' is no valid regular expression: missing ): (unclosed"},
        BadPlan{"bad_fail_in_defaults", "[defaults]\nfail = '[z-a]'\n" + kStep, 2, 8, "no valid regular expression"},
        BadPlan{"zero_timeout", kStep + "timeout = 0\n", 4, 11, "'timeout' must be a number of seconds above 0"},
        BadPlan{"timeout_as_text", kStep + "timeout = '5'\n", 4, 11, "must be a number of seconds, not a string"},
        BadPlan{"negative_settle", kStep + "settle = -1\n", 4, 10, "'settle' must be a number of seconds from 0"},
        BadPlan{"endless_timeout", kStep + "timeout = inf\n", 4, 11, "at most 3600"},
        BadPlan{"baud_out_of_range", "[line]\nbaud = 10\n" + kStep, 2, 8, "'baud' must be from 50 to 4000000"},
        BadPlan{"unknown_parity", "[line]\nparity = 'strange'\n" + kStep, 2, 10, "none, odd, even, mark or space"},
        BadPlan{"three_stop_bits", "[line]\nstop_bits = 3\n" + kStep, 2, 13, "from 1 to 2"},
        BadPlan{"nine_data_bits", "[line]\ndata_bits = 9\n" + kStep, 2, 13, "from 5 to 8"},
        BadPlan{"prompt_without_keys", kStep + "prompt = [ { when = 'x' } ]\n", 4, 12, "needs 'keys'"},
        BadPlan{"prompt_with_empty_keys", kStep + "prompt = [ { when = 'x', keys = '' } ]\n", 4, 33,
                "'keys' must not be empty"},
        BadPlan{"prompt_not_a_table", kStep + "prompt = [ 'x' ]\n", 4, 12, "each prompt must be a table"},
        BadPlan{"send_too_long", kStep + "send = '" + std::string(1025, 'x') + "'\n", 4, 8, "longer than 1024"},
        BadPlan{"control_character_in_name", "[[step]]\nname = \"a\\u0007b\"\npass = 'p'\n", 2, 8,
                "control characters"},
        BadPlan{"empty_name", "[[step]]\nname = ''\npass = 'p'\n", 2, 8, "must not be empty"},
        // Non-ASCII text can reach the TOML library's undefined behaviour
        // (U+FECF where white space may stand): refused wherever it stands.
        BadPlan{"non_ascii_before_everything", "\xEF\xBB\x8F\n" + kStep, 1, 1, "a plan is written in ASCII"},
        BadPlan{"non_ascii_in_a_value", kStep + "fail = 'chyba \xC4\x8D'\n", 4, 15, "\\uXXXX"},
        BadPlan{"stop_on_fail_as_text", kStep + "stop_on_fail = 'yes'\n", 4, 16, "true or false"},
        BadPlan{"no_steps", "title = 'empty'\n", 0, 0, "no steps"},
        BadPlan{"empty_step_list", "step = []\n", 1, 8, "no steps"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Plan, AnUnreadableFileIsAnErrorWithoutPlace) {
  test::TempDir dir;
  const auto parsed = LoadPlan(dir / "missing.plan");
  ASSERT_TRUE(std::holds_alternative<PlanError>(parsed));
  EXPECT_EQ(std::get<PlanError>(parsed).line, 0);
  EXPECT_EQ(std::get<PlanError>(parsed).ToString(), dir / "missing.plan" + ": cannot read the plan file");
}

TEST(Pattern, AnchorsMatchPerLineAndLineAroundGivesTheWholeLine) {
  // ^ applies at each line start, so it matches after any line feed.
  const auto compiled = Pattern::Compile("^Vysledek: (OK|CHYBA)");
  ASSERT_TRUE(std::holds_alternative<Pattern>(compiled));
  const Pattern& pattern = std::get<Pattern>(compiled);
  const std::string text = "=== T ===\nVzorek 55: OK\nVysledek: CHYBA - adresa 5A3C\nend";
  // LineAround is given views into text itself, as the substr cases show, so it works from where
  // the match lies inside text.
  const auto match = pattern.Find(text);
  ASSERT_TRUE(match.has_value());
  EXPECT_EQ(*match, "Vysledek: CHYBA");
  EXPECT_EQ(LineAround(text, *match), "Vysledek: CHYBA - adresa 5A3C");
  EXPECT_FALSE(pattern.Matches("x Vysledek: OK")) << "^ is a line start, not any position";
  EXPECT_EQ(LineAround(text, std::string_view(text).substr(0, 3)), "=== T ===") << "a match at the very start";
  EXPECT_EQ(LineAround(text, std::string_view(text).substr(text.size() - 3)), "end") << "and at the very end";
  // a{1000}{1000} asks for a million repetitions, and Compile returns an error string instead of a
  // Pattern.
  EXPECT_TRUE(std::holds_alternative<std::string>(Pattern::Compile("a{1000}{1000}"))) << "too big is refused";
}

}  // namespace
}  // namespace vk::batch
