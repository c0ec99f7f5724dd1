// The private-profile functions on small INI files written into a temporary
// folder; bare names resolve into a config folder under it.

#include "platform/profile.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace vk::platform {
namespace {

namespace fs = std::filesystem;

using test::ScopedEnv;

// A temporary folder, removed with everything in it when the test ends
// (also when it fails). XDG_CONFIG_HOME points at its "config" subfolder.
class ProfileTest : public ::testing::Test {
 protected:
  // Joins the name onto the temporary folder, so the result has a folder part and is used as given
  // rather than moved into the config folder.
  std::string PathOf(const std::string& name) const { return folder_ / name; }

  // Returns the full path so a test can hand it straight to the profile functions.
  std::string Write(const std::string& name, const std::string& content) const {
    const std::string path = PathOf(name);
    test::WriteFile(path, content);
    return path;
  }
  static std::string Read(const std::string& path) { return test::ReadFile(path); }
  // The first `count` bytes only: the sparse files below are gigabytes long.
  static std::string ReadHead(const std::string& path, std::size_t count) {
    // Starts with `count` zero bytes and cuts them back to what was really read; for example,
    // count 8 on a 3-byte file gives 3 bytes.
    std::string head(count, '\0');
    std::ifstream in(path, std::ios::binary);
    in.read(head.data(), static_cast<std::streamsize>(count));
    head.resize(static_cast<std::size_t>(in.gcount()));
    return head;
  }

  // Declared before dir_ and xdg_, which are built from it, so it is constructed first and
  // destroyed last, after XDG_CONFIG_HOME has been put back.
  test::TempDir folder_;
  const fs::path dir_{folder_.path()};

 private:
  // The config subfolder is not created here, so any test that finds it on disk has seen it
  // created by a write.
  ScopedEnv xdg_{"XDG_CONFIG_HOME", folder_ / "config"};
};

// A buffer with guard bytes after the part handed to the function, so a write
// past the given size shows up.
struct GuardedBuffer {
  // Eight '~' guard bytes follow the `size` bytes that Span hands out; for size 9, bytes 9 to 16
  // are the guard.
  explicit GuardedBuffer(std::size_t size) : size(size), bytes(size + 8, '~') {}
  std::span<char> Span() { return {bytes.data(), size}; }
  // False as soon as any byte after the handed-out part has changed.
  bool GuardIntact() const { return std::string(bytes.begin() + size, bytes.end()) == std::string(8, '~'); }
  // Takes the first n bytes as raw data, including zeros, so a terminator at position n-1 can be
  // compared.
  std::string Prefix(std::size_t n) const { return std::string(bytes.data(), n); }
  std::size_t size;
  std::vector<char> bytes;
};

// ---- Lookups of single values

const char kLookupFile[] =
    "; a comment line\n"
    "orphan=before any section\n"
    "[Alpha]\n"
    "Key1=value one\n"
    "  Spaced Key  =   padded value   \n"
    "Quoted=\"  keep inner  \"\n"
    "Single='x'\n"
    "Mismatch=\"abc'\n"
    "Empty=\n"
    "NoEquals\n"
    "dup=first\n"
    "DUP=second\n"
    "Equals=a=b\n"
    ";Hidden=1\n"
    "[ beta ]\n"
    "k=v\n"
    "[alpha]\n"
    "Merged=yes\n"
    "Key1=shadowed\n"
    "[Broken\n"
    "inbroken=1\n"
    "[Tail]extra\n"
    "t=2";  // no line break at the end

// One lookup: section and key as passed to GetPrivateProfileString, the default (which may be
// null), the buffer size, and the text expected without its terminator.
struct LookupRow {
  const char* name;
  const char* section;
  const char* key;
  const char* defaultValue;
  std::size_t bufferSize;
  const char* expected;
};
// Lets gtest name the row in failure messages instead of dumping its bytes.
void PrintTo(const LookupRow& row, std::ostream* os) { *os << row.name; }

class ProfileLookup : public ProfileTest, public ::testing::WithParamInterface<LookupRow> {};

// n must equal the expected length, with the zero right after it; for ValueCutToBuffer, 9 bytes
// hold "value on" plus the zero, so n is 8.
TEST_P(ProfileLookup, CopiesValueOrDefault) {
  const LookupRow& row = GetParam();
  const std::string path = Write("lookup.ini", kLookupFile);
  GuardedBuffer buffer(row.bufferSize);
  const DWORD n = GetPrivateProfileString(row.section, row.key, row.defaultValue, buffer.Span(), path);
  EXPECT_EQ(n, std::strlen(row.expected));
  EXPECT_EQ(buffer.Prefix(n + 1), std::string(row.expected) + '\0');
  EXPECT_TRUE(buffer.GuardIntact());
}

// "Dup" finds "dup=first" before "DUP=second"; [alpha] joins [Alpha], yet Key1 stays "value one"
// because the first occurrence wins; a key before any header is not found under section "".
const LookupRow kLookupRows[] = {
        LookupRow{"Value", "Alpha", "Key1", "d", 64, "value one"},
        LookupRow{"NamesIgnoreCase", "ALPHA", "key1", "d", 64, "value one"},
        LookupRow{"CallerNamesTrimmed", " Alpha ", " Key1\t", "d", 64, "value one"},
        LookupRow{"NameAndValueTrimmed", "Alpha", "Spaced Key", "d", 64, "padded value"},
        LookupRow{"DoubleQuotesRemoved", "Alpha", "Quoted", "d", 64, "  keep inner  "},
        LookupRow{"SingleQuotesRemoved", "Alpha", "Single", "d", 64, "x"},
        LookupRow{"MismatchedQuotesKept", "Alpha", "Mismatch", "d", 64, "\"abc'"},
        LookupRow{"EmptyValueIsNotDefault", "Alpha", "Empty", "d", 64, ""},
        LookupRow{"KeyWithoutEqualsReadsEmpty", "Alpha", "NoEquals", "d", 64, ""},
        LookupRow{"FirstDuplicateWins", "Alpha", "Dup", "d", 64, "first"},
        LookupRow{"ValueKeepsLaterEquals", "Alpha", "Equals", "d", 64, "a=b"},
        LookupRow{"CommentIsNoKey", "Alpha", ";Hidden", "d", 64, "d"},
        LookupRow{"HeaderTrimmed", "beta", "k", "d", 64, "v"},
        LookupRow{"SameSectionsMerge", "Alpha", "Merged", "d", 64, "yes"},
        LookupRow{"HeaderWithoutBracket", "Broken", "inbroken", "d", 64, "1"},
        LookupRow{"TextAfterBracketIgnored", "Tail", "t", "d", 64, "2"},
        LookupRow{"KeyBeforeFirstSection", "", "orphan", "d", 64, "d"},
        LookupRow{"MissingKeyGivesDefault", "Alpha", "nope", "dflt", 64, "dflt"},
        LookupRow{"DefaultLosesTrailingBlanks", "Alpha", "nope", " dflt \t ", 64, " dflt"},
        LookupRow{"NullDefaultIsEmpty", "Nowhere", "k", nullptr, 64, ""},
        LookupRow{"ValueFitsExactly", "Alpha", "Key1", "d", 10, "value one"},
        LookupRow{"ValueCutToBuffer", "Alpha", "Key1", "d", 9, "value on"},
        LookupRow{"ValueCutToOneByte", "Alpha", "Key1", "d", 1, ""},
        LookupRow{"DefaultCutToBuffer", "Alpha", "nope", "abcdef", 3, "ab"},
};

// Each test takes the row's name, for example
// Rows/ProfileLookup.CopiesValueOrDefault/ValueCutToBuffer.
INSTANTIATE_TEST_SUITE_P(Rows, ProfileLookup, ::testing::ValuesIn(kLookupRows),
                         [](const auto& info) { return std::string(info.param.name); });

// A file read once answers all the lookups of the table together, in one
// pass, exactly as the single lookups do.
TEST_F(ProfileTest, FindAnswersAllLookupsInOnePass) {
  // Error() of 0 means the file was read; otherwise every answer would be a default and the test
  // would prove nothing.
  const ProfileFile file(Write("lookup.ini", kLookupFile));
  ASSERT_EQ(file.Error(), 0);
  std::vector<ProfileQuery> queries;
  // The queries follow the table's order, so values[i] answers kLookupRows[i].
  for (const LookupRow& row : kLookupRows) queries.push_back({row.section, row.key});
  const auto values = file.Find(queries);
  ASSERT_EQ(values.size(), queries.size());
  for (std::size_t i = 0; i < queries.size(); ++i) {
    const LookupRow& row = kLookupRows[i];
    GuardedBuffer buffer(row.bufferSize);
    // CopyString applies the default and the cutting to the buffer size. Rows such as
    // MissingKeyGivesDefault pass here only if a value Find did not find makes it fall back to the
    // row's default.
    const DWORD n = ProfileFile::CopyString(values[i], row.defaultValue, buffer.Span());
    EXPECT_EQ(buffer.Prefix(n + 1), std::string(row.expected) + '\0') << row.name;
    EXPECT_TRUE(buffer.GuardIntact()) << row.name;
  }
}

// With a zero-sized span there is no room even for the terminator, so nothing is written and the
// byte just past it keeps its '~'.
TEST_F(ProfileTest, ZeroSizedBufferIsLeftAlone) {
  const std::string path = Write("z.ini", "[A]\nk=v\n");
  char byte = '~';
  EXPECT_EQ(GetPrivateProfileString("A", "k", "", std::span<char>(&byte, 0), path), 0u);
  EXPECT_EQ(byte, '~');
}

// ---- Lists of key and section names

struct ListRow {
  const char* name;
  // A true value passes a null section and lists the section names. In both cases the key is null.
  bool sections;  // list the sections instead of the keys of [S]
  std::size_t bufferSize;
  // Each name ends in a zero and one more zero ends the list, for example "a\0bb\0\0".
  std::string expected;  // the bytes up to and including the final zero
  // The count of bytes written, without the final zero; for "a\0bb\0ccc\0\0" that is 9 of 10.
  DWORD returned;
};
void PrintTo(const ListRow& row, std::ostream* os) { *os << row.name; }

class ProfileList : public ProfileTest, public ::testing::WithParamInterface<ListRow> {};

TEST_P(ProfileList, ListsNamesWithinBuffer) {
  const ListRow& row = GetParam();
  // [s] merges into [S], giving keys a, bb and ccc, and BB counts as a duplicate of bb. The
  // sections are S and T, since s is the same name as S.
  const std::string path = Write("list.ini", "[S]\na=1\nbb=2\n[T]\n[s]\nccc=3\nBB=dup\n");
  GuardedBuffer buffer(row.bufferSize);
  // A null key asks for a list, so the default "ignored" must never show up in the buffer.
  const DWORD n = GetPrivateProfileString(row.sections ? nullptr : "S", nullptr, "ignored", buffer.Span(), path);
  EXPECT_EQ(n, row.returned);
  EXPECT_EQ(buffer.Prefix(row.expected.size()), row.expected);
  EXPECT_TRUE(buffer.GuardIntact());
}

using namespace std::string_literals;
// With 9 bytes, "ccc" is cut to "cc" and the list is still closed by two zeros, so 7 is returned.
// With 5 bytes, "bb" becomes "b" and "ccc" is dropped. With 2 bytes no name fits at all, so only
// the two zeros are written and 0 is returned.
INSTANTIATE_TEST_SUITE_P(
    Rows, ProfileList,
    ::testing::Values(ListRow{"KeysRoomToSpare", false, 20, "a\0bb\0ccc\0\0"s, 9},
                      ListRow{"KeysExactFit", false, 10, "a\0bb\0ccc\0\0"s, 9},
                      ListRow{"KeysLastNameCut", false, 9, "a\0bb\0cc\0\0"s, 7},
                      ListRow{"KeysCutInsideName", false, 5, "a\0b\0\0"s, 3},
                      ListRow{"KeysNoRoomForAName", false, 2, "\0\0"s, 0},
                      ListRow{"KeysOneByte", false, 1, "\0"s, 0},
                      ListRow{"SectionsOncePerName", true, 20, "S\0T\0\0"s, 4},
                      ListRow{"SectionsCut", true, 4, "S\0\0\0"s, 2}),
    [](const auto& info) { return std::string(info.param.name); });

// An empty section and a missing one both give an empty list, two zeros and 0 returned, and the
// default is not copied in either case.
TEST_F(ProfileTest, EmptyOrMissingSectionListsNothing) {
  const std::string path = Write("e.ini", "[Empty]\n; only a comment\n");
  for (const char* section : {"Empty", "Missing"}) {
    GuardedBuffer buffer(8);
    EXPECT_EQ(GetPrivateProfileString(section, nullptr, "dflt", buffer.Span(), path), 0u) << section;
    EXPECT_EQ(buffer.Prefix(2), "\0\0"s) << section;
  }
}

// ---- Integers

struct IntRow {
  const char* name;
  // The row writes the line "n=<value>" under [N]; with null only the header is written.
  const char* value;  // nullptr: the key is missing
  int defaultValue;
  UINT expected;
};
void PrintTo(const IntRow& row, std::ostream* os) { *os << row.name; }

class ProfileInt : public ProfileTest, public ::testing::WithParamInterface<IntRow> {};

TEST_P(ProfileInt, ParsesLeadingDecimal) {
  const IntRow& row = GetParam();
  // Builds "[N]\nn=42\n" for the row Plain, and just "[N]\n" when the key must be missing.
  const std::string path = Write("int.ini", row.value ? "[N]\nn=" + std::string(row.value) + "\n" : "[N]\n");
  EXPECT_EQ(GetPrivateProfileInt("N", "n", row.defaultValue, path), row.expected);
}

// An empty value gives the default (7) but "abc" gives 0. "-5" gives 0, 99999999999 stops at
// 4294967295, and a default of -1 comes back as that same unsigned value.
INSTANTIATE_TEST_SUITE_P(Rows, ProfileInt,
                         ::testing::Values(IntRow{"Plain", "42", 7, 42}, IntRow{"Blanks", "  13\t", 7, 13},
                                           IntRow{"TrailingText", "12abc", 7, 12}, IntRow{"NoDigits", "abc", 7, 0},
                                           IntRow{"Plus", "+8", 7, 8}, IntRow{"NegativeIsZero", "-5", 7, 0},
                                           IntRow{"Saturates", "99999999999", 7, 4294967295u},
                                           IntRow{"Quoted", "\"5\"", 7, 5}, IntRow{"EmptyGivesDefault", "", 7, 7},
                                           IntRow{"MissingGivesDefault", nullptr, 7, 7},
                                           IntRow{"NegativeDefaultAsUnsigned", nullptr, -1, 4294967295u}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- File shapes and hostile content

TEST_F(ProfileTest, ReadsCrLfAndByteOrderMark) {
  // The UTF-8 byte order mark comes before the first header, and CR LF endings and a blank CR LF
  // line are mixed in. The quotes and blanks around "w" are removed as on plain lines.
  const std::string path = Write("crlf.ini", "\xEF\xBB\xBF[A]\r\nk=v\r\n\r\nq = \"w\" \r\n");
  char buffer[16];
  EXPECT_EQ(GetPrivateProfileString("A", "k", "", buffer, path), 1u);
  EXPECT_STREQ(buffer, "v");
  EXPECT_EQ(GetPrivateProfileString("A", "q", "", buffer, path), 1u);
  EXPECT_STREQ(buffer, "w");
}

// A read of a missing file returns the default's length (4 for "dflt") and must not create the
// file.
TEST_F(ProfileTest, MissingFileGivesDefaultsAndIsNotCreated) {
  const std::string path = PathOf("absent.ini");
  char buffer[16];
  EXPECT_EQ(GetPrivateProfileString("A", "k", "dflt", buffer, path), 4u);
  EXPECT_STREQ(buffer, "dflt");
  EXPECT_EQ(GetPrivateProfileInt("A", "k", 3, path), 3u);
  EXPECT_FALSE(fs::exists(path));
}

// mkfifo makes a named pipe that nobody opens for writing, so a reader that opened it for reading
// could wait forever.
TEST_F(ProfileTest, NonRegularFilesReadAsMissing) {
  const std::string fifo = PathOf("fifo.ini");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  char buffer[16];
  // A FIFO must not block the reader (no writer ever opens it).
  EXPECT_EQ(GetPrivateProfileString("A", "k", "d", buffer, fifo), 1u);
  // A folder carrying an INI name also counts as missing, so the default 9 comes back.
  fs::create_directory(PathOf("dir.ini"));
  EXPECT_EQ(GetPrivateProfileInt("A", "k", 9, PathOf("dir.ini")), 9u);
}

// Both the value line and the header line are 1 MiB long; the header has no closing bracket, which
// still makes a section (as in HeaderWithoutBracket), so z=1 is found under a 1 MiB section name.
TEST_F(ProfileTest, HugeLineIsCutToBuffer) {
  const std::string big(1 << 20, 'x');
  const std::string path = Write("huge.ini", "[A]\nk=" + big + "\n[" + big + "\nz=1\n");
  GuardedBuffer buffer(21);
  // 21 bytes hold 20 'x' plus the zero, so 20 is returned.
  EXPECT_EQ(GetPrivateProfileString("A", "k", "", buffer.Span(), path), 20u);
  EXPECT_EQ(buffer.Prefix(21), std::string(20, 'x') + '\0');
  EXPECT_TRUE(buffer.GuardIntact());
  EXPECT_EQ(GetPrivateProfileInt(big.c_str(), "z", 0, path), 1u);
}

TEST_F(ProfileTest, BinaryBytesAreData) {
  // The s suffix keeps the two embedded zero bytes in the written file; a C string would stop at
  // them.
  const std::string path = Write("bin.ini", "[A]\nk=\x01\x1b[A\xff\n\x00\x00garbage]]]\n[B]\n=\x7f\n"s);
  char buffer[16];
  // Control bytes, '[' inside a value and 0xff are all copied as data, 5 bytes in all.
  EXPECT_EQ(GetPrivateProfileString("A", "k", "", buffer, path), 5u);
  EXPECT_EQ(std::string(buffer, 5), "\x01\x1b[A\xff");
  EXPECT_EQ(GetPrivateProfileString("B", "", "", buffer, path), 1u);  // a key with an empty name
  EXPECT_EQ(buffer[0], '\x7f');
}

// ---- Writing

struct WriteRow {
  // A write case: the file content before (none means no file), the three arguments, and the exact
  // content expected after (none means the file must still not exist).
  const char* name;
  std::optional<std::string> before;  // nothing: no file yet
  const char* section;
  const char* key;
  const char* value;
  std::optional<std::string> after;  // nothing: still no file
};
void PrintTo(const WriteRow& row, std::ostream* os) { *os << row.name; }

class ProfileWrite : public ProfileTest, public ::testing::WithParamInterface<WriteRow> {};

// Every row must report success, including deletes of things that are not there and the all-null
// call.
TEST_P(ProfileWrite, ChangesOnlyWhatItConcerns) {
  const WriteRow& row = GetParam();
  const std::string path = PathOf("w.ini");
  if (row.before) Write("w.ini", *row.before);
  EXPECT_TRUE(WritePrivateProfileString(row.section, row.key, row.value, path));
  if (row.after) {
    EXPECT_EQ(Read(path), *row.after);
  } else {
    EXPECT_FALSE(fs::exists(path));
  }
}

// Section and key names match without regard to case, and the name already in the file is kept, so
// "X" rewrites "x=9". New keys go right after the section's last key, before blank lines and
// comments. An unfinished last line gets its line break before a blank line and the new section.
// New lines copy the file's CR LF. Deleting x from A also removes X from the merged [a] but not
// from [B].
INSTANTIATE_TEST_SUITE_P(
    Rows, ProfileWrite,
    ::testing::Values(
        WriteRow{"CreatesFile", std::nullopt, "S", "k", "v", "[S]\nk=v\n"},
        WriteRow{"ReplacesValueKeepingLayout", "; top\n[A]\nx=1\ny=2\n", "a", "X", "9", "; top\n[A]\nx=9\ny=2\n"},
        WriteRow{"AddsKeyAfterLastKey", "[A]\nx=1\n\n; c\n[B]\ny=2\n", "A", "z", "3",
                 "[A]\nx=1\nz=3\n\n; c\n[B]\ny=2\n"},
        WriteRow{"AddsKeyToEmptySection", "[A]\n[B]\n", "A", "k", "v", "[A]\nk=v\n[B]\n"},
        WriteRow{"AppendsSectionAfterOpenLastLine", "[A]\nx=1", "B", "k", "v", "[A]\nx=1\n\n[B]\nk=v\n"},
        WriteRow{"KeepsCrLf", "[A]\r\nx=1\r\n", "A", "y", "2", "[A]\r\nx=1\r\ny=2\r\n"},
        WriteRow{"KeepsByteOrderMark", "\xEF\xBB\xBF[A]\nx=1\n", "A", "x", "2", "\xEF\xBB\xBF[A]\nx=2\n"},
        WriteRow{"EmptyValue", "[A]\nx=1\n", "A", "x", "", "[A]\nx=\n"},
        WriteRow{"DeletesKeyEverywhereInSection", "[A]\nx=1\ny=2\n[B]\nx=3\n[a]\nX=4\n", "A", "x", nullptr,
                 "[A]\ny=2\n[B]\nx=3\n[a]\n"},
        WriteRow{"DeletesSection", "[A]\nx=1\n[B]\ny=2\n[a]\nz=3\n", "A", nullptr, nullptr, "[B]\ny=2\n"},
        WriteRow{"DeletingMissingKeyChangesNothing", "[A]\n x = 1 \n", "A", "y", nullptr, "[A]\n x = 1 \n"},
        WriteRow{"DeletingFromMissingFileCreatesNothing", std::nullopt, "A", "x", nullptr, std::nullopt},
        WriteRow{"FlushWritesNothing", std::nullopt, nullptr, nullptr, nullptr, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// Deleting the only key leaves "[Index]" with no keys; the blank line written before the next new
// section separates it. The later read gives 0, not the default 5.
TEST_F(ProfileTest, WriteThenDeleteLeavesEmptySection) {
  const std::string path = PathOf("db.ini");
  ASSERT_TRUE(WritePrivateProfileString("Index", "None", "None", path));
  ASSERT_TRUE(WritePrivateProfileString("Index", "None", nullptr, path));
  ASSERT_TRUE(WritePrivateProfileString("Defaults", "_Entries", "0", path));
  EXPECT_EQ(Read(path), "[Index]\n\n[Defaults]\n_Entries=0\n");
  EXPECT_EQ(GetPrivateProfileInt("Defaults", "_Entries", 5, path), 0u);
}

// Arguments a write must refuse because the file could not read them back as given.
struct RejectRow {
  const char* name;
  const char* section;
  const char* key;
  const char* value;
};
void PrintTo(const RejectRow& row, std::ostream* os) { *os << row.name; }

class ProfileWriteRejects : public ProfileTest, public ::testing::WithParamInterface<RejectRow> {};

// errno is cleared first, so EINVAL must come from this call; the refused write must not create
// the file either.
TEST_P(ProfileWriteRejects, TextThatCannotBeReadBack) {
  const RejectRow& row = GetParam();
  const std::string path = PathOf("r.ini");
  errno = 0;
  EXPECT_FALSE(WritePrivateProfileString(row.section, row.key, row.value, path));
  EXPECT_EQ(errno, EINVAL);
  EXPECT_FALSE(fs::exists(path));
}

// " " trims to an empty section name. A key starting with '[' or ';' would read as a header or a
// comment. "v\r\n[X]" would add a section [X].
INSTANTIATE_TEST_SUITE_P(Rows, ProfileWriteRejects,
                         ::testing::Values(RejectRow{"NoSection", nullptr, "k", "v"},
                                           RejectRow{"EmptySection", " ", "k", "v"},
                                           RejectRow{"BracketInSection", "a]b", "k", "v"},
                                           RejectRow{"BreakInSection", "a\nb", "k", "v"},
                                           RejectRow{"EqualsInKey", "S", "a=b", "v"},
                                           RejectRow{"KeyLikeHeader", "S", "[k", "v"},
                                           RejectRow{"KeyLikeComment", "S", ";k", "v"},
                                           RejectRow{"BreakInValue", "S", "k", "v\r\n[X]"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Fails both when a parent folder is missing and when the path is a folder, and the folder must
// survive the attempt.
TEST_F(ProfileTest, WriteFailsWhereNoFileCanBe) {
  EXPECT_FALSE(WritePrivateProfileString("S", "k", "v", PathOf("no/such/dir/x.ini")));
  fs::create_directory(PathOf("dir.ini"));
  EXPECT_FALSE(WritePrivateProfileString("S", "k", "v", PathOf("dir.ini")));
  EXPECT_TRUE(fs::is_directory(PathOf("dir.ini")));
}

// The write goes through the link to real.ini, the link stays a link, and the mode 0640 stays. The
// folder must then hold only real.ini and link.ini, since no config folder is made for a path with
// a folder part.
TEST_F(ProfileTest, WriteKeepsPermissionsAndSymlink) {
  const std::string real = Write("real.ini", "[A]\nx=1\n");
  ASSERT_EQ(::chmod(real.c_str(), 0640), 0);
  const std::string link = PathOf("link.ini");
  fs::create_symlink(real, link);
  ASSERT_TRUE(WritePrivateProfileString("A", "x", "2", link));
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(Read(real), "[A]\nx=2\n");
  struct stat st {};
  ASSERT_EQ(::stat(real.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  // Nothing of the temporary file is left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 2);
}

// ---- Bare names and the config folder

TEST_F(ProfileTest, BareNameLivesInConfigFolderCreatedOnWrite) {
  // ConfigDirectory is XDG_CONFIG_HOME followed by "vomblik7". The fixture never creates that
  // folder, so the write must create both levels.
  const fs::path folder = dir_ / "config" / "vomblik7";
  EXPECT_EQ(ConfigDirectory(), folder.string());
  EXPECT_EQ(ProfilePath("KEYS.INI"), (folder / "KEYS.INI").string());
  EXPECT_FALSE(ProfileFileExists("KEYS.INI"));
  ASSERT_TRUE(WritePrivateProfileString("S", "k", "v", "KEYS.INI"));
  EXPECT_TRUE(ProfileFileExists("KEYS.INI"));
  EXPECT_EQ(Read((folder / "KEYS.INI").string()), "[S]\nk=v\n");
  char buffer[8];
  // A read of the bare name finds the file just written in the config folder, so 1 is returned for
  // "v".
  EXPECT_EQ(GetPrivateProfileString("S", "k", "", buffer, "KEYS.INI"), 1u);
  // A file of that name in the working directory is not the one meant.
  EXPECT_FALSE(fs::exists("KEYS.INI"));
}

// HOME points into the temporary folder, which need not exist; each inner ScopedEnv puts
// XDG_CONFIG_HOME back when its block ends.
TEST_F(ProfileTest, ConfigFolderFallsBackToHome) {
  const ScopedEnv home("HOME", PathOf("home"));
  {
    const ScopedEnv xdg("XDG_CONFIG_HOME", std::nullopt);
    EXPECT_EQ(ConfigDirectory(), PathOf("home") + "/.config/vomblik7");
  }
  {
    // A relative XDG_CONFIG_HOME is passed over just as an unset one is, so HOME/.config is used.
    const ScopedEnv xdg("XDG_CONFIG_HOME", "relative/not/allowed");
    EXPECT_EQ(ConfigDirectory(), PathOf("home") + "/.config/vomblik7");
  }
}

// A name is bare when it has no '/'. A drive letter is just part of the name here, so "C:KEYS.INI"
// goes into the config folder too.
TEST_F(ProfileTest, WhichNamesAreBare) {
  EXPECT_TRUE(IsBareFileName("AWKEYBRD.INI"));
  EXPECT_TRUE(IsBareFileName("C:KEYS.INI"));  // no folder on this system
  EXPECT_FALSE(IsBareFileName("./AWKEYBRD.INI"));
  EXPECT_FALSE(IsBareFileName("/etc/x.ini"));
  // Names with a folder part, relative ones included, and the empty name are returned unchanged;
  // writing to the empty name fails.
  EXPECT_EQ(ProfilePath("sub/x.ini"), "sub/x.ini");
  EXPECT_EQ(ProfilePath(""), "");
  EXPECT_FALSE(WritePrivateProfileString("S", "k", "v", ""));
}

// ---- Files that cannot be read, and writes that fail on the way

// A sparse file of `size` bytes that starts with `content`.
void MakeSparseFile(const std::string& path, const std::string& content, off_t size) {
  // ASSERT in a void helper only leaves the helper, so the calling test goes on after a failure
  // here.
  ASSERT_TRUE(test::WriteFile(path, content));
  // Extending with truncate adds bytes that read as zeros without being written, so a file of
  // gigabytes costs almost no disk space.
  ASSERT_EQ(::truncate(path.c_str(), size), 0) << std::strerror(errno);
}

// Exactly kMaxProfileFileSize bytes is still read, and "v" is found at its start.
TEST_F(ProfileTest, AFileUpToTheSizeLimitIsReadAndALargerOneIsNot) {
  const std::string atLimit = PathOf("limit.ini");
  MakeSparseFile(atLimit, "[A]\nk=v\n", static_cast<off_t>(kMaxProfileFileSize));
  char buffer[8];
  EXPECT_EQ(GetPrivateProfileString("A", "k", "d", buffer, atLimit), 1u);
  EXPECT_STREQ(buffer, "v");

  const std::string over = PathOf("over.ini");
  // One byte more and the whole file counts as missing for reads.
  MakeSparseFile(over, "[A]\nk=v\n", static_cast<off_t>(kMaxProfileFileSize) + 1);
  EXPECT_EQ(GetPrivateProfileString("A", "k", "d", buffer, over), 1u);
  EXPECT_STREQ(buffer, "d");
  const ProfileFile file(over);
  // The error is EFBIG, yet IsFile is still true, which keeps this case apart from an absent file
  // or a folder.
  EXPECT_EQ(file.Error(), EFBIG);
  EXPECT_TRUE(file.IsFile());
}

// Reads (giving defaults) and writes (refused) a file that is there but
// cannot be read; 0 when both went as they must, else a number telling what
// went wrong (the child's exit status).
int ReadAndTryToWrite(const std::string& path, int expectedErrno) {
  // Each step that goes wrong returns its own status from 2 to 5, so the child's exit status tells
  // which one failed.
  char buffer[8];
  if (GetPrivateProfileString("A", "k", "d", buffer, path) != 1 || buffer[0] != 'd') return 2;
  if (GetPrivateProfileInt("A", "n", 7, path) != 7) return 3;
  if (WritePrivateProfileString("A", "k", "new", path)) return 4;
  // errno is read right after the refused write, before anything else can change it.
  return errno == expectedErrno ? 0 : 5;
}

// The writer needs a place for its temporary file, so the folder must allow it even if the writer
// runs as another user.
TEST_F(ProfileTest, AFileThatCannotBeReadIsNeverWrittenOver) {
  ASSERT_EQ(::chmod(dir_.c_str(), 0777), 0);  // the writer may make its temporary file here

  const std::string huge = PathOf("huge.ini");
  // 3 GiB is over the size limit, as the expected EFBIG shows. The write must not shrink or
  // rewrite the file, and its size and first 8 bytes are checked afterwards.
  MakeSparseFile(huge, "[A]\nk=v\n", off_t{3} << 30);
  EXPECT_EQ(ReadAndTryToWrite(huge, EFBIG), 0);
  EXPECT_EQ(fs::file_size(huge), std::uintmax_t{3} << 30);
  EXPECT_EQ(ReadHead(huge, 8), "[A]\nk=v\n");

  const std::string locked = Write("locked.ini", "[A]\nk=v\n");
  // Mode 0 makes the file unreadable for a process bound by file modes, so the read gives defaults
  // and the write fails with EACCES.
  ASSERT_EQ(::chmod(locked.c_str(), 0), 0);
  EXPECT_EQ(test::RunBoundByFileModes([&] { return ReadAndTryToWrite(locked, EACCES); }), 0);
  struct stat st {};
  ASSERT_EQ(::stat(locked.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0u);
  // The test gives itself read rights back only to check the content; the mode 0 is checked before
  // that.
  ASSERT_EQ(::chmod(locked.c_str(), 0600), 0);
  EXPECT_EQ(Read(locked), "[A]\nk=v\n");
  // The two files are all that may remain in the folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 2);  // no temporary file left
}

struct FailedWriteRow {
  const char* name;
  // The mode given to the folder only after the file has been written into it.
  mode_t folderMode;      // of the folder that holds the file
  bool limitFileSize;     // the writer may write only a few bytes into any file
  bool needsRoot;         // the file must belong to another user than the writer
  int expectedErrno;
};
void PrintTo(const FailedWriteRow& row, std::ostream* os) { *os << row.name; }

class ProfileFailedWrite : public ProfileTest, public ::testing::WithParamInterface<FailedWriteRow> {};

TEST_P(ProfileFailedWrite, LeavesTheFileAsItWas) {
  const FailedWriteRow& row = GetParam();
  // Only root can give the file away to another owner, so without root the row is skipped.
  if (row.needsRoot && ::geteuid() != 0) GTEST_SKIP() << "needs root to give the file to another user";
  ASSERT_EQ(::chmod(dir_.c_str(), 0755), 0);
  const fs::path folder = dir_ / "folder";
  fs::create_directory(folder);
  const std::string path = (folder / "settings.ini").string();
  // The comment line checks that the whole file survives, not only the key's line.
  const std::string before = "[A]\nk=old\n; the operator's note\n";
  ASSERT_TRUE(test::WriteFile(path, before));
  ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
  ASSERT_EQ(::chmod(folder.c_str(), row.folderMode), 0);
  // The destructor runs even when a later ASSERT leaves the test early, so the folder is always
  // made writable again for the fixture to delete.
  struct RestoreFolder {
    fs::path folder;
    ~RestoreFolder() { ::chmod(folder.c_str(), 0755); }  // so the fixture can remove it
  } restore{folder};

  // The child reports through its exit status. 100 means the limit could not be set, 101 means the
  // write wrongly succeeded, and any other value is errno after the refused write.
  const auto status = test::RunBoundByFileModes([&] {
    if (row.limitFileSize) {
      // SIGXFSZ is ignored, so a write past 16 bytes fails with EFBIG instead of ending the child;
      // the new value is longer than 16 bytes, so the temporary file cannot be written.
      const rlimit limit{16, 16};
      if (::signal(SIGXFSZ, SIG_IGN) == SIG_ERR || ::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 100;
    }
    if (WritePrivateProfileString("A", "k", "a new value, longer than sixteen bytes", path)) return 101;
    return errno;
  });
  EXPECT_EQ(status, row.expectedErrno);
  // Whatever failed, the original bytes must be intact and the folder must hold only settings.ini.
  EXPECT_EQ(Read(path), before);
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);  // no temporary file left
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ProfileFailedWrite,
    ::testing::Values(FailedWriteRow{"ReadOnlyFolder", 0555, false, false, EACCES},
                      FailedWriteRow{"TemporaryFileCannotBeWritten", 0777, true, false, EFBIG},
                      // A sticky folder lets only a file's owner replace it.
                      FailedWriteRow{"RenameRefused", 01777, false, true, EPERM}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vk::platform
