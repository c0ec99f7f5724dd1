#include "errors/exception_display.h"

namespace vk {

std::string DisplayedMessage(std::string_view message) {
  std::string shown(message);
  if (!shown.empty() && static_cast<unsigned char>(shown.back()) > static_cast<unsigned char>('.')) {
    shown.push_back('.');
  }
  return shown;
}

ExceptionDisplay DefaultExceptionDisplay(const std::exception& error) {
  return {kApplicationTitle, DisplayedMessage(error.what())};
}

}  // namespace vk
