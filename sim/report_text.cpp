#include "sim/report_text.h"

#include <cstdio>

namespace vk::sim::text {

std::string clear_screen() { return std::string(kNormal) + "\x1b[2J\x1b[H"; }

std::string cursor_to(int row, int column) {
  return "\x1b[" + std::to_string(row) + ';' + std::to_string(column) + 'H';
}

std::string header(char letter, std::string_view title) {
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

std::string ok_word() { return std::string(kOk) + "OK" + std::string(kNormal); }
std::string error_word() { return std::string(kError) + "CHYBA" + std::string(kNormal); }

std::string result_ok(std::string_view detail) {
  std::string out = "Vysledek: " + ok_word();
  if (!detail.empty()) {
    out += " - ";
    out += detail;
  }
  out += kCrLf;
  return out;
}

std::string result_error(std::string_view detail) {
  std::string out = "Vysledek: " + error_word() + " - ";
  out += detail;
  out += kCrLf;
  return out;
}

std::string hex2(unsigned value) {
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "%02X", value & 0xffu);
  return buffer;
}

std::string hex4(unsigned value) {
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "%04X", value & 0xffffu);
  return buffer;
}

}  // namespace vk::sim::text
