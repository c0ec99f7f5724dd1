/*
 * Builds the report snippets declared in report_text.h. Each helper returns a fresh string that
 * joins the colour constants, CR LF and the given text, and ends coloured words with kNormal.
 */
#include "sim/report_text.h"

#include <cstdio>

namespace vk::sim::text {

std::string ClearScreen() { return std::string(kNormal) + "\x1b[2J\x1b[H"; }

std::string CursorTo(int row, int column) { return "\x1b[" + std::to_string(row) + ';' + std::to_string(column) + 'H'; }

std::string Header(char letter, std::string_view title) {
  std::string out(kCrLf);
  out += kTitle;
  out += "=== ";
  out += letter;
  out += ": ";
  out += title;
  out += " ===";
  out += kNormal;
  out += kCrLf;
  return out;
}

std::string OkWord() { return std::string(kOk) + "OK" + std::string(kNormal); }
std::string ErrorWord() { return std::string(kError) + "CHYBA" + std::string(kNormal); }

std::string ResultOk(std::string_view detail) {
  std::string out = "Vysledek: " + OkWord();
  if (!detail.empty()) {
    out += " - ";
    out += detail;
  }
  out += kCrLf;
  return out;
}

std::string ResultError(std::string_view detail) {
  std::string out = "Vysledek: " + ErrorWord() + " - ";
  out += detail;
  out += kCrLf;
  return out;
}

std::string Hex2(unsigned value) {
  char buffer[8];
  // The mask keeps the output at exactly two digits: 0x1AB prints as AB.
  std::snprintf(buffer, sizeof buffer, "%02X", value & 0xffu);
  return buffer;
}

std::string Hex4(unsigned value) {
  char buffer[8];
  // Same masking for four digits: 0x12345 prints as 2345.
  std::snprintf(buffer, sizeof buffer, "%04X", value & 0xffffu);
  return buffer;
}

}  // namespace vk::sim::text
