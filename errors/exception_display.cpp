/*
 * Builds the default handler's caption and text for an exception, and its demangled class name
 * without the vk:: prefix for console output.
 */
#include "errors/exception_display.h"

#include <cxxabi.h>

#include <cstdlib>
#include <typeinfo>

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

std::string ExceptionClassName(const std::exception& error) {
  int status = 0;
  char* name = abi::__cxa_demangle(typeid(error).name(), nullptr, nullptr, &status);
  // Falls back to the raw typeid name when demangling fails; name may then be null, which free
  // accepts.
  std::string text = status == 0 && name != nullptr ? name : typeid(error).name();
  std::free(name);
  if (text.rfind("vk::", 0) == 0) text.erase(0, 4);
  return text;
}

}  // namespace vk
