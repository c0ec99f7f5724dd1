// The string-table reader on small tables of the tests' own: lookups, the
// binary search at its edges, every way opening fails, lookup failures, and
// that every lock taken is given back.

#include "errors/string_resource.h"

#include <gtest/gtest.h>

#include <string>

#include "errors/serial_layer.h"
#include "string_table_fixture.h"

namespace vk {
namespace {

using test::MakeTable;
using test::ScopedResource;

// Runs the action and returns the reader error's message, or a marker if nothing was raised. Other
// exception types propagate.
std::string MessageOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const ETpsStringResourceError& e) {
    return e.Message();
  }
  return "(nothing raised)";
}

// Ids on both sides of zero so the search compares them as signed numbers.
ScopedResource MakeSmallTable(std::string name = "TEST_SMALL") {
  // Ids are sorted as signed numbers. -70000 and 65536 lie outside 16 bits, and 2147483647 is the
  // top id, so a search that compared ids any other way would miss entries.
  return ScopedResource(std::move(name),
                        MakeTable({{-70000, u"minus"}, {-1, u"minus one"}, {0, u"zero"},
                                   {7, u"seven"}, {65536, u"big"}, {2147483647, u"max"}}));
}

class StringResourceTest : public ::testing::Test {
 protected:
  // The reader takes its failure texts from the running layer's own table.
  SerialLayerScope layer_;
};

TEST_F(StringResourceTest, FindsEveryIdOfTheTableAndNothingElse) {
  auto table = MakeSmallTable();
  TAdStringResource reader(table.Name());
  EXPECT_EQ(reader.TextOf(-70000), "minus");  // first entry
  EXPECT_EQ(reader.TextOf(-1), "minus one");
  EXPECT_EQ(reader.TextOf(0), "zero");
  EXPECT_EQ(reader.TextOf(7), "seven");
  EXPECT_EQ(reader.TextOf(65536), "big");
  EXPECT_EQ(reader.TextOf(2147483647), "max");  // last entry
  // The misses include the 32-bit minimum, the maximum's neighbour and the ids next to each entry,
  // so the search is tested past both ends and between every pair.
  for (std::int32_t missing : {-2147483647 - 1, -70001, -2, 1, 6, 8, 65535, 2147483646}) {
    EXPECT_EQ(reader.TextOf(missing), "") << missing;
  }
}

// A reader over an empty table gives an empty text without raising. The same reader is then
// switched by ChangeTable to a one-entry table, whose neighbours on both sides miss.
TEST_F(StringResourceTest, EmptyAndSingleEntryTables) {
  ScopedResource empty("TEST_EMPTY", MakeTable({}));
  ScopedResource single("TEST_SINGLE", MakeTable({{5, u"five"}}));
  TAdStringResource reader(empty.Name());
  EXPECT_EQ(reader.TextOf(0), "");
  reader.ChangeTable(single.Name());
  EXPECT_EQ(reader.TextOf(5), "five");
  EXPECT_EQ(reader.TextOf(4), "");
  EXPECT_EQ(reader.TextOf(6), "");
}

// With ReportMissing set, a miss raises with the id in signed decimal, while a hit still returns
// its text. Zero locks afterwards show the raising path gives its lock back.
TEST_F(StringResourceTest, ReportMissingRaisesWithTheId) {
  auto table = MakeSmallTable();
  TAdStringResource reader(table.Name());
  reader.ReportMissing = true;
  EXPECT_EQ(MessageOf([&] { reader.TextOf(42); }), "String not found: 42");
  EXPECT_EQ(MessageOf([&] { reader.TextOf(-5); }), "String not found: -5");
  EXPECT_EQ(reader.TextOf(7), "seven");
  EXPECT_EQ(platform::GetResourceUsage(table.Name()).locks, 0);
}

// UTF-16 texts come out as UTF-8, including a surrogate pair. An unpaired surrogate is replaced
// rather than dropped, and the 'x' after it survives.
TEST_F(StringResourceTest, ConvertsUtf16ToUtf8) {
  ScopedResource table("TEST_UNICODE",
                       MakeTable({{1, u"P\u0159\u00edstup"},        // two-byte forms
                                  {2, u"\u20ac \U0001F600"},         // three and four bytes
                                  {3, std::u16string(1, char16_t(0xD800)) + u"x"}}));  // lone surrogate
  TAdStringResource reader(table.Name());
  EXPECT_EQ(reader.TextOf(1), "P\xC5\x99\xC3\xADstup");
  EXPECT_EQ(reader.TextOf(2), "\xE2\x82\xAC \xF0\x9F\x98\x80");
  EXPECT_EQ(reader.TextOf(3), "\xEF\xBF\xBDx");
}

TEST_F(StringResourceTest, MissingTableNameIsReported) {
  EXPECT_EQ(MessageOf([] { TAdStringResource reader("NO_SUCH_TABLE"); }),
            "String resource not found: NO_SUCH_TABLE");
}

// The name is cut to 255 characters before the search, so 300 N's open the table named with 255
// N's. The message likewise carries only the cut name.
TEST_F(StringResourceTest, LongNamesAreCutTo255Characters) {
  auto table = MakeSmallTable(std::string(255, 'N'));
  TAdStringResource reader(std::string(300, 'N'));
  EXPECT_EQ(reader.TableName(), std::string(255, 'N'));
  EXPECT_EQ(reader.TextOf(7), "seven");
  EXPECT_EQ(MessageOf([] { TAdStringResource other(std::string(255, 'M') + "tail"); }),
            "String resource not found: " + std::string(255, 'M'));
}

// An empty name does not raise in the constructor. It leaves the reader without a table, and the
// first lookup reports that it cannot lock.
TEST_F(StringResourceTest, AnEmptyNameLeavesTheReaderWithoutATable) {
  TAdStringResource reader("");
  EXPECT_FALSE(reader.HasTable());
  EXPECT_EQ(MessageOf([&] { reader.TextOf(0); }), "Cannot lock resource");
}

TEST_F(StringResourceTest, TableThatCannotBeLoaded) {
  ScopedResource table("TEST_UNLOADABLE", MakeTable({{1, u"one"}}), {.loadFails = true});
  EXPECT_EQ(MessageOf([] { TAdStringResource reader("TEST_UNLOADABLE"); }),
            "Unable to open string resource: TEST_UNLOADABLE");
}

// The constructor locks the table to check it. When that lock fails, the load it took is freed
// before raising.
TEST_F(StringResourceTest, TableThatCannotBeLockedWhenOpened) {
  ScopedResource table("TEST_UNLOCKABLE", MakeTable({{1, u"one"}}), {.lockFails = true});
  EXPECT_EQ(MessageOf([] { TAdStringResource reader("TEST_UNLOCKABLE"); }), "Cannot lock resource");
  EXPECT_EQ(platform::GetResourceUsage(table.Name()).loads, 0);  // freed again
}

// A lock fault during a lookup raises, but the reader keeps its table. Once the fault is cleared,
// the same id reads normally.
TEST_F(StringResourceTest, LockFailureDuringALookupLeavesTheReaderUsable) {
  auto table = MakeSmallTable();
  TAdStringResource reader(table.Name());
  ASSERT_TRUE(platform::SetResourceFaults(table.Name(), {.lockFails = true}));
  EXPECT_EQ(MessageOf([&] { reader.TextOf(7); }), "Cannot lock resource");
  ASSERT_TRUE(platform::SetResourceFaults(table.Name(), {}));
  EXPECT_EQ(reader.TextOf(7), "seven");
}

// Each of the four magic bytes, changed, makes the table invalid.
class DamagedMagicTest : public StringResourceTest, public ::testing::WithParamInterface<int> {};

// Any damaged magic byte is refused at open, and both the load and the lock taken to check it are
// given back.
TEST_P(DamagedMagicTest, FailsToOpenAndReleasesTheTable) {
  ScopedResource table("TEST_DAMAGED", MakeTable({{1, u"one"}}));
  table.Bytes()[GetParam()] ^= 0x20;  // "STR0" -> "sTR0", "StR0", ...
  EXPECT_EQ(MessageOf([] { TAdStringResource reader("TEST_DAMAGED"); }), "Invalid TPString resource");
  EXPECT_EQ(platform::GetResourceUsage(table.Name()).loads, 0);
  EXPECT_EQ(platform::GetResourceUsage(table.Name()).locks, 0);
}

// Gives 0, 1, 2 and 3, one run for each magic byte.
INSTANTIATE_TEST_SUITE_P(EveryByte, DamagedMagicTest, ::testing::Range(0, 4));

TEST_F(StringResourceTest, TruncatedTablesAreInvalid) {
  auto full = MakeTable({{1, u"one"}, {2, u"two"}});
  // Each of these prefixes of a valid two-entry table must be refused when the table is opened,
  // however short it is.
  for (std::size_t size : {std::size_t{0}, std::size_t{3}, std::size_t{7}, str0::kHeaderSize + 12 + 11}) {
    ScopedResource table("TEST_TRUNCATED", std::vector<std::uint8_t>(full.begin(), full.begin() + size));
    EXPECT_EQ(MessageOf([] { TAdStringResource reader("TEST_TRUNCATED"); }), "Invalid TPString resource")
        << size << " bytes";
  }
}

// Raises the length field of id 2's entry to 255 units, which runs past the table's end. The
// damage is found at lookup, not at open: id 1 reads before and after, and id 2 raises instead of
// reading outside the table.
TEST_F(StringResourceTest, TextOutsideTheTableIsRefusedNotRead) {
  ScopedResource table("TEST_BAD_TEXT", MakeTable({{1, u"one"}, {2, u"two"}}));
  table.Bytes()[str0::kHeaderSize + str0::kEntrySize + 8] = 0xFF;  // length of id 2: 255 units
  TAdStringResource reader(table.Name());
  EXPECT_EQ(reader.TextOf(1), "one");
  EXPECT_EQ(MessageOf([&] { reader.TextOf(2); }), "Invalid TPString resource");
  EXPECT_EQ(reader.TextOf(1), "one");
}

// ChangeTable releases the old table once the new one opens. A failed change leaves no table at
// all and also releases the table held before.
TEST_F(StringResourceTest, ChangeTableSwitchesAndAFailedChangeLeavesNoTable) {
  auto first = MakeSmallTable("TEST_FIRST");
  ScopedResource second("TEST_SECOND", MakeTable({{7, u"sieben"}}));
  TAdStringResource reader(first.Name());
  reader.ChangeTable(second.Name());
  EXPECT_EQ(reader.TextOf(7), "sieben");
  EXPECT_EQ(platform::GetResourceUsage(first.Name()).loads, 0);
  EXPECT_EQ(MessageOf([&] { reader.ChangeTable("NO_SUCH_TABLE"); }),
            "String resource not found: NO_SUCH_TABLE");
  EXPECT_FALSE(reader.HasTable());
  EXPECT_EQ(platform::GetResourceUsage(second.Name()).loads, 0);
}

// The reader holds one load for its lifetime but locks only inside TextOf, whether the id is found
// or not. The destructor drops the load.
TEST_F(StringResourceTest, HoldsTheTableLoadedButMapsItOnlyDuringALookup) {
  auto table = MakeSmallTable();
  {
    TAdStringResource reader(table.Name());
    EXPECT_EQ(platform::GetResourceUsage(table.Name()).loads, 1);
    EXPECT_EQ(platform::GetResourceUsage(table.Name()).locks, 0);
    reader.TextOf(7);
    reader.TextOf(8);
    EXPECT_EQ(platform::GetResourceUsage(table.Name()).locks, 0);
  }
  EXPECT_EQ(platform::GetResourceUsage(table.Name()).loads, 0);
}

TEST_F(StringResourceTest, FailureTextsComeFromTheReadersOwnTable) {
  // The layer's reader of its own messages reads whatever table carries that name.
  ScopedResource own(kReaderMessagesTable,
                     MakeTable({{1, u"Chyb\u00ed text %d"}, {2, u"Nelze zamknout"},
                                {3, u"Tabulka %s nenalezena"}, {4, u"Nelze otev\u0159\u00edt %s"},
                                {5, u"Vadn\u00e1 tabulka"}}));
  // The layer's reader reopens by name and so picks up the replacement. Each failure kind uses its
  // own id, and id 3 carries the table name in place of %s.
  ReaderMessageStrings()->ChangeTable(kReaderMessagesTable);
  EXPECT_EQ(MessageOf([] { TAdStringResource reader("NO_SUCH_TABLE"); }),
            "Tabulka NO_SUCH_TABLE nenalezena");
  // A placeholder in a table name is not interpreted again.
  EXPECT_EQ(MessageOf([] { TAdStringResource reader("%s%d%n"); }), "Tabulka %s%d%n nenalezena");
}

// When the layer's own table cannot be locked, a failing reader falls back to the built-in words.
// A direct lookup on that reader still reports the lock failure.
TEST_F(StringResourceTest, OwnTableThatCannotBeLockedStillGivesWords) {
  ASSERT_TRUE(platform::SetResourceFaults(kReaderMessagesTable, {.lockFails = true}));
  const std::string missing = MessageOf([] { TAdStringResource reader("NO_SUCH_TABLE"); });
  const std::string own = MessageOf([] { ReaderMessageStrings()->TextOf(1); });
  ASSERT_TRUE(platform::SetResourceFaults(kReaderMessagesTable, {}));
  EXPECT_EQ(missing, "String resource not found: NO_SUCH_TABLE");
  EXPECT_EQ(own, "Cannot lock resource");
}

// With no layer running there is no message table to read, so the built-in words are used.
TEST(StringResourceWithoutLayerTest, FailureTextsFallBackToBuiltInWords) {
  ASSERT_FALSE(SerialLayerStarted());
  EXPECT_EQ(MessageOf([] { TAdStringResource reader("NO_SUCH_TABLE"); }),
            "String resource not found: NO_SUCH_TABLE");
}

}  // namespace
}  // namespace vk
