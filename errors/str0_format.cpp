/*
 * Writes and reads STR0 table bytes, and converts text between the UTF-8 the program uses and the
 * UTF-16LE the tables store. BuildTable lays out the header, the entries and then the texts. The
 * reader side reads unaligned little-endian numbers and decodes a text in two passes:
 * Utf8SizeOfUtf16Le sizes the UTF-8 result, then Utf16LeToUtf8 fills it. Both passes go through
 * the same decoder, so their lengths agree.
 */
#include "errors/str0_format.h"

namespace vk::str0 {
namespace {

void PutU32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

constexpr char32_t kReplacement = 0xFFFD;

std::uint16_t UnitAt(const std::uint8_t* at, std::size_t i) {
  return static_cast<std::uint16_t>(at[2 * i] | (at[2 * i + 1] << 8));
}

// Calls emit(code point) for each character of the UTF-16LE text.
template <class Emit>
void DecodeUtf16Le(const std::uint8_t* at, std::size_t units, Emit emit) {
  for (std::size_t i = 0; i < units; ++i) {
    const std::uint16_t unit = UnitAt(at, i);
    // A high surrogate pairs only with a following low one; a high surrogate at the end, or before
    // a unit that is not low, falls to the replacement below.
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < units) {
      const std::uint16_t low = UnitAt(at, i + 1);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        // Combines the pair: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
        emit(0x10000 + ((char32_t(unit) - 0xD800) << 10) + (low - 0xDC00));
        ++i;
        continue;
      }
    }
    emit(unit >= 0xD800 && unit <= 0xDFFF ? kReplacement : char32_t(unit));
  }
}

std::size_t Utf8Length(char32_t c) {
  return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
}

}  // namespace

std::vector<std::uint8_t> BuildTable(std::span<const Entry> entries) {
  // Counts two bytes per UTF-16 unit, so the texts start right after the entries and follow one
  // another with no gap.
  std::size_t size = kHeaderSize + kEntrySize * entries.size();
  for (const Entry& e : entries) size += 2 * e.text.size();
  std::vector<std::uint8_t> out(size);
  for (std::size_t i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(kMagic[i]);
  PutU32(out, 4, static_cast<std::uint32_t>(entries.size()));
  std::size_t text_at = kHeaderSize + kEntrySize * entries.size();
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const Entry& e = entries[i];
    const std::size_t entry_at = kHeaderSize + kEntrySize * i;
    PutU32(out, entry_at, static_cast<std::uint32_t>(e.id));
    PutU32(out, entry_at + 4, static_cast<std::uint32_t>(text_at));
    PutU32(out, entry_at + 8, static_cast<std::uint32_t>(e.text.size()));
    for (char16_t unit : e.text) {
      out[text_at++] = static_cast<std::uint8_t>(unit & 0xFF);
      out[text_at++] = static_cast<std::uint8_t>(unit >> 8);
    }
  }
  return out;
}

std::uint32_t ReadU32(const std::uint8_t* at) {
  return std::uint32_t(at[0]) | std::uint32_t(at[1]) << 8 | std::uint32_t(at[2]) << 16 |
         std::uint32_t(at[3]) << 24;
}

std::int32_t ReadI32(const std::uint8_t* at) { return static_cast<std::int32_t>(ReadU32(at)); }

bool Utf8ToUtf16(std::string_view in, std::u16string& out) {
  std::u16string result;
  result.reserve(in.size());
  for (std::size_t i = 0; i < in.size();) {
    const auto lead = static_cast<unsigned char>(in[i]);
    // The lead byte gives the sequence length: 0xxxxxxx is 1, 110xxxxx is 2, 1110xxxx is 3 and
    // 11110xxx is 4; a continuation byte or an 11111xxx lead gives 0 and fails.
    const std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3
                                             : (lead >> 3) == 0x1E ? 4 : 0;
    if (length == 0 || i + length > in.size()) return false;
    // The mask keeps the lead's payload bits: for length 2, 0x7F >> 2 = 0x1F, which is five bits.
    char32_t c = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(in[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      c = (c << 6) | (next & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
    if (Utf8Length(c) != length || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) return false;
    // Splits the code point into a surrogate pair: U+1F600 minus 0x10000 is 0xF600, giving
    // D800+0x3D = D83D and DC00+0x200 = DE00.
    if (c >= 0x10000) {
      result.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
      result.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    } else {
      result.push_back(static_cast<char16_t>(c));
    }
    i += length;
  }
  out = std::move(result);
  return true;
}

std::size_t Utf8SizeOfUtf16Le(const std::uint8_t* at, std::size_t units) {
  std::size_t size = 0;
  DecodeUtf16Le(at, units, [&](char32_t c) { size += Utf8Length(c); });
  return size;
}

void Utf16LeToUtf8(const std::uint8_t* at, std::size_t units, char* out) {
  DecodeUtf16Le(at, units, [&](char32_t c) {
    const std::size_t length = Utf8Length(c);
    if (length == 1) {
      *out++ = static_cast<char>(c);
      return;
    }
    static constexpr unsigned char kLead[] = {0, 0, 0xC0, 0xE0, 0xF0};
    // Fills continuation bytes from the last one backward, six bits each, and leaves the top bits
    // in c for the lead byte: U+00E9 gives C3 A9.
    for (std::size_t k = length; k-- > 1;) {
      out[k] = static_cast<char>(0x80 | (c & 0x3F));
      c >>= 6;
    }
    out[0] = static_cast<char>(kLead[length] | c);
    out += length;
  });
}

}  // namespace vk::str0
