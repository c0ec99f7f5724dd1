#include "comport/port_chooser.h"

#include <charconv>
#include <cstdint>

namespace vk {

namespace {

IPortChooser* installedChooser = nullptr;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

IPortChooser* InstalledPortChooser() { return installedChooser; }

IPortChooser* InstallPortChooser(IPortChooser* chooser) {
  IPortChooser* previous = installedChooser;
  installedChooser = chooser;
  return previous;
}

int StrToInt(std::string_view text) {
  const auto invalid = [text] {
    return EConvertError("'" + std::string(text) + "' is not a valid integer value");
  };
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && IsBlank(text[begin])) ++begin;
  while (end > begin && IsBlank(text[end - 1])) --end;
  std::string_view number = text.substr(begin, end - begin);
  // from_chars takes a leading minus but no plus.
  if (number.size() > 1 && number[0] == '+' && number[1] != '-') number.remove_prefix(1);
  if (number.empty()) throw invalid();
  std::int32_t value = 0;
  const auto [rest, error] = std::from_chars(number.data(), number.data() + number.size(), value);
  if (error != std::errc() || rest != number.data() + number.size()) throw invalid();
  return value;
}

int PortNumberOfItem(std::string_view itemText) {
  return StrToInt(itemText.size() > 3 ? itemText.substr(3) : std::string_view());
}

}  // namespace vk
