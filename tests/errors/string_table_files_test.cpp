// The generated "STR0" files of the build, read back byte by byte, and the
// id set of the error table.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "errors/serial_layer.h"
#include "errors/str0_format.h"
#include "errors/string_resource.h"
#include "platform/resources.h"

namespace vk {
namespace {

// Opens the table by name under the resource folder and reads it whole; a missing file gives an
// empty vector, which each caller catches with its size check before indexing.
std::vector<std::uint8_t> ReadTableFile(const std::string& name) {
  std::ifstream in(std::string(VK_RESOURCE_DIR) + "/" + name + ".str0", std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// One expected table; first_text is the header plus the entry table, so for five entries 8 + 5 x
// 12 = 68, and for 725 entries 8 + 725 x 12 = 8708.
struct TableFile {
  const char* name;
  std::uint32_t entries;
  std::size_t first_text;
  std::size_t size;  // bytes of the whole table
};

void PrintTo(const TableFile& row, std::ostream* out) { *out << row.name; }

class TableFileTest : public ::testing::TestWithParam<TableFile> {};

// Checking the size against first_text first, and the count against the expected entries, keeps
// every header and entry read below inside the file.
TEST_P(TableFileTest, LayoutIsSound) {
  const TableFile& expected = GetParam();
  const std::vector<std::uint8_t> bytes = ReadTableFile(expected.name);
  ASSERT_GE(bytes.size(), expected.first_text) << "missing or short file";
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "STR0");
  const std::uint32_t count = str0::ReadU32(&bytes[4]);
  ASSERT_EQ(count, expected.entries);

  // Entries ascend by signed id; the texts follow the entry table without gaps
  // and the table ends with the last one.
  std::size_t next_text = str0::kHeaderSize + str0::kEntrySize * count;
  EXPECT_EQ(next_text, expected.first_text);
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint8_t* entry = &bytes[str0::kHeaderSize + str0::kEntrySize * i];
    if (i > 0) {
      // Ids are read as signed, so a negative id must come before zero and the positive ones.
      EXPECT_LT(str0::ReadI32(entry - str0::kEntrySize), str0::ReadI32(entry)) << "entry " << i;
    }
    // Each entry holds the text's byte offset at +4 and its length in UTF-16 units at +8, which is
    // why the running offset moves by twice that length.
    EXPECT_EQ(str0::ReadU32(entry + 4), next_text) << "entry " << i;
    next_text += 2 * str0::ReadU32(entry + 8);
  }
  // The texts must end exactly at the end of the file, with no bytes left over after the last one.
  EXPECT_EQ(next_text, bytes.size());
  EXPECT_EQ(bytes.size(), expected.size);

  // The program embeds the same bytes.
  const auto embedded = platform::FindResource(expected.name);
  ASSERT_TRUE(embedded.has_value());
  // The four-iterator std::equal also fails when the two lengths differ.
  EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), embedded->begin(), embedded->end()));
}

INSTANTIATE_TEST_SUITE_P(Tables, TableFileTest,
                         ::testing::Values(TableFile{"ADSRMGR_STRINGS", 5, 68, 324},
                                           TableFile{"VODE_ERROR_STRINGS_ENGLISH", 725, 8708, 34322},
                                           TableFile{"VODE_PROTOCOL_STRINGS_ENGLISH", 24, 296, 1342}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(StringTableFilesTest, ReaderMessagesAre324BytesWithTheirTextsAtByte68) {
  const std::vector<std::uint8_t> bytes = ReadTableFile("ADSRMGR_STRINGS");
  ASSERT_EQ(bytes.size(), 324u);
  std::string first;  // "String not found: %d", 20 UTF-16 units from byte 68
  // Takes only the low byte of each little-endian UTF-16 unit, which gives the text only because
  // it is ASCII; 40 bytes are 20 units.
  for (std::size_t i = 68; i < 68 + 40; i += 2) first.push_back(static_cast<char>(bytes[i]));
  EXPECT_EQ(first, "String not found: %d");

  SerialLayerScope layer;
  const char* texts[] = {"String not found: %d", "Cannot lock resource", "String resource not found: %s",
                         "Unable to open string resource: %s", "Invalid TPString resource"};
  // Ids 1 to 5 must give the five texts in this order.
  for (int id = 1; id <= 5; ++id) EXPECT_EQ(ReaderMessageStrings()->TextOf(id), texts[id - 1]);
}

TEST(StringTableFilesTest, ErrorTableHoldsExactlyTheListedIds) {
  const std::pair<int, int> ranges[] = {
      {0, 0},         {2, 6},         {8, 8},         {15, 15},       {18, 18},       {100, 105},
      {150, 162},     {1001, 1009},   {2001, 2012},   {3001, 3010},   {4001, 4008},   {4101, 4101},
      {4201, 4213},   {4301, 4312},   {4401, 4403},   {5001, 5003},   {5501, 5506},   {6001, 6015},
      {7001, 7014},   {8001, 8005},   {8050, 8055},   {8060, 8074},   {8080, 8092},   {9001, 9007},
      {10004, 10004}, {10009, 10009}, {10013, 10014}, {10022, 10022}, {10024, 10024}, {10035, 10071},
      {10091, 10093}, {10101, 10101}, {11001, 11004}, {13501, 13516}, {13533, 13557}, {13565, 13565},
      {13597, 13601}, {13650, 13670}, {13801, 13803}, {13805, 13848}, {13850, 13886}, {13928, 13945},
      {15001, 15020}, {15101, 15351}, {15501, 15502}, {15601, 15608}, {15700, 15742}};
  std::set<std::int32_t> listed;
  // Both ends of each range are included; the set ignores any id that is listed twice, so the size
  // check counts distinct ids.
  for (auto [first, last] : ranges) {
    for (int id = first; id <= last; ++id) listed.insert(id);
  }
  ASSERT_EQ(listed.size(), 725u);

  const std::vector<std::uint8_t> bytes = ReadTableFile("VODE_ERROR_STRINGS_ENGLISH");
  ASSERT_GE(bytes.size(), 8u);
  std::set<std::int32_t> held;
  const std::uint32_t count = str0::ReadU32(&bytes[4]);
  // Keeps the entry reads inside the file when the stored count is larger than the file can hold.
  ASSERT_GE(bytes.size(), str0::kHeaderSize + str0::kEntrySize * count);
  for (std::uint32_t i = 0; i < count; ++i) held.insert(str0::ReadI32(&bytes[str0::kHeaderSize + str0::kEntrySize * i]));
  EXPECT_EQ(held, listed);
}

TEST(StringTableFilesTest, ErrorTableTextsArePlainAscii) {
  const std::vector<std::uint8_t> bytes = ReadTableFile("VODE_ERROR_STRINGS_ENGLISH");
  // An even size lets the loop read bytes[i + 1] for every unit.
  ASSERT_EQ(bytes.size() % 2, 0u);
  for (std::size_t i = 8708; i < bytes.size(); i += 2) {
    // Units are little-endian; 0x20 to 0x7E leaves out every control character, including line
    // breaks.
    const unsigned unit = bytes[i] | bytes[i + 1] << 8;
    ASSERT_TRUE(unit >= 0x20 && unit < 0x7F) << "unit " << unit << " at byte " << i;
  }
}

}  // namespace
}  // namespace vk
