// The INI record database on small files in a temporary folder.

#include "terminal/ini_database.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/terminal/ini_fixture.h"

namespace vk {
namespace {

using namespace std::string_literals;
using test::IniFolderTest;
using DB = TIniDatabase;

// ---- Defining the fields

struct FieldRow {
  // Shown by PrintTo and used as the test name's suffix by the name generator at the end of the
  // instantiation, so each row needs its own name made of letters, digits and underscores only.
  const char* name;
  std::function<int(TIniDatabase&)> steps;  // returns the code of the step under test
  int expected;
};
// GoogleTest finds this overload by argument-dependent lookup and prints the row's name in failure
// messages. Without it, the struct would be printed as raw bytes, which include the std::function.
void PrintTo(const FieldRow& row, std::ostream* os) { *os << row.name; }

// The database is never prepared successfully here; its file lies in a
// temporary folder all the same, so that a step that wrote it by mistake
// shows up instead of landing in the real configuration folder.
class IniFields : public IniFolderTest, public ::testing::WithParamInterface<FieldRow> {};

TEST_P(IniFields, AddFieldChecks) {
  TIniDatabase db(PathOf("unused.ini"));
  EXPECT_EQ(GetParam().steps(db), GetParam().expected);
  EXPECT_FALSE(std::filesystem::exists(PathOf("unused.ini"))) << "a refused step wrote the file";
}

// The rows test each limit from both sides where they can: a 21-character name passes and 22
// fails, an index of 32 passes and 33 fails, and a zero-sized string is refused. The 65520 rows
// show that a record adding up past what one 65520 field was allowed is refused.
INSTANTIATE_TEST_SUITE_P(
    Rows, IniFields,
    ::testing::Values(
        FieldRow{"NameOf21", [](DB& db) { return db.AddStringField(std::string(21, 'n'), 5, false); }, 0},
        FieldRow{"NameOf22", [](DB& db) { return db.AddStringField(std::string(22, 'n'), 5, false); },
                 errKeyTooLong},
        FieldRow{"IndexOf32", [](DB& db) { return db.AddField("I", ifString, 32, true); }, 0},
        FieldRow{"IndexOf33", [](DB& db) { return db.AddField("I", ifString, 33, true); }, errDataTooLarge},
        FieldRow{"EmptyString", [](DB& db) { return db.AddField("S", ifString, 0, false); }, errDataTooLarge},
        FieldRow{"RecordOf65520", [](DB& db) { return db.AddField("S", ifString, 65520, false); }, 0},
        FieldRow{"RecordPast65520",
                 [](DB& db) {
                   // EXPECT, not ASSERT, because GoogleTest's ASSERT macros only work in functions
                   // that return void, and this lambda returns an int. The check shows that the
                   // code returned below belongs to the second field.
                   EXPECT_EQ(db.AddField("S", ifString, 65519, false), 0);
                   // This field is small, so it is refused because of the record's total size, not
                   // its own.
                   return db.AddField("T", ifString, 2, false);
                 },
                 errDataTooLarge},
        FieldRow{"HugeStringLength", [](DB& db) { return db.AddStringField("S", 0xFFFFFFFFu, false); },
                 errDataTooLarge},
        FieldRow{"SecondIndex",
                 [](DB& db) {
                   // The first index field is accepted, so the code returned next shows that a
                   // database takes only one index field.
                   EXPECT_EQ(db.AddStringField("A", 5, true), 0);
                   return db.AddStringField("B", 5, true);
                 },
                 errBadFieldForIndex},
        FieldRow{"PrepareWithoutFields", [](DB& db) { return db.iPrepareIniDatabase(); }, errNoFieldsDefined},
        FieldRow{"PrepareWithoutIndex",
                 [](DB& db) {
                   // A plain field is accepted, so preparing fails for lack of an index, not for
                   // lack of fields.
                   EXPECT_EQ(db.AddStringField("A", 5, false), 0);
                   return db.iPrepareIniDatabase();
                 },
                 errNoIndexKey}),
    [](const auto& info) { return std::string(info.param.name); });

class IniLayout : public IniFolderTest {};

// Fields are placed one after another in the order they are added, with no padding between them.
TEST_F(IniLayout, FieldsFollowEachOther) {
  TIniDatabase db(PathOf("unused.ini"));
  ASSERT_EQ(db.AddStringField("NAME", 30, true), 0);
  ASSERT_EQ(db.AddField("COUNT", ifInteger, 99, false), 0);  // an integer takes 4 bytes whatever the size
  ASSERT_EQ(db.AddStringField("TEXT", 20, false), 0);
  // A string field takes its length plus one byte (30 → 31, 20 → 21). So NAME covers 0..30, COUNT
  // 31..34 and TEXT 35..55, which adds up to 56.
  EXPECT_EQ(db.RecordSize(), 31u + 4u + 21u);
  ASSERT_EQ(db.Fields().size(), 3u);
  EXPECT_EQ(db.Fields()[1].Offset, 31u);
  EXPECT_EQ(db.Fields()[2].Offset, 35u);
  EXPECT_EQ(db.Fields()[2].Size, 21u);
}

// ---- Preparing: reading an existing file, creating a missing one

// A database of the shape the tests use: NAME (index, 10), TEXT (string, 8), COUNT (integer).
class IniDatabaseTest : public IniFolderTest {
 protected:
  // With the layout rule shown above this gives NAME at 0..10, TEXT at 11..19 and COUNT at 20..23,
  // a record of 24 bytes. The offsets 11 and 20 used below come from this. If an ASSERT fails
  // here, it only leaves this helper; the calling test carries on.
  static void AddFields(TIniDatabase& db) {
    ASSERT_EQ(db.AddStringField("NAME", 10, true), 0);
    ASSERT_EQ(db.AddStringField("TEXT", 8, false), 0);
    ASSERT_EQ(db.AddField("COUNT", ifInteger, 4, false), 0);
  }
  // COUNT starts at offset 20 (11 bytes of NAME plus 9 of TEXT). memcpy reads it without assuming
  // the char buffer is aligned for an int32.
  static std::int32_t CountOf(const std::vector<char>& record) {
    std::int32_t value;
    std::memcpy(&value, record.data() + 20, sizeof value);
    return value;
  }
  // Reads up to the first zero byte, so it only gives the field's value when the database
  // zero-terminated the string inside its field.
  static std::string TextOf(const std::vector<char>& record, std::size_t offset) {
    return std::string(record.data() + offset);
  }
};

// A name without a folder part goes to the configuration folder the fixture redirects. The new
// file has an empty index and a zero count, and listing its keys reports an empty database rather
// than a read error.
TEST_F(IniDatabaseTest, MissingBareFileIsCreatedInConfigFolder) {
  TIniDatabase db("CREATED.INI");
  AddFields(db);
  ASSERT_EQ(db.iPrepareIniDatabase(), 0);
  EXPECT_TRUE(db.Prepared());
  EXPECT_EQ(db.RecordCount(), 0u);
  EXPECT_EQ(ReadFile(ConfigPathOf("CREATED.INI")), "[Index]\n\n[Defaults]\n_Entries=0\n");
  EXPECT_FALSE(std::filesystem::exists("CREATED.INI"));  // not in the working directory
  char list[16];
  EXPECT_EQ(db.ListKeys(list), errDatabaseEmpty);
}

// The defaults record is laid out like any other record: "dflt" at TEXT's offset 11 and -12 at
// COUNT's offset 20 become TEXT=dflt and COUNT=-12. The index field NAME gets no line of its own.
TEST_F(IniDatabaseTest, CreationWritesGivenDefaults) {
  TIniDatabase db(PathOf("withdefaults.ini"));
  AddFields(db);
  std::vector<char> defaults(db.RecordSize(), '\0');
  std::strcpy(defaults.data() + 11, "dflt");
  const std::int32_t count = -12;
  std::memcpy(defaults.data() + 20, &count, sizeof count);
  ASSERT_EQ(db.iPrepareIniDatabase(defaults), 0);
  EXPECT_EQ(ReadFile(PathOf("withdefaults.ini")),
            "[Index]\n\n[Defaults]\n_Entries=0\nTEXT=dflt\nCOUNT=-12\n");
}

// A defaults record of 23 bytes instead of 24 is refused. The database then stays unprepared, and
// its field list can still be changed.
TEST_F(IniDatabaseTest, DefaultsOfTheWrongSizeAreRefused) {
  TIniDatabase db(PathOf("x.ini"));
  AddFields(db);
  std::vector<char> defaults(db.RecordSize() - 1, '\0');
  EXPECT_EQ(db.iPrepareIniDatabase(defaults), errBadFieldList);
  EXPECT_FALSE(db.Prepared());
  EXPECT_EQ(db.AddStringField("LATE", 3, false), 0);  // not prepared, so fields may still change
}

// Each row sets up a different reason why the file cannot be created.
struct UncreatableRow {
  const char* name;
  // Puts the obstacle into the temporary folder and gives the file name.
  std::function<std::string(const std::filesystem::path& dir)> fileName;
};
void PrintTo(const UncreatableRow& row, std::ostream* os) { *os << row.name; }

class IniUncreatable : public IniDatabaseTest, public ::testing::WithParamInterface<UncreatableRow> {};

// The three obstacles are a missing parent folder, a regular file where the configuration folder
// must go, and a name that is itself a folder. In each case preparing fails with the write error,
// and an unprepared database answers false to RecordExists.
TEST_P(IniUncreatable, GivesWriteError) {
  TIniDatabase db(GetParam().fileName(dir_));
  AddFields(db);
  EXPECT_EQ(db.iPrepareIniDatabase(), errIniWrite);
  EXPECT_FALSE(db.Prepared());
  EXPECT_FALSE(db.RecordExists("x"));
}

INSTANTIATE_TEST_SUITE_P(
    Rows, IniUncreatable,
    ::testing::Values(UncreatableRow{"FolderMissing",
                                     [](const std::filesystem::path& dir) { return (dir / "nowhere/x.ini").string(); }},
                      UncreatableRow{"ConfigFolderBlockedByFile",
                                     [](const std::filesystem::path& dir) {
                                       // "config" is where XDG_CONFIG_HOME points, so the folder
                                       // for a bare name cannot be made below it.
                                       std::ofstream(dir / "config") << "a file, not a folder";
                                       return std::string("BARE.INI");
                                     }},
                      UncreatableRow{"NameIsAFolder",
                                     [](const std::filesystem::path& dir) {
                                       // The path exists, but as a folder, so it cannot be opened
                                       // as a file for writing.
                                       std::filesystem::create_directory(dir / "folder.ini");
                                       return (dir / "folder.ini").string();
                                     }}),
    [](const auto& info) { return std::string(info.param.name); });

// A key map file that is there but cannot be read is refused with a read
// error, and is neither created anew nor written over.
TEST_F(IniDatabaseTest, AFileThatCannotBeReadIsRefusedAndKept) {
  // The content is valid, so the refusal comes only from the size set next.
  const std::string huge = WriteFile("huge.ini", "[Index]\nalpha=#\n[Defaults]\n_Entries=1\n");
  // off_t{3} << 30 is 3 × 2^30 = 3221225472 bytes.
  ASSERT_EQ(::truncate(huge.c_str(), off_t{3} << 30), 0);  // a sparse file of 3 GB
  TIniDatabase db(huge);
  AddFields(db);
  EXPECT_EQ(db.iPrepareIniDatabase(), errIniRead);
  EXPECT_FALSE(db.Prepared());
  // Same size afterwards, so the database neither recreated nor truncated the file.
  EXPECT_EQ(std::filesystem::file_size(huge), std::uintmax_t{3} << 30);

  const std::string content = "[Index]\nalpha=#\n[Defaults]\n_Entries=1\n";
  const std::string locked = WriteFile("locked.ini", content);
  // Mode 0 takes away every permission, so opening the file for reading fails for anyone the file
  // modes apply to.
  ASSERT_EQ(::chmod(locked.c_str(), 0), 0);
  ASSERT_EQ(::chmod(dir_.c_str(), 0777), 0);  // an ordinary user could create the file here
  // The lambda returns 0 only on the expected read error with the database left unprepared, and 1
  // otherwise.
  EXPECT_EQ(test::RunBoundByFileModes([&] {
              TIniDatabase mine(locked);
              AddFields(mine);
              return mine.iPrepareIniDatabase() == errIniRead && !mine.Prepared() ? 0 : 1;
            }),
            0);
  // Read permission is given back so the content can be compared.
  ASSERT_EQ(::chmod(locked.c_str(), 0600), 0);
  EXPECT_EQ(ReadFile(locked), content);
}

// A file that cannot be read any more after preparing gives read errors, not
// an empty database.
TEST_F(IniDatabaseTest, AFileThatBecameUnreadableGivesReadErrors) {
  // The file is valid when prepared, so preparing succeeds and the failures below come only from
  // the later growth.
  const std::string path = WriteFile("db.ini", "[Index]\nalpha=#\nbeta=#\n[Defaults]\n_Entries=2\n[alpha]\nTEXT=a\n");
  TIniDatabase db(path);
  AddFields(db);
  ASSERT_EQ(db.iPrepareIniDatabase(), 0);
  // Growing the file after preparing makes every later call fail. This shows that these calls go
  // back to the file rather than to what preparing read. RecordExists can only answer true or
  // false, so it says false.
  ASSERT_EQ(::truncate(path.c_str(), off_t{3} << 30), 0);
  std::vector<char> record(db.RecordSize());
  EXPECT_EQ(db.GetRecord("alpha", record), errIniRead);
  char list[64];
  EXPECT_EQ(db.ListKeys(list), errIniRead);
  EXPECT_FALSE(db.RecordExists("alpha"));
}

// _Entries gives the count (3) even though the index names only one key. The TEXT default is
// longer than its 8-byte field, and NAME's default is left out because the key fills the index
// field.
TEST_F(IniDatabaseTest, ExistingFileGivesCountAndDefaults) {
  const std::string path = WriteFile("db.ini",
                                     "[Index]\nalpha=#\n[Defaults]\n_Entries=3\n"
                                     "TEXT=longer than eight\nCOUNT=17\nNAME=ignored\n");
  TIniDatabase db(path);
  AddFields(db);
  ASSERT_EQ(db.iPrepareIniDatabase(), 0);
  EXPECT_EQ(db.RecordCount(), 3u);
  std::vector<char> record(db.RecordSize());
  ASSERT_EQ(db.GetRecord("alpha", record), 0);  // nothing in [alpha]: every field its default
  EXPECT_EQ(TextOf(record, 0), "alpha");
  EXPECT_EQ(TextOf(record, 11), "longer t");  // the default is cut to the field
  EXPECT_EQ(CountOf(record), 17);
  // Once the database is prepared, the field list is fixed.
  EXPECT_EQ(db.AddStringField("LATE", 3, false), errBadFieldList);
}

// ---- Reading records

const char kRecordsFile[] =
    "[Index]\n"
    "alpha=#\n"
    "Beta = # \n"
    "gamma=yes\n"
    "delta=######\n"
    "averyveryverylongname=#\n"
    "[Defaults]\n"
    "_Entries=2\n"
    "TEXT=deftext\n"
    "COUNT=5\n"
    "[alpha]\n"
    "TEXT=hello\n"
    "COUNT=42\n"
    "[beta]\n"
    "TEXT=#\n"
    "[averyveryverylongname]\n"
    "TEXT=abcdefghijk\n";

// Only a value of exactly "#" marks a record, after surrounding spaces are trimmed. Key lookup
// ignores case, so "Beta = # " is found as BETA. "yes" and "######" do not count.
TEST_F(IniDatabaseTest, RecordExistsOnlyForHashMark) {
  TIniDatabase db(WriteFile("records.ini", kRecordsFile));
  AddFields(db);
  EXPECT_FALSE(db.RecordExists("alpha"));  // not prepared yet
  ASSERT_EQ(db.iPrepareIniDatabase(), 0);
  EXPECT_TRUE(db.RecordExists("alpha"));
  EXPECT_TRUE(db.RecordExists("BETA"));
  EXPECT_FALSE(db.RecordExists("gamma"));
  EXPECT_FALSE(db.RecordExists("delta"));
  EXPECT_FALSE(db.RecordExists("epsilon"));
}

TEST_F(IniDatabaseTest, GetRecordReadsFieldsWithDefaults) {
  TIniDatabase db(WriteFile("records.ini", kRecordsFile));
  AddFields(db);
  ASSERT_EQ(db.iPrepareIniDatabase(), 0);
  // The 'X' fill shows any byte GetRecord leaves unwritten, such as a missing terminator.
  std::vector<char> record(db.RecordSize(), 'X');

  ASSERT_EQ(db.GetRecord("alpha", record), 0);
  EXPECT_EQ(TextOf(record, 0), "alpha");
  EXPECT_EQ(TextOf(record, 11), "hello");
  EXPECT_EQ(CountOf(record), 42);

  // The index is read without regard to case, so the [beta] section serves the key "Beta". The key
  // is stored as it was asked for.
  ASSERT_EQ(db.GetRecord("Beta", record), 0);
  EXPECT_EQ(TextOf(record, 0), "Beta");
  EXPECT_EQ(TextOf(record, 11), "");  // "#" is the empty value
  EXPECT_EQ(CountOf(record), 5);      // absent: the default

  // The 21-character key is cut to the 10 characters NAME holds, and "abcdefghijk" is cut to
  // TEXT's 8.
  ASSERT_EQ(db.GetRecord("averyveryverylongname", record), 0);
  EXPECT_EQ(TextOf(record, 0), "averyveryv");  // the key cut to the index field
  EXPECT_EQ(TextOf(record, 11), "abcdefgh");

  // gamma is in the index, but not with "#", so it counts as missing, just like a key that is not
  // there at all.
  EXPECT_EQ(db.GetRecord("gamma", record), errRecordNotFound);
  EXPECT_EQ(db.GetRecord("nothing", record), errRecordNotFound);
  // A buffer one byte shorter than the record is refused before anything is read.
  std::vector<char> small(db.RecordSize() - 1);
  EXPECT_EQ(db.GetRecord("alpha", small), errBadFieldList);
}

// Missing fields are reported before a missing preparation: an empty database gets
// errNoFieldsDefined even though it is also unprepared.
TEST_F(IniDatabaseTest, GetRecordNeedsFieldsAndPreparing) {
  const std::string path = WriteFile("records.ini", kRecordsFile);
  TIniDatabase empty(path);
  std::vector<char> record(64);
  EXPECT_EQ(empty.GetRecord("alpha", record), errNoFieldsDefined);
  TIniDatabase unprepared(path);
  AddFields(unprepared);
  record.resize(unprepared.RecordSize());
  EXPECT_EQ(unprepared.GetRecord("alpha", record), errDatabaseNotPrepared);
}

// ---- Listing the record keys

struct ListKeysRow {
  const char* name;
  std::string file;
  std::size_t bufferSize;
  int expected;
  std::string list;  // the bytes expected up to the final zero (when expected is 0)
};
void PrintTo(const ListKeysRow& row, std::ostream* os) { *os << row.name; }

class IniListKeys : public IniDatabaseTest, public ::testing::WithParamInterface<ListKeysRow> {};

TEST_P(IniListKeys, ListsIndexKeys) {
  const ListKeysRow& row = GetParam();
  TIniDatabase db(WriteFile("list.ini", row.file));
  AddFields(db);
  ASSERT_EQ(db.iPrepareIniDatabase(), 0);
  // The '~' fill shows which bytes ListKeys wrote. Only the expected bytes are compared.
  std::vector<char> buffer(row.bufferSize, '~');
  EXPECT_EQ(db.ListKeys(buffer), row.expected);
  if (row.expected == 0) {
    EXPECT_EQ(std::string(buffer.data(), row.list.size()), row.list);
  }
}

// Each key is zero-terminated, and one more zero ends the list. With 9 bytes, "VT100\0" takes 6,
// and the rest holds "A\0" plus the final zero. A count of zero, or no count at all, means empty
// even when the index has keys. An index that is empty or missing while the count is 2 is a read
// error.
INSTANTIATE_TEST_SUITE_P(
    Rows, IniListKeys,
    ::testing::Values(
        ListKeysRow{"InFileOrder", "[Index]\nVT100=#\nANSI=#\n[Defaults]\n_Entries=2\n", 32, 0, "VT100\0ANSI\0\0"s},
        ListKeysRow{"CutToBuffer", "[Index]\nVT100=#\nANSI=#\n[Defaults]\n_Entries=2\n", 9, 0, "VT100\0A\0\0"s},
        ListKeysRow{"CountZero", "[Index]\nVT100=#\n[Defaults]\n_Entries=0\n", 32, errDatabaseEmpty, ""},
        ListKeysRow{"CountMissing", "[Index]\nVT100=#\n", 32, errDatabaseEmpty, ""},
        ListKeysRow{"IndexEmpty", "[Index]\n[Defaults]\n_Entries=2\n", 32, errIniRead, ""},
        ListKeysRow{"IndexMissing", "[Defaults]\n_Entries=2\n", 32, errIniRead, ""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vk
