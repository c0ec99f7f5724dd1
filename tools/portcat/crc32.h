#pragma once
// CRC-32 (IEEE 802.3, the one of zip and PNG), fed piece by piece.

#include <cstddef>
#include <cstdint>

namespace vk::portcat {

class Crc32 {
 public:
  void Update(const void* data, std::size_t n);
  std::uint32_t Value() const { return ~state_; }

 private:
  std::uint32_t state_ = 0xFFFFFFFFu;
};

}  // namespace vk::portcat
