/*
 * Stores and formats the dispatcher's diagnostics: a ring of pairs for the byte trace, a byte ring
 * of header-plus-data log entries, the log file's heading, and a buffered text-file writer.
 * TLogRing::Add stores an entry through Put, first discarding the oldest entries through
 * ReadOldest until there is room. FormatEntries drains the ring through ReadOldest and turns each
 * entry into lines, taking names from the caller's lookup. TTextFile keeps the first error of
 * writing or closing, so a caller can write freely and check once at Close.
 */
#include "dispatcher/trace_log.h"

#include <sys/utsname.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "errors/error_codes.h"
#include "platform/syserror.h"

namespace vk {

namespace {

// Ids of the dispatch-log vocabulary in the error table.
constexpr int kKindNameBase = 15001;
// Each base is added to a kind, subkind, bit number or option number to get a text id; for
// example, subkind 4 gives 15104.
constexpr int kSubKindNameBase = 15100;
constexpr int kHeadingColumns = 15501;
constexpr int kHeadingRule = 15502;
constexpr int kModemBitNameBase = 15601;
constexpr int kTelnetOptionBase = 15700;
// Telnet option numbers above this one get no bracketed name.
constexpr std::uint32_t kLastTelnetOption = 42;

// Where a log entry's data bytes start and where their lines wrap.
constexpr int kLogDataColumn = 45;
// The entry prefix is 44 characters (8+2+8+2+12+2+8+2) when the names fit their widths, so data
// starts at column 45 and wrapped lines are indented by 44 spaces.
constexpr int kLogWrapColumn = 79;
constexpr int kTraceWrapColumn = 78;

constexpr const char* kStatusKindNames[] = {
    "(Not active)",         "(Modem status)",       "(Line status)",
    "(Output buffer free)", "(Output buffer used)", "(Output sent)",
};

// One traced or logged byte as the files show it: printable bytes as
// themselves, others bracketed in hex ("[0D]") or decimal ("[13]"). In hex
// mode the space is bracketed too.
std::string ByteText(std::uint8_t b, bool hex) {
  // For example, 0x20 shows as a space in decimal mode but as [20] in hex mode; 0x0D shows as [13]
  // or [0D].
  const std::uint8_t firstPrintable = hex ? 0x21 : 0x20;
  if (b >= firstPrintable && b <= 0x7E) return std::string(1, static_cast<char>(b));
  char text[8];
  std::snprintf(text, sizeof text, hex ? "[%02X]" : "[%u]", b);
  return text;
}

// Milliseconds as "%07.7d" with a point before the fifth character:
// 1234 ms reads 0001.234.
std::string TimeText(std::uint32_t ms) {
  char text[24];
  std::snprintf(text, sizeof text, "%04u.%03u", ms / 1000, ms % 1000);
  return text;
}

}  // namespace

// ---- Trace

int TTraceRing::Allocate(std::uint32_t size) {
  // The size counts pairs, so the vector holds twice as many bytes. A size of 0 leaves no buffer,
  // and Add then does nothing.
  if (size > kMaxTraceSize) return errBadArgument;
  pairs_.assign(std::size_t{size} * 2, 0);
  Clear();
  return 0;
}

void TTraceRing::Free() {
  pairs_.clear();
  pairs_.shrink_to_fit();
  Clear();
}

void TTraceRing::Add(std::uint8_t kind, std::uint8_t byte) {
  if (pairs_.empty()) return;
  pairs_[std::size_t{head_} * 2] = kind;
  pairs_[std::size_t{head_} * 2 + 1] = byte;
  // Once head_ has wrapped, the ring stays full, and each Add overwrites the oldest pair.
  if (++head_ == Capacity()) {
    head_ = 0;
    wrapped_ = true;
  }
}

std::string TTraceRing::Format(bool hex) const {
  std::string out;
  // For example, capacity 4 after six adds has head_ 2 and wrapped_ set, so the pairs are read
  // from indexes 2, 3, 0 and 1.
  const std::uint32_t count = wrapped_ ? Capacity() : head_;
  const std::uint32_t oldest = wrapped_ ? head_ : 0;
  int column = 0;
  std::uint8_t lastKind = 0;
  for (std::uint32_t n = 0; n < count; ++n) {
    const std::size_t at = std::size_t{(oldest + n) % Capacity()} * 2;
    const std::uint8_t kind = pairs_[at];
    // A label opens the first run and each change of kind, with a blank line before every run
    // except the first.
    if (n == 0 || kind != lastKind) {
      if (n != 0) {
        out += "\n\n";
        column = 0;
      }
      if (kind == kTraceReceive) {
        out += "Receive: ";
      } else if (kind == kTraceTransmit) {
        out += "Transmit: ";
      } else {
        out += "Special-";
        out += static_cast<char>(kind);
        out += ": ";
      }
      lastKind = kind;
    }
    const std::string text = ByteText(pairs_[at + 1], hex);
    const int width = static_cast<int>(text.size());
    // The column counts only byte texts, not the label. When the next byte would pass 78
    // characters, a line break goes in first and that byte starts the new line.
    column += width;
    if (column > kTraceWrapColumn) {
      out += "\n";
      column = width;
    }
    out += text;
  }
  return out;
}

// ---- Log ring

void TLogRing::Allocate(std::uint32_t size) {
  ring_.assign(size, 0);
  Clear();
}

void TLogRing::Free() {
  ring_.clear();
  ring_.shrink_to_fit();
  Clear();
}

void TLogRing::Clear() {
  head_ = 0;
  tail_ = 0;
  free_ = Capacity();
}

void TLogRing::Put(const std::uint8_t* bytes, std::uint32_t n) {
  // Copies in at most two pieces around the end of the buffer. For example, capacity 100, head 90
  // and n 16 put 10 bytes at 90..99 and 6 at 0..5, leaving head at 6. Callers must already have n
  // bytes free here (or stored, for Take).
  const std::uint32_t first = std::min(n, Capacity() - head_);
  std::memcpy(ring_.data() + head_, bytes, first);
  std::memcpy(ring_.data(), bytes + first, n - first);
  head_ = (head_ + n) % Capacity();
  free_ -= n;
}

void TLogRing::Take(std::uint8_t* bytes, std::uint32_t n) {
  const std::uint32_t first = std::min(n, Capacity() - tail_);
  std::memcpy(bytes, ring_.data() + tail_, first);
  std::memcpy(bytes + first, ring_.data(), n - first);
  tail_ = (tail_ + n) % Capacity();
  free_ += n;
}

bool TLogRing::Add(const TLogEntryHeader& header, const std::uint8_t* data,
                   std::uint32_t length) {
  // The header and the data are each stored only when smaller than the ring.
  // Together they may fill it exactly; more would make room by discarding the
  // entry's own header.
  const std::uint64_t total = sizeof header + std::uint64_t{length};
  if (sizeof header >= Capacity() || total > Capacity()) return false;
  TLogEntryHeader stored = header;
  // Length always comes from the argument, not from the caller's header, so ReadOldest takes
  // exactly the data bytes that were stored.
  stored.Length = length;
  std::vector<std::uint8_t> discarded;
  TLogEntryHeader old;
  // Whole entries are discarded, oldest first. Because total never exceeds the capacity, emptying
  // the ring makes enough room, so the loop ends.
  while (free_ < total && ReadOldest(old, discarded)) {
  }
  Put(reinterpret_cast<const std::uint8_t*>(&stored), sizeof stored);
  if (length > 0) Put(data, length);
  return true;
}

bool TLogRing::ReadOldest(TLogEntryHeader& header, std::vector<std::uint8_t>& data) {
  // Without a buffer or without entries there is nothing to take.
  if (ring_.empty() || Empty()) return false;
  Take(reinterpret_cast<std::uint8_t*>(&header), sizeof header);
  // The vector is resized to the entry's length, so FormatEntries reuses one vector for every
  // entry.
  data.resize(header.Length);
  if (header.Length > 0) Take(data.data(), header.Length);
  return true;
}

std::string TLogRing::FormatEntries(bool hex, const TextLookup& text) {
  std::string out;
  TLogEntryHeader entry;
  std::vector<std::uint8_t> data;
  // Each pass removes one entry, so the ring is empty once the text is complete.
  while (ReadOldest(entry, data)) {
    const std::string kind = text(kKindNameBase + entry.Kind);
    // Subkind 0 gets a blank name instead of a lookup.
    const std::string subKind = entry.SubKind == 0 ? "" : text(kSubKindNameBase + entry.SubKind);
    char line[128];
    std::snprintf(line, sizeof line, "%8s  %-8s  %-12s  %08x  ", TimeText(entry.Time).c_str(),
                  kind.c_str(), subKind.c_str(), entry.Data);
    out += line;
    if (data.empty()) {
      // An entry without data gets a bracketed option name only when it is a telnet entry whose
      // Data is at most 42.
      if (entry.Kind == dtTelnet && entry.Data <= kLastTelnetOption) {
        out += '[';
        out += text(kTelnetOptionBase + static_cast<int>(entry.Data));
        out += ']';
      }
    } else if (entry.SubKind == dstStatusTrigger &&
               (entry.Kind == dtTriggerAlloc || entry.Kind == dtTriggerDispose)) {
      // data[0] is a status trigger kind; a value outside the six names adds nothing.
      if (data[0] < std::size(kStatusKindNames)) out += kStatusKindNames[data[0]];
    } else {
      int column = kLogDataColumn;
      for (std::uint8_t b : data) {
        const std::string byte = ByteText(b, hex);
        const int width = static_cast<int>(byte.size());
        column += width;
        // The count starts at column 45, and a break goes in once it reaches 79; the continuation
        // lines up under the data column.
        if (column >= kLogWrapColumn) {
          out += '\n';
          out.append(44, ' ');
          column = width + kLogDataColumn;
        }
        out += byte;
      }
    }
    // For modem-status entries with data, the names of the set bits in Data's low byte are
    // appended; for example, Data 0x05 gives texts 15601 and 15603.
    if (!data.empty() && entry.SubKind == dstModemStatus) {
      std::string names;
      for (int bit = 0; bit < 8; ++bit) {
        if (entry.Data & (1u << bit)) {
          if (!names.empty()) names += ' ';
          names += text(kModemBitNameBase + bit);
        }
      }
      out += " (";
      out += names;
      out += ')';
    }
    out += "\n";
  }
  return out;
}

// ---- Log heading

std::string CompilerName() {
#if defined(__clang__)
  return std::string("Clang ") + __clang_version__;
#elif defined(__GNUC__)
  return std::string("GCC ") + __VERSION__;
#else
  return "C++ compiler";
#endif
}

std::string SystemDescription() {
  utsname names{};
  std::string description = "Unknown";
  // When uname fails the description stays Unknown; either way it is cut to 80 characters.
  if (uname(&names) == 0) {
    description = std::string(names.sysname) + " " + names.release + " " + names.machine;
  }
  if (description.size() > 80) description.resize(80);
  return description;
}

std::string FormatLogHeading(const TextLookup& text) {
  // The title, compiler and system lines come first, then the column heading and rule texts from
  // the lookup.
  std::string out = "VODE v2.58\n";
  for (const std::string& line : {"Compiler : " + CompilerName(),
                                  "Operating System : " + SystemDescription(),
                                  text(kHeadingColumns), text(kHeadingRule)}) {
    out += line;
    out += '\n';
  }
  return out;
}

// ---- Files

namespace {
// When a failing call left errno at 0, EIO is used instead, so the code is never derived from a
// zero errno.
int FileError() { return CodeOfSystemError(platform::SystemErrorFromErrno(errno != 0 ? errno : EIO)); }
}  // namespace

TTextFile::~TTextFile() { Close(); }

int TTextFile::Open(const std::string& fileName, bool append) {
  Close();
  // Clearing both values keeps the previous file's error out of the new one, so FileError sees
  // only what fopen set.
  error_ = 0;
  errno = 0;
  file_ = std::fopen(fileName.c_str(), append ? "ab" : "wb");
  if (file_ == nullptr) return FileError();
  // setvbuf comes before any I/O on the stream, as the C library requires, so all output passes
  // through the 512-byte member buffer.
  std::setvbuf(file_, buffer_, _IOFBF, sizeof buffer_);
  return 0;
}

void TTextFile::Write(const std::string& text) {
  // After the first failure, later writes are skipped, so Close reports that first error.
  if (file_ == nullptr || error_ != 0) return;
  errno = 0;
  if (std::fwrite(text.data(), 1, text.size(), file_) != text.size()) error_ = FileError();
}

int TTextFile::Close() {
  // Closing a second time, as the destructor does after an explicit Close, returns the stored
  // error without touching a stream.
  if (file_ == nullptr) return error_;
  errno = 0;
  // A close error is kept only when no write error came before it.
  if (std::fclose(file_) != 0 && error_ == 0) error_ = FileError();
  file_ = nullptr;
  return error_;
}

}  // namespace vk
