// The reports: JUnit XML as CI servers read it, the JSON summary, and the
// transcript, which must give back every byte that crossed the line.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "batch/reports.h"
#include "batch/transcript.h"
#include "tests/batch/junit_check.h"
#include "tests/support/pty_pair.h"

namespace vk::batch {
namespace {

// Builds results by hand and checks three outputs: JUnitXml read back through test::ReadJUnit,
// JsonSummary parsed with nlohmann::json, and a Transcript file parsed line by line. MixedBatch
// holds a passing unit, a failing unit whose names and reply carry markup and control bytes, and a
// unit whose port did not open, so every verdict and escaping path shows up in one batch. The
// transcript test writes a note, sent bytes and received bytes, then rebuilds both byte streams
// with UnescapeTranscriptBytes and compares them with the originals.
StepResult Step(std::size_t index, std::string name, Verdict verdict, std::string reason = {}, std::string reply = {}) {
  StepResult step;
  step.index = index;
  step.name = std::move(name);
  step.verdict = verdict;
  step.reason = std::move(reason);
  step.reply = std::move(reply);
  step.seconds = 0.25 * static_cast<double>(index);
  return step;
}

// Three units: one passed, one failed with markup and control bytes in its
// texts, one whose port could not be opened.
BatchResult MixedBatch() {
  BatchResult batch;
  // The &, quotes and angle brackets here and in the title exercise escaping in both formats.
  batch.planPath = "plans/a&b.plan";
  batch.title = "Zkouska \"A\" <B>";
  batch.startedAt = "2026-12-12T14:03:07";
  batch.seconds = 3.5;

  UnitResult passed;
  passed.port = 1;
  passed.steps = {Step(1, "Napoveda", Verdict::kPass), Step(2, "Test pameti", Verdict::kPass)};
  passed.transcriptPath = "r/COM1.transcript.txt";
  passed.capturePath = "r/COM1.cap";

  UnitResult failed;
  failed.port = 2;
  failed.steps = {Step(1, "Napoveda", Verdict::kPass),
                  Step(2, "Test <LED> & \"diod\"", Verdict::kFail, "fail text: Vysledek: CHYBA - LED 5 nesviti",
                       "LED 5: CHYBA\nVysledek: CHYBA - LED 5 nesviti\x01\x1b]"),
                  Step(3, "Reset", Verdict::kSkipped, "not run: step 2 failed and stops the plan")};

  UnitResult unopened;
  unopened.port = 9;
  unopened.openError = "EBadId: ie_BadId - Specified comport doesn't exist";
  unopened.steps = {Step(1, "Napoveda", Verdict::kSkipped, "not run: the port could not be opened"),
                    Step(2, "Test pameti", Verdict::kSkipped, "not run: the port could not be opened")};

  batch.units = {passed, failed, unopened};
  return batch;
}

TEST(JUnitReport, IsValidAndCarriesEveryVerdict) {
  const test::JUnitFile junit = test::ReadJUnit(JUnitXml(MixedBatch()));
  for (const std::string& problem : junit.problems) ADD_FAILURE() << problem;
  ASSERT_EQ(junit.suites.size(), 3u);

  const test::JUnitSuite& passed = junit.suites[0];
  EXPECT_EQ(passed.name, "COM1");
  EXPECT_EQ(passed.properties.at("transcript"), "r/COM1.transcript.txt");
  EXPECT_EQ(passed.properties.at("plan"), "plans/a&b.plan");
  ASSERT_EQ(passed.cases.size(), 2u);
  // Case names are the step index followed by the name; with fewer than ten steps no padding
  // appears.
  EXPECT_EQ(passed.cases[0].name, "1 Napoveda");
  EXPECT_EQ(passed.cases[1].outcome, "pass");

  const test::JUnitSuite& failed = junit.suites[1];
  ASSERT_EQ(failed.cases.size(), 3u);
  EXPECT_EQ(failed.cases[1].name, "2 Test <LED> & \"diod\"");
  EXPECT_EQ(failed.cases[1].outcome, "failure");
  EXPECT_EQ(failed.cases[1].message, "fail text: Vysledek: CHYBA - LED 5 nesviti");
  // The \x01 and ESC bytes each become '?'; the printable ']' after them is kept.
  EXPECT_NE(failed.cases[1].text.find("LED 5: CHYBA\nVysledek: CHYBA - LED 5 nesviti??]"), std::string::npos)
      << "the reply, with the bytes XML cannot carry as '?': " << failed.cases[1].text;
  EXPECT_EQ(failed.cases[2].outcome, "skipped");
  EXPECT_EQ(failed.cases[2].message, "not run: step 2 failed and stops the plan");

  const test::JUnitSuite& unopened = junit.suites[2];
  // The unit whose port did not open gets an extra 'open COMn' error case ahead of its two skipped
  // steps, so three cases.
  ASSERT_EQ(unopened.cases.size(), 3u);
  EXPECT_EQ(unopened.cases[0].name, "open COM9");
  EXPECT_EQ(unopened.cases[0].outcome, "error");
  EXPECT_EQ(unopened.cases[0].message, "EBadId: ie_BadId - Specified comport doesn't exist");
}

TEST(JUnitReport, CaseNumbersArePaddedSoThePlansOrderSurvivesSorting) {
  BatchResult batch = MixedBatch();
  UnitResult& unit = batch.units[0];
  unit.steps.clear();
  // With twelve steps the numbers get two digits, so step 1 becomes '01' and the names sort in
  // plan order.
  for (std::size_t i = 1; i <= 12; ++i) unit.steps.push_back(Step(i, "s", Verdict::kPass));
  const test::JUnitFile junit = test::ReadJUnit(JUnitXml(batch));
  EXPECT_TRUE(junit.problems.empty());
  EXPECT_EQ(junit.suites[0].cases[0].name, "01 s");
  EXPECT_EQ(junit.suites[0].cases[11].name, "12 s");
}

TEST(JsonSummary, HoldsTheSameFacts) {
  const auto json = nlohmann::json::parse(JsonSummary(MixedBatch()));
  // The failed unit and the unopened unit make the batch verdict fail.
  EXPECT_EQ(json["verdict"], "fail");
  EXPECT_EQ(json["title"], "Zkouska \"A\" <B>");
  ASSERT_EQ(json["units"].size(), 3u);
  EXPECT_EQ(json["units"][0]["verdict"], "pass");
  EXPECT_EQ(json["units"][0]["passed"], 2);
  EXPECT_TRUE(json["units"][0]["open_error"].is_null());
  const auto& failed = json["units"][1];
  EXPECT_EQ(failed["verdict"], "fail");
  EXPECT_EQ(failed["failed"], 1);
  EXPECT_EQ(failed["skipped"], 1);
  EXPECT_EQ(failed["steps"][1]["reason"], "fail text: Vysledek: CHYBA - LED 5 nesviti");
  // JSON keeps the reply's control bytes as they are, unlike the '?' in JUnit.
  EXPECT_EQ(failed["steps"][1]["reply"], "LED 5: CHYBA\nVysledek: CHYBA - LED 5 nesviti\x01\x1b]");
  // A unit without a transcript path gets null, not an empty string.
  EXPECT_TRUE(failed["transcript"].is_null());
  EXPECT_EQ(json["units"][2]["open_error"], "EBadId: ie_BadId - Specified comport doesn't exist");
}

TEST(Transcript, GivesBackEveryByteInOrder) {
  vk::test::TempDir dir;
  const std::string path = dir / "t.txt";
  std::string sent = "T";
  // A backslash, a zero byte and 0xff each test escaping; sizeof raw - 1 keeps the embedded zero
  // and drops only the terminator.
  const char raw[] = "\r\n\x1b[1;37m=== T ===\\\x00\xff\r\nno line end";
  const std::string received(raw, sizeof raw - 1);
  {
    Transcript transcript(path, TimePoint{});
    ASSERT_TRUE(transcript.IsOpen());
    transcript.Note("step 1/1 T", TimePoint{} + std::chrono::microseconds(5));
    transcript.Sent(sent, TimePoint{} + std::chrono::microseconds(6));
    transcript.Received(received, TimePoint{} + std::chrono::milliseconds(2));
  }
  std::ifstream in(path);
  std::string line, gotSent, gotReceived;
  std::vector<std::string> notes;
  std::getline(in, line);
  EXPECT_EQ(line.rfind("# vomblik7-batch transcript", 0), 0u);
  int receivedLines = 0;
  while (std::getline(in, line)) {
    const std::size_t space = line.find(' ');
    ASSERT_NE(space, std::string::npos) << line;
    // Each line is '<seconds> <kind> <body>': the kind is the character after the first space and
    // the body starts two characters later; '#' marks a note, '>' sent bytes and '<' received
    // bytes.
    const char kind = line[space + 1];
    const std::string body = line.substr(space + 3);
    if (kind == '#') {
      notes.push_back(line.substr(0, space) + " " + body);
      continue;
    }
    const auto bytes = UnescapeTranscriptBytes(body);
    ASSERT_TRUE(bytes.has_value()) << line;
    (kind == '>' ? gotSent : gotReceived) += *bytes;
    receivedLines += kind == '<' ? 1 : 0;
  }
  // Times are seconds from the start with six decimals, so 5 microseconds is written as 0.000005.
  EXPECT_EQ(notes, (std::vector<std::string>{"0.000005 step 1/1 T"}));
  EXPECT_EQ(gotSent, sent);
  EXPECT_EQ(gotReceived, received);
  // The received bytes hold two line feeds and a final unterminated piece, giving three '<' lines.
  EXPECT_EQ(receivedLines, 3) << "a received line ends after each line feed";
}

TEST(Transcript, MalformedEscapesAreRefused) {
  // \x41 is 'A' and \x5c is a backslash; an escape takes exactly two hex digits.
  EXPECT_EQ(UnescapeTranscriptBytes("a\\x41\\x5c"), "aA\\");
  // Each input is refused for a lone backslash, too few hex digits, an unknown escape letter or a
  // non-hex digit.
  for (const char* bad : {"\\", "\\x", "\\x4", "\\y41", "\\xg1"}) {
    EXPECT_FALSE(UnescapeTranscriptBytes(bad).has_value()) << bad;
  }
}

}  // namespace
}  // namespace vk::batch
