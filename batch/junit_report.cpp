/*
 * Renders a batch result as JUnit XML and writes report text to files. JUnitXml first sums the
 * counts of every unit for the root testsuites element. It then appends one testsuite per unit
 * through WriteSuite, numbering them from 0 and passing a host name looked up once. Each suite
 * holds a property list, an extra error test case when the unit's port failed to open, and then
 * one test case per step. Every attribute value and element text goes through Xml, so plan names,
 * replies and paths cannot break the markup.
 */
#include <unistd.h>

#include <cstdio>

#include "batch/reports.h"

namespace vk::batch {

namespace {

// XML 1.0 text: the five markup characters escaped, line breaks kept in
// text but encoded in attributes, and control characters XML cannot carry
// at all replaced by "?".
std::string Xml(std::string_view text, bool attribute) {
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    switch (ch) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      // A double quote needs escaping only inside an attribute, and Attr always wraps values in
      // double quotes; single quotes pass unchanged for the same reason.
      case '"': out += attribute ? "&quot;" : "\""; break;
      case '\n': out += attribute ? "&#10;" : "\n"; break;
      case '\t': out += attribute ? "&#9;" : "\t"; break;
      // A carriage return is encoded even in text, because an XML parser turns a literal CR or
      // CRLF into a plain line feed.
      case '\r': out += "&#13;"; break;
      // The byte is compared as unsigned, so bytes 0x80 and up, such as parts of UTF-8 sequences,
      // are copied unchanged instead of being taken for control characters.
      default: out += c < 0x20 || c == 0x7f ? '?' : ch; break;
    }
  }
  return out;
}

std::string Attr(std::string_view name, std::string_view value) {
  return " " + std::string(name) + "=\"" + Xml(value, true) + "\"";
}

// Fixed three decimals: 1.23456 becomes "1.235".
std::string Seconds(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", seconds);
  return text;
}

std::string HostName() {
  char name[256] = {};
  // The buffer is zeroed and gethostname gets one byte less than it holds, so the name stays
  // terminated even when it is truncated; on failure the report says localhost.
  if (gethostname(name, sizeof name - 1) != 0) return "localhost";
  return name;
}

struct Counts {
  std::size_t tests = 0, failures = 0, errors = 0, skipped = 0;
  Counts& operator+=(const Counts& other) {
    tests += other.tests;
    failures += other.failures;
    errors += other.errors;
    skipped += other.skipped;
    return *this;
  }
};

// Counts one test per step plus one for an open error, matching the test cases WriteSuite writes;
// a step that neither failed nor was skipped counts only toward tests.
Counts CountOf(const UnitResult& unit) {
  Counts counts;
  counts.tests = unit.steps.size();
  for (const StepResult& step : unit.steps) {
    counts.failures += step.verdict == Verdict::kFail ? 1 : 0;
    counts.skipped += step.verdict == Verdict::kSkipped ? 1 : 0;
  }
  if (!unit.openError.empty()) {
    ++counts.tests;
    ++counts.errors;
  }
  return counts;
}

std::string CountAttrs(const Counts& counts) {
  return Attr("tests", std::to_string(counts.tests)) + Attr("failures", std::to_string(counts.failures)) +
         Attr("errors", std::to_string(counts.errors)) + Attr("skipped", std::to_string(counts.skipped));
}

// "06 Test pameti": numbered so that the plan's order survives sorting.
std::string CaseName(const StepResult& step, std::size_t stepCount) {
  const std::size_t width = std::to_string(stepCount).size();
  std::string number = std::to_string(step.index);
  // Pads with zeros to the digit count of the step total: with 12 steps, index 6 gives "06". The
  // min keeps the padding at zero, instead of wrapping, when the index has more digits than the
  // total.
  number.insert(0, width - std::min(width, number.size()), '0');
  return number + " " + step.name;
}

void WriteSuite(std::string& xml, const BatchResult& batch, const UnitResult& unit, std::size_t id,
                const std::string& host) {
  const Counts counts = CountOf(unit);
  xml += "  <testsuite" + Attr("name", unit.PortName()) + Attr("id", std::to_string(id)) +
         Attr("package", batch.title) + CountAttrs(counts) + Attr("time", Seconds(unit.seconds)) +
         Attr("timestamp", batch.startedAt) + Attr("hostname", host) + ">\n";
  xml += "    <properties>\n";
  xml += "      <property" + Attr("name", "plan") + Attr("value", batch.planPath) + "/>\n";
  xml += "      <property" + Attr("name", "port") + Attr("value", unit.PortName()) + "/>\n";
  if (!unit.transcriptPath.empty()) {
    xml += "      <property" + Attr("name", "transcript") + Attr("value", unit.transcriptPath) + "/>\n";
  }
  if (!unit.capturePath.empty()) {
    xml += "      <property" + Attr("name", "capture") + Attr("value", unit.capturePath) + "/>\n";
  }
  xml += "    </properties>\n";
  // A port that would not open becomes its own test case carrying an error, which is the extra
  // test and error that CountOf adds.
  if (!unit.openError.empty()) {
    xml += "    <testcase" + Attr("name", "open " + unit.PortName()) + Attr("classname", unit.PortName()) +
           Attr("time", "0.000") + ">\n";
    xml += "      <error" + Attr("message", unit.openError) + Attr("type", "open") + "/>\n";
    xml += "    </testcase>\n";
  }
  for (const StepResult& step : unit.steps) {
    xml += "    <testcase" + Attr("name", CaseName(step, unit.steps.size())) + Attr("classname", unit.PortName()) +
           Attr("time", Seconds(step.seconds)) + ">\n";
    if (step.verdict == Verdict::kFail) {
      // A failed step puts the reply in the element text, where line breaks are kept; the reason
      // goes in the attribute.
      xml += "      <failure" + Attr("message", step.reason) + Attr("type", "fail") + ">" +
             Xml("The reply as the screen showed it:\n" + step.reply, false) + "</failure>\n";
    } else if (step.verdict == Verdict::kSkipped) {
      xml += "      <skipped" + Attr("message", step.reason) + "/>\n";
    }
    xml += "    </testcase>\n";
  }
  xml += "    <system-out>" + Xml(unit.PortName() + ": " + PassedCount(unit), false) + "</system-out>\n";
  xml += "    <system-err></system-err>\n";
  xml += "  </testsuite>\n";
}

}  // namespace

std::string JUnitXml(const BatchResult& batch) {
  Counts total;
  for (const UnitResult& unit : batch.units) total += CountOf(unit);
  const std::string host = HostName();
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  xml += "<testsuites" + Attr("name", batch.title) + CountAttrs(total) + Attr("time", Seconds(batch.seconds)) + ">\n";
  std::size_t id = 0;
  // Ids follow the order of batch.units and start at 0.
  for (const UnitResult& unit : batch.units) WriteSuite(xml, batch, unit, id++, host);
  xml += "</testsuites>\n";
  return xml;
}

std::string WriteTextFile(const std::string& path, const std::string& text) {
  std::FILE* file = std::fopen(path.c_str(), "w");
  if (file == nullptr) return "cannot create " + path;
  // A short write and a failing close, which can flush buffered data, both give "cannot write"; an
  // empty string means success.
  const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  const bool closed = std::fclose(file) == 0;
  return written && closed ? std::string() : "cannot write " + path;
}

}  // namespace vk::batch
