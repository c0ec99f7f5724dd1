/*
 * Builds deterministic benchmark input. A fixed-seed linear congruential generator, restarted on
 * every call, picks the chunk kinds, the words from one shared table and the numbers, so a given
 * size yields the same string on every machine. MixedAnsiCorpus appends randomly chosen chunks of
 * escape-sequence output and hex dumps; PlainTextCorpus appends word lines. Each keeps appending
 * until the string reaches the requested size. The size is checked only between chunks, so a
 * result can run past the request by up to one chunk, and the output for a smaller size is a
 * prefix of the output for a larger one.
 */
#include "bench/terminal/terminal_corpus.h"

#include <cstdint>
#include <cstdio>

namespace vk::bench {

namespace {

// A small linear congruential generator: the same corpus on every machine.
class TRandom {
 public:
  std::uint32_t Next() {
    // Arithmetic wraps modulo 2^32 through unsigned overflow.
    state_ = state_ * 1664525u + 1013904223u;
    // Only the top 24 bits are returned, because the low bits of such a generator repeat with
    // short periods.
    return state_ >> 8;
  }
  // The result lies in 0..n-1, and n must be nonzero; Below(24), for example, gives a kWords
  // index.
  std::uint32_t Below(std::uint32_t n) { return Next() % n; }

 private:
  std::uint32_t state_ = 20240611u;
};

// Callers draw indices with Below(24), so the table must keep exactly 24 entries.
constexpr const char* kWords[] = {"test", "memory", "address", "bus", "EPROM", "checksum", "RAM", "fill",
                                  "clock", "LED", "pin", "header", "input", "data", "unit", "state",
                                  "passed", "failed", "value", "ok", "dump", "reset", "page", "Zev3"};

// Each line takes 75 bytes, for example "0010:" followed by sixteen " XX" bytes, then "  |" with
// 16 characters and "|" plus CR LF. The address advances by 16 per line across calls and is
// printed modulo 0x10000.
void AppendHexDump(std::string& out, TRandom& random, int lines, std::uint32_t& address) {
  char text[128];
  for (int i = 0; i < lines; ++i) {
    int n = std::snprintf(text, sizeof text, "%04X:", address & 0xFFFF);
    out.append(text, static_cast<std::size_t>(n));
    std::string ascii;
    for (int b = 0; b < 16; ++b) {
      const unsigned value = random.Below(256);
      n = std::snprintf(text, sizeof text, " %02X", value);
      out.append(text, static_cast<std::size_t>(n));
      // Any value outside printable 32..126 is shown as a dot.
      ascii += value >= 32 && value < 127 ? static_cast<char>(value) : '.';
    }
    out += "  |" + ascii + "|\r\n";
    address += 16;
  }
}

}  // namespace

std::string MixedAnsiCorpus(std::size_t bytes) {
  std::string out;
  out.reserve(bytes + 4096);
  TRandom random;
  std::uint32_t address = 0;
  char text[160];
  while (out.size() < bytes) {
    // Below(6) yields 0..5, so the default branch below is the one taken for 5, and each kind has
    // a one-in-six chance.
    switch (random.Below(6)) {
      case 0: {  // a new screen with a coloured heading
        out += "\x1b[2J\x1b[H\x1b[1;33;44m Zev3 service terminal \x1b[0m\x1b[K\r\n\r\n";
        break;
      }
      case 1: {  // a long hex dump scrolling through the page
        AppendHexDump(out, random, 20 + static_cast<int>(random.Below(60)), address);
        break;
      }
      case 2: {  // test verdicts in colour
        for (int i = 0; i < 8; ++i) {
          // A test passes for four of the five possible draws; the verdict colour is 32 when it
          // passes and 31 when it fails.
          const bool passed = random.Below(5) != 0;
          const int n = std::snprintf(text, sizeof text, "%-10s %-8s ... \x1b[1;%dm%s\x1b[0m\r\n",
                                      kWords[random.Below(24)], kWords[random.Below(24)], passed ? 32 : 31,
                                      passed ? "OK" : "CHYBA");
          out.append(text, static_cast<std::size_t>(n));
        }
        break;
      }
      case 3: {  // a cursor-addressed table
        // There are 17 rows (3..19) and 5 columns (1, 17, 33, 49, 65), giving 85 cells, each with
        // a colour 30..37 and a number below 100000.
        for (int row = 3; row < 20; ++row) {
          for (int col = 1; col < 80; col += 16) {
            const int n = std::snprintf(text, sizeof text, "\x1b[%d;%dH\x1b[3%um%6u", row, col,
                                        random.Below(8), random.Below(100000));
            out.append(text, static_cast<std::size_t>(n));
          }
        }
        out += "\x1b[0m\x1b[21;1H\x1b[J";
        break;
      }
      case 4: {  // a status line at the bottom, cursor saved around it
        const int n = std::snprintf(text, sizeof text, "\x1b[s\x1b[25;1H\x1b[7m state %-8s addr %04X \x1b[K\x1b[0m\x1b[u",
                                    kWords[random.Below(24)], address & 0xFFFF);
        out.append(text, static_cast<std::size_t>(n));
        break;
      }
      default: {  // plain report lines, some erased and rewritten
        for (int i = 0; i < 6; ++i) {
          const int n = std::snprintf(text, sizeof text, "%s %s %u\r\n", kWords[random.Below(24)],
                                      kWords[random.Below(24)], random.Below(1000));
          out.append(text, static_cast<std::size_t>(n));
        }
        out += "\x1b[A\x1b[2K\rrewritten line\r\n";
        break;
      }
    }
  }
  return out;
}

std::string PlainTextCorpus(std::size_t bytes) {
  std::string out;
  out.reserve(bytes + 256);
  TRandom random;
  while (out.size() < bytes) {
    // A length of 10..79: words are joined by spaces until the line reaches it, and resize then
    // cuts the last word to fit.
    const std::size_t length = 10 + random.Below(70);
    std::string line;
    while (line.size() < length) {
      if (!line.empty()) line += ' ';
      line += kWords[random.Below(24)];
    }
    line.resize(length);
    out += line + "\r\n";
  }
  return out;
}

}  // namespace vk::bench
