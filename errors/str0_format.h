#pragma once
// The "STR0" string-table byte format, shared by the build-time generator and
// the reader. All numbers are little-endian:
//
//   0       4 bytes   magic "STR0"
//   4       4 bytes   entry count N (unsigned)
//   8       12 x N    entries {int32 id, uint32 byte offset, uint32 length in
//                     UTF-16 code units}, sorted by signed id, ids unique
//   8+12N   rest      the texts in UTF-16LE, unterminated, in entry order,
//                     with no gaps; the table ends with the last text
//
// This file has no dependency beyond the standard library so the generator
// can compile it on its own.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vk::str0 {

inline constexpr char kMagic[4] = {'S', 'T', 'R', '0'};
inline constexpr std::size_t kHeaderSize = 8;
inline constexpr std::size_t kEntrySize = 12;

struct Entry {
  std::int32_t id = 0;
  std::u16string text;
};

// The bytes of a table holding the entries in the given order. The caller
// keeps them sorted and unique (ParseSource checks that).
std::vector<std::uint8_t> BuildTable(std::span<const Entry> entries);

// Little-endian 32-bit reads from an unaligned position.
std::uint32_t ReadU32(const std::uint8_t* at);
std::int32_t ReadI32(const std::uint8_t* at);

// UTF-8 to UTF-16; false (and out untouched) when the input is not valid UTF-8.
bool Utf8ToUtf16(std::string_view in, std::u16string& out);

// Number of bytes the UTF-8 form of `units` UTF-16LE code units at `at` takes;
// an unpaired surrogate counts as U+FFFD.
std::size_t Utf8SizeOfUtf16Le(const std::uint8_t* at, std::size_t units);
// Writes that UTF-8 form into `out`, which holds exactly that many bytes.
void Utf16LeToUtf8(const std::uint8_t* at, std::size_t units, char* out);

}  // namespace vk::str0
