#pragma once
// The base of every exception the serial layer raises: it holds the message
// the operator sees. Throw by value, catch by reference.

#include <exception>
#include <string>

namespace vk {

class Exception : public std::exception {
 public:
  explicit Exception(std::string message) : message_(std::move(message)) {}
  const char* what() const noexcept override { return message_.c_str(); }
  const std::string& Message() const noexcept { return message_; }

 private:
  std::string message_;
};

}  // namespace vk
