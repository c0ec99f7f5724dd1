#pragma once
// Deterministic input for the terminal benchmarks: what a bench unit sends.

#include <cstddef>
#include <string>

namespace vk::bench {

// Device-style ANSI output: coloured headings and verdicts, cursor-addressed
// tables, status lines saved and restored around, erases, and long scrolling
// hex dumps, all with CR LF line ends. About `bytes` long.
std::string MixedAnsiCorpus(std::size_t bytes);

// Plain printable text in lines of varying length with CR LF.
std::string PlainTextCorpus(std::size_t bytes);

}  // namespace vk::bench
