#pragma once
// The batch's reports besides the transcripts:
// - JUnit XML, the format CI servers and test managers read: one <testsuite>
//   per unit (named after its port), one <testcase> per step ("06 Test
//   pameti"), a failed step's <failure> carrying the reason as its message
//   and the reply as the screen showed it as its text, an unrun step's
//   <skipped>, and a port that could not be opened as an extra <testcase>
//   "open COM9" with an <error>;
// - a JSON summary with the same facts for scripts: per unit its verdict,
//   counts, files and steps (verdict, reason, reply, times).

#include <string>

#include "batch/results.h"

namespace vk::batch {

std::string JUnitXml(const BatchResult& batch);
std::string JsonSummary(const BatchResult& batch);

// Writes the file whole; an error message, or empty.
std::string WriteTextFile(const std::string& path, const std::string& text);

}  // namespace vk::batch
