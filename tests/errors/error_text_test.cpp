// ErrorText: table texts by the code's 16-bit magnitude, the dispatch log's
// vocabulary, the 255-character cut and the cleaned system-text fallback.

#include "errors/error_text.h"

#include <gtest/gtest.h>

#include <string>

#include "errors/error_codes.h"
#include "errors/serial_layer.h"
#include "errors/string_resource.h"
#include "platform/syserror.h"
#include "string_table_fixture.h"

namespace vk {
namespace {

// Each test of this fixture runs with the serial layer started, so ErrorStrings() is open. The
// scope member stops the layer when the test object is destroyed.
class ErrorTextTest : public ::testing::Test {
 protected:
  SerialLayerScope layer_;
};

struct TextRow {
  std::int32_t code;
  const char* text;
};

void PrintTo(const TextRow& row, std::ostream* out) { *out << row.code; }

class ErrorTableTextTest : public ErrorTextTest, public ::testing::WithParamInterface<TextRow> {};

// Goes through ErrorText, not the table, so the code-to-id step is tested along with the lookup.
TEST_P(ErrorTableTextTest, GivesTheTableText) {
  EXPECT_EQ(ErrorText(GetParam().code), GetParam().text);
}

// 2011 and -2011 give the same text, so the lookup uses the magnitude. Only its low 16 bits count:
// -2001 - 65536 has magnitude 67537, and 67537 - 65536 = 2001 gives the -2001 text. 65536 =
// 0x10000 has low bits 0, which gives entry 0, "OK".
INSTANTIATE_TEST_SUITE_P(
    Texts, ErrorTableTextTest,
    ::testing::Values(TextRow{0, "OK"},
                      TextRow{-2011, "The ComNumber property of the TApdComPort has not been set"},
                      TextRow{2011, "The ComNumber property of the TApdComPort has not been set"},
                      TextRow{-2001 - 65536, "ie_BadId - Specified comport doesn't exist"},  // 16 bits
                      TextRow{65536, "OK"},
                      TextRow{-6005, "Cancel requested"},
                      TextRow{-7010, "Maximum database records (999) reached"},
                      TextRow{-13929, "TapiMode not set in TApdComPort"},
                      TextRow{15501, "Time      Type      SubType       Data      OtherData"},
                      TextRow{15502, "--------  --------  ------------  --------  ---------"},
                      TextRow{15700, "Binary Transmission"},
                      TextRow{15742, "Character Set"}),
    [](const auto& info) {
      // Widened to 64 bits so negating cannot overflow. gtest names may not contain '-', so -2011
      // becomes "minus2011".
      const std::int64_t code = info.param.code;
      return (code < 0 ? "minus" + std::to_string(-code) : std::to_string(code));
    });

// The named codes that CheckResult's class table does not pin (its test holds
// the numbers of every code with a class): each must name its own text.
INSTANTIATE_TEST_SUITE_P(
    NamedCodes, ErrorTableTextTest,
    ::testing::Values(TextRow{errFileNotFound, "File not found"}, TextRow{errPathNotFound, "Path not found"},
                      TextRow{errTooManyOpenFiles, "Too many open files"},
                      TextRow{errAccessDenied, "File access denied"},
                      TextRow{errInvalidFileHandle, "Invalid file handle"},
                      TextRow{errOutOfMemory, "Insufficient memory"}, TextRow{errDiskFull, "Disk is full"},
                      TextRow{errDiskWriteProtected, "Disk is write-protected"},
                      TextRow{errDriveNotReady, "Drive is not ready"},
                      TextRow{errDeviceWriteError, "Device write error"},
                      TextRow{errGeneralFailure, "General failure"},
                      TextRow{errBadHandle, "Bad handle passed to com function"},
                      TextRow{errNotSupported, "Function not supported by driver"},
                      TextRow{errNoMoreTriggers, "No more trigger slots"},
                      TextRow{errBadIndexKeyName, "Invalid index key name"}),
    [](const auto& info) { return "minus" + std::to_string(-info.param.code); });

// The log texts sit at fixed id ranges: kinds from 15001, subkinds from 15101 and modem bits from
// 15601. A shift of any range by one fails every row of it.
TEST_F(ErrorTextTest, DispatchLogVocabulary) {
  const char* kinds[] = {"No event", "Dispatch", "Trigger", "Error",   "Thread", "TrigAllc", "TrigDisp",
                         "TrgHdAlc", "TrgHdDsp", "TrDatChg", "Telnet", "Fax",    "XModem",   "YModem",
                         "ZModem",   "Kermit",   "Ascii",    "BPlus",  "Packet", "User"};
  for (int kind = 0; kind < 20; ++kind) EXPECT_EQ(ErrorText(15001 + kind), kinds[kind]) << kind;
  const char* subkinds[] = {"ReadCom", "WriteCom", "Line status", "Modem status", "Avail", "Timer", "Data",
                            "Status",  "Start",    "Exit",        "Sleep",        "Wake",  "Data",  "Timer",
                            "Status",  "Avail",    "Window",      "Procedure",    "Method"};
  // Subkinds start at 1, so 15100 itself is not checked. "Data", "Timer", "Status" and "Avail"
  // each appear at two ids.
  for (int sub = 1; sub <= 19; ++sub) EXPECT_EQ(ErrorText(15100 + sub), subkinds[sub - 1]) << sub;
  const char* modem_bits[] = {"DCTS", "DDSR", "TERI", "DDCD", "CTS", "DSR", "RI", "DCD"};
  for (int bit = 0; bit < 8; ++bit) EXPECT_EQ(ErrorText(15601 + bit), modem_bits[bit]) << bit;
}

// TextOf takes ids as stored, without ErrorText's magnitude step. A negative id therefore finds
// nothing, and ids just outside the first and last entries give an empty text.
TEST_F(ErrorTextTest, ErrorTableLookupsAtTheEdges) {
  const TAdStringResource& table = *ErrorStrings();
  EXPECT_EQ(table.TextOf(0), "OK");              // first entry
  EXPECT_EQ(table.TextOf(15742), "Character Set");  // last entry
  EXPECT_EQ(table.TextOf(1), "");                // not held
  EXPECT_EQ(table.TextOf(15743), "");
  EXPECT_EQ(table.TextOf(-2001), "");            // ids are never negative
}

// When the table has no entry, ErrorText asks the platform for the magnitude's system text and
// cleans it: the trailing "\r\n" becomes one space. The ASSERT pins the platform text first, so a
// change there shows up as a broken precondition.
TEST_F(ErrorTextTest, IdsTheTableLacksUseTheCleanedSystemText) {
  ASSERT_EQ(platform::SystemMessageText(87), "The parameter is incorrect.\r\n");
  EXPECT_EQ(ErrorText(-87), "The parameter is incorrect. ");
}

// With neither a table entry nor a system text, the result is empty rather than an error.
TEST_F(ErrorTextTest, NoTextAnywhereGivesAnEmptyText) {
  ASSERT_EQ(platform::SystemMessageText(30000), "");
  EXPECT_EQ(ErrorText(-30000), "");
  ASSERT_EQ(platform::SystemMessageText(32768), "");
  EXPECT_EQ(ErrorText(-32768), "");  // the one 16-bit code whose magnitude needs 17 bits
}

// The scoped resource replaces the error table under its own name, and ChangeTable makes the
// layer's reader reopen it. The limit counts bytes of the result: 300 x's become 255, and 255 y's
// stay whole. In the third text, 254 z's plus a multi-byte character would pass 255, so the whole
// character is dropped.
TEST_F(ErrorTextTest, TextsAreCutTo255Characters) {
  test::ScopedResource table(kErrorTable, test::MakeTable({{1, std::u16string(300, u'x')},
                                                           {2, std::u16string(255, u'y')},
                                                           {3, std::u16string(254, u'z') + u"\u0159"}}));
  ErrorStrings()->ChangeTable(kErrorTable);
  EXPECT_EQ(ErrorText(-1), std::string(255, 'x'));
  EXPECT_EQ(ErrorText(-2), std::string(255, 'y'));
  EXPECT_EQ(ErrorText(-3), std::string(254, 'z'));  // a character is never split
}

struct CleanRow {
  const char* name;
  const char* raw;
  const char* cleaned;
};

void PrintTo(const CleanRow& row, std::ostream* out) { *out << row.name; }

class CleanSystemTextTest : public ::testing::TestWithParam<CleanRow> {};

// Each run of control characters and spaces collapses to one space, including a leading run. Bytes
// above 127 count as neither, so multi-byte text passes unchanged, and an empty text stays empty.
TEST_P(CleanSystemTextTest, ControlsBecomeSingleSpaces) {
  EXPECT_EQ(CleanSystemText(GetParam().raw), GetParam().cleaned);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, CleanSystemTextTest,
    ::testing::Values(CleanRow{"TrailingCRLF", "The parameter is incorrect.\r\n", "The parameter is incorrect. "},
                      CleanRow{"InnerLineBreak", "First line.\r\nSecond line.\r\n", "First line. Second line. "},
                      CleanRow{"TabsAndSpaces", "a\t \t  b", "a b"},
                      CleanRow{"LeadingSpaces", "   x", " x"},
                      CleanRow{"OnlyControls", "\x01\x1f\r\n", " "},
                      CleanRow{"Empty", "", ""},
                      CleanRow{"HighBytesKept", "P\xC5\x99\xC3\xADstup", "P\xC5\x99\xC3\xADstup"}),
    [](const auto& info) { return std::string(info.param.name); });

// Runs without the fixture, so no table is open. The ASSERT_FALSE guards against a layer left
// running by an earlier test, and ErrorText still answers from the cleaned system text.
TEST(ErrorTextWithoutLayerTest, FallsBackToTheSystemText) {
  ASSERT_FALSE(SerialLayerStarted());
  ASSERT_EQ(platform::SystemMessageText(2), "The system cannot find the file specified.\r\n");
  EXPECT_EQ(ErrorText(-2), "The system cannot find the file specified. ");
}

}  // namespace
}  // namespace vk
