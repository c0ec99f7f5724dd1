#pragma once
// Small string tables made by the tests, registered as resources for the
// length of a scope. A scope that replaces one of the program's own tables
// puts the original back when it ends, also when the test fails.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "errors/str0_format.h"
#include "platform/resources.h"

namespace vk::test {

inline std::vector<std::uint8_t> MakeTable(std::vector<std::pair<std::int32_t, std::u16string>> rows) {
  std::vector<str0::Entry> entries;
  for (auto& [id, text] : rows) entries.push_back({id, std::move(text)});
  return str0::BuildTable(entries);
}

class ScopedResource {
 public:
  ScopedResource(std::string name, std::vector<std::uint8_t> bytes,
                 platform::ResourceFaults faults = {})
      : name_(std::move(name)), bytes_(std::move(bytes)), previous_(platform::FindResource(name_)) {
    platform::RegisterResource(name_, bytes_, faults);
  }
  ~ScopedResource() {
    if (previous_) platform::RegisterResource(name_, *previous_);
    else platform::UnregisterResource(name_);
  }
  ScopedResource(const ScopedResource&) = delete;
  ScopedResource& operator=(const ScopedResource&) = delete;

  const std::string& Name() const { return name_; }
  std::vector<std::uint8_t>& Bytes() { return bytes_; }

 private:
  std::string name_;
  std::vector<std::uint8_t> bytes_;
  std::optional<std::span<const std::uint8_t>> previous_;
};

}  // namespace vk::test
