// The trace ring, the dispatch-log ring and the text both are written as.

#include "dispatcher/trace_log.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "errors/error_codes.h"
#include "tests/support/temp_dir.h"

namespace vk {
namespace {

// Builds a trace ring of the given capacity, adds each (kind, byte) pair in order and returns the
// ring's text in hex or decimal style, so each test checks only the formatted result.
std::string Traced(std::uint32_t capacity, const std::vector<std::pair<char, std::uint8_t>>& pairs,
                   bool hex) {
  TTraceRing ring;
  EXPECT_EQ(ring.Allocate(capacity), 0);
  for (auto [kind, byte] : pairs) ring.Add(static_cast<std::uint8_t>(kind), byte);
  return ring.Format(hex);
}

TEST(TraceRing, KeepsTheNewestPairsOfAFullRingInOrder) {
  // Capacity 3 with four pairs: 'w' is overwritten, and the three newest come out oldest first as
  // "xyz".
  EXPECT_EQ(Traced(3, {{'R', 'w'}, {'R', 'x'}, {'R', 'y'}, {'R', 'z'}}, true), "Receive: xyz");
}

// A new kind after another starts a fresh header after a blank line, even when the kind returns to
// an earlier one; a kind without a name of its own, such as 'X', is shown as "Special-X".
TEST(TraceRing, KindChangesStartAHeaderAfterAnEmptyLine) {
  EXPECT_EQ(Traced(10, {{'T', 'a'}, {'R', 'b'}, {'T', 'c'}}, true),
            "Transmit: a\n\nReceive: b\n\nTransmit: c");
  EXPECT_EQ(Traced(10, {{'X', 'a'}}, true), "Special-X: a");
}

// One byte with its expected rendering in hex style and in decimal style.
struct ByteRow {
  const char* name;
  std::uint8_t byte;
  const char* hex;
  const char* decimal;
};

class TraceByteTest : public ::testing::TestWithParam<ByteRow> {};

TEST_P(TraceByteTest, WrittenAs) {
  const ByteRow& row = GetParam();
  EXPECT_EQ(Traced(4, {{'R', row.byte}}, true), std::string("Receive: ") + row.hex);
  EXPECT_EQ(Traced(4, {{'R', row.byte}}, false), std::string("Receive: ") + row.decimal);
}

// Printable characters from '!' to '~' come out as themselves in both styles; a space is bracketed
// only in hex style, while controls, DEL and 0xFF are always bracketed, two hex digits or plain
// decimal.
INSTANTIATE_TEST_SUITE_P(Rows, TraceByteTest,
                         ::testing::Values(ByteRow{"letter", 'A', "A", "A"},
                                           ByteRow{"space", ' ', "[20]", " "},
                                           ByteRow{"exclamation", '!', "!", "!"},
                                           ByteRow{"tilde", '~', "~", "~"},
                                           ByteRow{"DEL", 0x7F, "[7F]", "[127]"},
                                           ByteRow{"BEL", 0x07, "[07]", "[7]"},
                                           ByteRow{"CR", 0x0D, "[0D]", "[13]"},
                                           ByteRow{"NUL", 0x00, "[00]", "[0]"},
                                           ByteRow{"FF", 0xFF, "[FF]", "[255]"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Eighty letters put 78 on the first line and two on the next; nineteen "[0D]" take 76 characters,
// and a twentieth would reach 80, so it wraps alone rather than being split.
TEST(TraceRing, WrapsLinesPastColumn78) {
  std::vector<std::pair<char, std::uint8_t>> letters(80, {'R', 'A'});
  EXPECT_EQ(Traced(100, letters, true), "Receive: " + std::string(78, 'A') + "\n" + "AA");
  std::vector<std::pair<char, std::uint8_t>> returns(20, {'R', 0x0D});
  std::string nineteen;
  for (int i = 0; i < 19; ++i) nineteen += "[0D]";
  EXPECT_EQ(Traced(100, returns, true), "Receive: " + nineteen + "\n[0D]");
}

// An oversized request fails with errBadArgument and leaves no buffer behind.
TEST(TraceRing, RefusesMoreThanFourMillionPairs) {
  TTraceRing ring;
  EXPECT_EQ(ring.Allocate(kMaxTraceSize + 1), errBadArgument);
  EXPECT_FALSE(ring.HasBuffer());
}

// Capacity 2 after three adds holds 'b' and 'c'; Clear drops them but keeps the allocation, so the
// next pair is stored without a new Allocate.
TEST(TraceRing, ClearEmptiesWithoutFreeing) {
  TTraceRing ring;
  ASSERT_EQ(ring.Allocate(2), 0);
  ring.Add('R', 'a');
  ring.Add('R', 'b');
  ring.Add('R', 'c');
  ring.Clear();
  EXPECT_TRUE(ring.Empty());
  EXPECT_TRUE(ring.HasBuffer());
  ring.Add('T', 'd');
  EXPECT_EQ(ring.Format(true), "Transmit: d");
}

// ---- Log ring

TLogEntryHeader Header(std::uint8_t kind, std::uint8_t subKind, std::uint32_t time,
                       std::uint32_t data) {
  // Fills only the four fields the tests compare; the rest of the header keeps its default.
  TLogEntryHeader header;
  header.Kind = kind;
  header.SubKind = subKind;
  header.Time = time;
  header.Data = data;
  return header;
}

// Takes entries out oldest first until ReadOldest reports none, rendering each as "Data:bytes", so
// the ring is empty afterwards.
std::vector<std::string> Drain(TLogRing& ring) {
  std::vector<std::string> entries;
  TLogEntryHeader header;
  std::vector<std::uint8_t> data;
  while (ring.ReadOldest(header, data)) {
    entries.push_back(std::to_string(header.Data) + ":" + std::string(data.begin(), data.end()));
  }
  return entries;
}

void AddText(TLogRing& ring, std::uint32_t data, const std::string& text) {
  // Every entry shares kind, subkind and time 0, so only Data and the bytes tell them apart.
  ring.Add(Header(dtDispatch, dstReadCom, 0, data),
           reinterpret_cast<const std::uint8_t*>(text.data()), static_cast<std::uint32_t>(text.size()));
}

// Each entry costs 16 + 8 = 24 bytes; a third would need 72 of 64, so entry 1 is discarded.
TEST(LogRing, DiscardsTheOldestEntriesToMakeRoom) {
  TLogRing ring;
  ring.Allocate(64);  // room for two entries of 16 + 8 bytes
  AddText(ring, 1, "aaaaaaaa");
  AddText(ring, 2, "bbbbbbbb");
  AddText(ring, 3, "cccccccc");
  EXPECT_EQ(Drain(ring), (std::vector<std::string>{"2:bbbbbbbb", "3:cccccccc"}));
  EXPECT_TRUE(ring.Empty());
}

// Entries of 16 + 4 = 20 bytes in 50: only two fit, and the third starts at offset 40, so its last
// 10 bytes continue at the ring's start; after seven adds, entries 6 and 7 remain intact.
TEST(LogRing, EntriesWrapByteByByteAtTheRingsEnd) {
  TLogRing ring;
  ring.Allocate(50);
  for (std::uint32_t i = 1; i <= 7; ++i) AddText(ring, i, std::string(4, static_cast<char>('a' + i)));
  EXPECT_EQ(Drain(ring), (std::vector<std::string>{"6:gggg", "7:hhhh"}));
}

// 16 + 49 = 65 exceeds 64, so Add returns false and the entry already stored survives.
TEST(LogRing, AnEntryLargerThanTheRingIsDroppedAndTheRingKept) {
  TLogRing ring;
  ring.Allocate(64);
  AddText(ring, 1, "keep");
  const std::string tooLong(49, 'x');  // 16 + 49 bytes
  EXPECT_FALSE(ring.Add(Header(1, 1, 0, 9), reinterpret_cast<const std::uint8_t*>(tooLong.data()), 49));
  EXPECT_EQ(Drain(ring), std::vector<std::string>{"1:keep"});
}

// 16 + 48 fills all 64 bytes; with "gone" stored first, the new entry starts at offset 20 and
// wraps.
TEST(LogRing, AnEntryThatFillsTheWholeRingIsStoredAlone) {
  // Rows: an empty ring, and one whose older entry must make room (the new
  // entry then wraps at the ring's end).
  for (bool older : {false, true}) {
    TLogRing ring;
    ring.Allocate(64);
    if (older) AddText(ring, 1, "gone");
    const std::string whole(48, 'y');  // 16 + 48 bytes: exactly the ring
    EXPECT_TRUE(ring.Add(Header(1, 1, 0, 2), reinterpret_cast<const std::uint8_t*>(whole.data()), 48));
    // Zero free bytes after the add shows the entry took the whole ring and nothing else is left
    // in it.
    EXPECT_EQ(ring.FreeBytes(), 0u);
    EXPECT_EQ(Drain(ring), std::vector<std::string>{"2:" + whole}) << older;
    AddText(ring, 3, "next");
    EXPECT_EQ(Drain(ring), std::vector<std::string>{"3:next"});
  }
  // A ring no larger than a header holds nothing.
  TLogRing tiny;
  // A 16-byte ring refuses even a header-only entry and stays empty.
  tiny.Allocate(16);
  EXPECT_FALSE(tiny.Add(Header(1, 1, 0, 4), nullptr, 0));
  EXPECT_TRUE(tiny.Empty());
}

// The dispatch-log vocabulary as the error table holds it.
std::string Vocabulary(int id) {
  // Unknown ids come back as "?" followed by the number, so a test can see exactly which id the
  // formatter asked for.
  static const std::map<int, std::string> texts = {
      {15001, "No event"}, {15002, "Dispatch"}, {15003, "Trigger"}, {15005, "Thread"},
      {15006, "TrigAllc"}, {15011, "Telnet"},   {15101, "ReadCom"}, {15102, "WriteCom"},
      {15104, "Modem status"}, {15115, "Status"}, {15601, "DCTS"}, {15602, "DDSR"},
      {15603, "TERI"},     {15604, "DDCD"},     {15605, "CTS"},     {15606, "DSR"},
      {15607, "RI"},       {15608, "DCD"},      {15701, "Echo"},
  };
  const auto it = texts.find(id);
  return it == texts.end() ? "?" + std::to_string(id) : it->second;
}

std::string Formatted(std::uint8_t kind, std::uint8_t subKind, std::uint32_t time,
                      std::uint32_t data, const std::string& bytes, bool hex = true) {
  // 1000 bytes is far more than one entry needs, so nothing is discarded before FormatEntries
  // runs.
  TLogRing ring;
  ring.Allocate(1000);
  ring.Add(Header(kind, subKind, time, data), reinterpret_cast<const std::uint8_t*>(bytes.data()),
           static_cast<std::uint32_t>(bytes.size()));
  return ring.FormatEntries(hex, Vocabulary);
}

TEST(LogFormat, WriteComLine) {
  EXPECT_EQ(Formatted(dtDispatch, dstWriteCom, 10, 3, "AT\r"),
            "0000.010  Dispatch  WriteCom      00000003  AT[0D]\n");
  EXPECT_EQ(Formatted(dtDispatch, dstWriteCom, 10, 3, "A \r", false),
            "0000.010  Dispatch  WriteCom      00000003  A [13]\n");
}

TEST(LogFormat, EntryWithoutDataOrSubkind) {
  // 1234 ms prints as 0001.234; with no subkind its column is left blank, and Data is eight
  // lowercase hex digits.
  EXPECT_EQ(Formatted(dtThread, 0, 1234, 42, ""),
            "0001.234  Thread                  0000002a  \n");
}

TEST(LogFormat, TimesPastTenMillionMillisecondsKeepThreeDecimals) {
  // 12345678 ms needs five digits before the point, and the column widens rather than dropping a
  // digit.
  EXPECT_EQ(Formatted(dtThread, 0, 12345678, 0, "").substr(0, 10), "12345.678 ");
}

TEST(LogFormat, TelnetOptionNamedInBrackets) {
  // Option 1 gets a bracketed name; option 43 gets no name and the field stays empty.
  EXPECT_EQ(Formatted(dtTelnet, 0, 0, 1, ""), "0000.000  Telnet                  00000001  [Echo]\n");
  EXPECT_EQ(Formatted(dtTelnet, 0, 0, 43, ""), "0000.000  Telnet                  0000002b  \n");
}

TEST(LogFormat, StatusTriggerKindByItsFirstDataByte) {
  // The first data byte, 0x01, selects the "Modem status" text shown in parentheses.
  EXPECT_EQ(Formatted(dtTriggerAlloc, dstStatusTrigger, 0, 9, std::string(1, '\x01')),
            "0000.000  TrigAllc  Status        00000009  (Modem status)\n");
}

TEST(LogFormat, ModemStatusNamesTheSetBits) {
  // 0x31 has bits 0, 4 and 5 set, named DCTS, CTS and DSR in that order; the data byte "1" is
  // printed as it is.
  EXPECT_EQ(Formatted(dtDispatch, dstModemStatus, 0, 0x31, "1"),
            "0000.000  Dispatch  Modem status  00000031  1 (DCTS CTS DSR)\n");
}

TEST(LogFormat, LongDataWrapsAtColumn79WithIndent) {
  // The 44-character prefix plus 33 data bytes fill the first line; the other 7 follow on a line
  // indented by 44 spaces.
  const std::string expected = "0000.000  Dispatch  ReadCom       00000028  " + std::string(33, 'A') +
                               "\n" + std::string(44, ' ') + std::string(7, 'A') + "\n";
  EXPECT_EQ(Formatted(dtDispatch, dstReadCom, 0, 40, std::string(40, 'A')), expected);
}

TEST(LogFormat, EntriesComeOutOldestFirstAndEmptyTheRing) {
  TLogRing ring;
  ring.Allocate(1000);
  ring.Add(Header(dtDispatch, dstReadCom, 1, 0), nullptr, 0);
  ring.Add(Header(dtDispatch, dstWriteCom, 2, 0), nullptr, 0);
  // FormatEntries consumes the ring as it formats it.
  const std::string text = ring.FormatEntries(true, Vocabulary);
  EXPECT_LT(text.find("ReadCom"), text.find("WriteCom"));
  EXPECT_TRUE(ring.Empty());
}

TEST(LogHeading, NamesTheCompilerAndTheSystem) {
  // The heading takes its own texts from the lookup passed in, which is why unknown ids appear as
  // "?15501" and "?15502".
  const std::string heading = FormatLogHeading(Vocabulary);
  std::istringstream lines(heading);
  std::string line;
  std::getline(lines, line);
  EXPECT_EQ(line, "VODE v2.58");
  std::getline(lines, line);
  EXPECT_EQ(line, "Compiler : " + CompilerName());
  // The compiler's own name and version, whichever built the test.
#if defined(__clang__)
  const std::string name = "Clang", version = std::to_string(__clang_major__) + "." + std::to_string(__clang_minor__);
#else
  const std::string name = "GCC", version = std::to_string(__GNUC__) + "." + std::to_string(__GNUC_MINOR__);
#endif
  // rfind from position 0 checks that the name begins with "Clang " or "GCC ".
  EXPECT_EQ(CompilerName().rfind(name + " ", 0), 0u) << CompilerName();
  EXPECT_NE(CompilerName().find(version), std::string::npos) << CompilerName();
  std::getline(lines, line);
  EXPECT_EQ(line.rfind("Operating System : Linux ", 0), 0u) << line;
  // The system description is capped at 80 characters.
  EXPECT_LE(SystemDescription().size(), 80u);
  std::getline(lines, line);
  EXPECT_EQ(line, "?15501");
  std::getline(lines, line);
  EXPECT_EQ(line, "?15502");
}

// ---- Files

class TextFileTest : public ::testing::Test {
 protected:
  static std::string Read(const std::filesystem::path& path) { return test::ReadFile(path); }
  test::TempDir folder_;
  const std::filesystem::path dir_{folder_.path()};
};

TEST_F(TextFileTest, ReplacesOrAppends) {
  const auto path = dir_ / "out.txt";
  // Two replacing opens leave only "new", and the appending open adds "+" after it.
  for (auto [text, append] : {std::pair{"old", false}, std::pair{"new", false}, std::pair{"+", true}}) {
    TTextFile file;
    ASSERT_EQ(file.Open(path.string(), append), 0);
    file.Write(text);
    ASSERT_EQ(file.Close(), 0);
  }
  EXPECT_EQ(Read(path), "new+");
}

TEST_F(TextFileTest, MissingDirectoryIsFileNotFound) {
  TTextFile file;
  // Opening in a directory that does not exist reports errFileNotFound.
  EXPECT_EQ(file.Open((dir_ / "no" / "such.txt").string(), false), errFileNotFound);
}

}  // namespace
}  // namespace vk
