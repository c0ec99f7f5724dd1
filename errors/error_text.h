#pragma once
// The text of an error code: the code's magnitude (taken as a 16-bit number)
// is the id of its text in the error table "VODE_ERROR_STRINGS_ENGLISH". An
// id the table lacks falls back to the system's message for that number as a
// system error, cleaned to one line. The dispatch log fetches its vocabulary
// by id through the same function.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vk {

// Texts are cut to this many characters.
inline constexpr std::size_t kMaxErrorText = 255;

// The text of the code, at most 255 characters; empty when neither the table
// nor the system has one (or the serial layer is not started and the system
// has none). ErrorText(-2011) and ErrorText(2011) give the same text.
std::string ErrorText(std::int32_t code);

// The system-text cleaning: every character below 32 becomes a space, then
// runs of spaces shrink to one ("Bad thing.\r\n" -> "Bad thing. ").
std::string CleanSystemText(std::string_view text);

// Cuts the text to at most `max` bytes without splitting a UTF-8 character.
std::string CutText(std::string text, std::size_t max = kMaxErrorText);

}  // namespace vk
