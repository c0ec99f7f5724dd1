#pragma once
// What the default handler shows for an exception that leaves an event
// handler: a message box captioned with the application title, whose text is
// the exception's message with a full stop added when the message's last
// byte sorts after "." (so "...doesn't exist" gains one, while a cleaned
// system text ending in a space, or a text ending in "!", does not). An empty
// message stays empty. The toolkit's message box itself lives with the app.

#include <exception>
#include <string>
#include <string_view>

namespace vk {

inline constexpr const char* kApplicationTitle = "Vomblik7";

struct ExceptionDisplay {
  std::string caption;
  std::string text;
};

// The message as shown: "." appended when its last byte is above '.'.
std::string DisplayedMessage(std::string_view message);

// Caption and text for the exception (its what() is the message).
ExceptionDisplay DefaultExceptionDisplay(const std::exception& error);

// The exception's class without the namespace, as console programs name it
// before the message: "EBadId" for a vk::EBadId.
std::string ExceptionClassName(const std::exception& error);

}  // namespace vk
