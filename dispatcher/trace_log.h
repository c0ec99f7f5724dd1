#pragma once
// The two in-memory diagnostic records of a dispatcher and their text files.
//
// TTraceRing: a ring of (kind, byte) pairs, R for a byte a consumer took, T for
// a byte queued for output. TLogRing: a byte ring of variable-length entries
// (16-byte header + data) for device reads and writes, notifications, handler
// registrations and threshold changes; the oldest entries make room for new
// ones. Both are plain data structures: the dispatcher adds the locking and
// the on/off state, and passes the vocabulary lookup for the log file, so the
// formats can be tested without a device or a string table.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace vk {

// Trace kinds.
inline constexpr std::uint8_t kTraceReceive = 'R';
inline constexpr std::uint8_t kTraceTransmit = 'T';
// Largest trace, in pairs.
inline constexpr std::uint32_t kMaxTraceSize = 4'000'000;

// Dispatch-log kinds and subkinds the dispatcher produces (their names are
// the texts 15001 + kind and 15100 + subkind of the error table).
enum TDispatchType : std::uint8_t {
  dtNone = 0, dtDispatch = 1, dtTrigger = 2, dtError = 3, dtThread = 4,
  dtTriggerAlloc = 5, dtTriggerDispose = 6, dtTriggerHandlerAlloc = 7,
  dtTriggerHandlerDispose = 8, dtTriggerDataChange = 9, dtTelnet = 10,
};
enum TDispatchSubType : std::uint8_t {
  dstNone = 0, dstReadCom = 1, dstWriteCom = 2, dstLineStatus = 3, dstModemStatus = 4,
  dstAvail = 5, dstTimer = 6, dstData = 7, dstStatus = 8, dstThreadExit = 10,
  dstTimerTrigger = 14, dstStatusTrigger = 15, dstAvailTrigger = 16,
  dstWndHandler = 17, dstProcHandler = 18, dstMethodHandler = 19,
};

// Text of an error-table id (the dispatcher passes ErrorText).
using TextLookup = std::function<std::string(int id)>;

class TTraceRing {
 public:
  // A fresh ring of `size` pairs; errBadArgument above kMaxTraceSize.
  int Allocate(std::uint32_t size);
  void Free();
  void Clear() { head_ = 0; wrapped_ = false; }
  void Add(std::uint8_t kind, std::uint8_t byte);

  bool HasBuffer() const { return !pairs_.empty(); }
  bool Empty() const { return !wrapped_ && head_ == 0; }
  std::uint32_t Capacity() const { return static_cast<std::uint32_t>(pairs_.size() / 2); }

  // The trace file's text, oldest pair first (no line end after the last line).
  std::string Format(bool hex) const;

 private:
  std::vector<std::uint8_t> pairs_;  // kind, byte, kind, byte, ...
  std::uint32_t head_ = 0;           // next pair
  bool wrapped_ = false;
};

// Fixed part of a log entry, as stored in the ring (16 bytes).
struct TLogEntryHeader {
  std::uint8_t Kind = 0;
  std::uint8_t SubKind = 0;
  std::uint8_t Unused[2] = {0, 0};
  std::uint32_t Time = 0;  // ms since the port was opened
  std::uint32_t Data = 0;
  std::uint32_t Length = 0;  // bytes of entry data that follow
};
static_assert(sizeof(TLogEntryHeader) == 16);

class TLogRing {
 public:
  // A fresh, empty ring of `size` bytes.
  void Allocate(std::uint32_t size);
  void Free();
  void Clear();

  // Stores the entry whole or not at all; false when the header is not smaller
  // than the capacity or header and data together exceed it. Oldest entries
  // are discarded to make room.
  bool Add(const TLogEntryHeader& header, const std::uint8_t* data, std::uint32_t length);

  // Takes the oldest entry out (its data into `data`, which grows as needed:
  // a read of the whole input ring is longer than the device queues);
  // false when the ring is empty.
  bool ReadOldest(TLogEntryHeader& header, std::vector<std::uint8_t>& data);

  bool HasBuffer() const { return !ring_.empty(); }
  bool Empty() const { return free_ == Capacity(); }
  std::uint32_t Capacity() const { return static_cast<std::uint32_t>(ring_.size()); }
  std::uint32_t FreeBytes() const { return free_; }

  // Writes every entry, oldest first, as lines of the log file (the ring is
  // emptied). Names come from `text`.
  std::string FormatEntries(bool hex, const TextLookup& text);

 private:
  void Put(const std::uint8_t* bytes, std::uint32_t n);
  void Take(std::uint8_t* bytes, std::uint32_t n);

  std::vector<std::uint8_t> ring_;
  std::uint32_t head_ = 0;
  std::uint32_t tail_ = 0;
  std::uint32_t free_ = 0;
};

// The five heading lines of a log file (each ending in a line end).
std::string FormatLogHeading(const TextLookup& text);
// "GCC 12.2.0" and the like: the toolchain that built this program.
std::string CompilerName();
// The system description, at most 80 characters ("Linux 6.1.0-18-amd64 ...").
std::string SystemDescription();

// A text file written through a 512-byte buffer. Errors are the negated
// system error numbers of the failing call (for example errFileNotFound for a
// missing directory, errAccessDenied for a denied access).
class TTextFile {
 public:
  TTextFile() = default;
  ~TTextFile();
  TTextFile(const TTextFile&) = delete;
  TTextFile& operator=(const TTextFile&) = delete;

  // Creates the file anew, or appends when asked and the file exists.
  int Open(const std::string& fileName, bool append);
  // Remembers the first write error.
  void Write(const std::string& text);
  // Closes; 0 or the first error of writing or closing.
  int Close();

 private:
  std::FILE* file_ = nullptr;
  char buffer_[512];
  int error_ = 0;
};

}  // namespace vk
