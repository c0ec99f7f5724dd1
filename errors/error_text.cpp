#include "errors/error_text.h"

#include <cstdlib>

#include "errors/serial_layer.h"
#include "errors/string_resource.h"
#include "platform/syserror.h"

namespace vk {

std::string CutText(std::string text, std::size_t max) {
  if (text.size() <= max) return text;
  std::size_t end = max;
  // Step back over continuation bytes so the cut lands before a whole character.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  text.resize(end);
  return text;
}

std::string CleanSystemText(std::string_view text) {
  std::string cleaned;
  cleaned.reserve(text.size());
  for (char c : text) {
    const char ch = static_cast<unsigned char>(c) < 32 ? ' ' : c;
    if (ch == ' ' && !cleaned.empty() && cleaned.back() == ' ') continue;
    cleaned.push_back(ch);
  }
  return cleaned;
}

std::string ErrorText(std::int32_t code) {
  // The code is taken as a 16-bit signed number; its magnitude is the id.
  const std::int32_t id = std::abs(static_cast<std::int32_t>(static_cast<std::int16_t>(code)));
  std::string text;
  if (const TAdStringResource* table = ErrorStrings(); table != nullptr) {
    text = CutText(table->TextOf(id));
  }
  if (text.empty()) {
    text = CutText(CleanSystemText(platform::SystemMessageText(static_cast<std::uint32_t>(id))));
  }
  return text;
}

}  // namespace vk
