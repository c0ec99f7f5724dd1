#pragma once
// The private-profile (INI file) functions, with the behaviour callers of the
// Windows originals rely on.
//
// Principles of operation
// - A file given by a bare name (no '/') lives in the configuration folder
//   (ConfigDirectory, config_folder.h), which stands in for the Windows
//   directory; any other name is used as it is (relative names against the
//   working directory).
// - Every call reads the file afresh; nothing is cached, so an edit made by
//   another program is seen at once. A missing or unreadable file reads as an
//   empty one: every lookup gives its default. A caller that needs many
//   values of one version of the file reads it once as a ProfileFile.
// - A file larger than kMaxProfileFileSize (a sparse file of gigabytes, say)
//   counts as unreadable: it is never read into memory.
// - The file is read as lines ending in LF or CR LF (a UTF-8 byte-order mark
//   at the start is ignored):
//     [Section]   a section header; the name is trimmed and ends at the first
//                 ']' (a header without ']' takes the rest of the line)
//     Key=Value   a key of the current section; name and value are trimmed and
//                 a value enclosed in matching quotes (' or ") loses them
//     Key         a key without '=': it is listed and reads as an empty value
//     ; text      a comment; comments, blank lines and keys before the first
//                 header belong to no section
//   Trimming removes spaces, tabs, CR, VT and FF. Names compare without regard
//   to ASCII case, and the names a caller gives are trimmed the same way.
//   Sections of the same name count as one, in file order; of several keys of
//   the same name the first counts.
// - Writes change only the lines they concern; comments and layout survive.
//   The file is replaced as a whole (written beside it, then renamed over it),
//   so a reader never sees half a file; a missing file is created, and so is
//   the config folder for a bare name. A write that would change nothing
//   leaves the file untouched. A file that is there but cannot be read (no
//   permission, too large, not a regular file) is never written over, and a
//   write that fails on the way (the temporary file cannot be made or
//   written, the rename is refused) leaves the file as it was.
// - Nothing here keeps state; every function may be called from any thread.
//   Concurrent writers of one file are not coordinated (the last one wins).

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/config_folder.h"
#include "platform/types.h"

namespace vk::platform {

// The largest profile file that is read. Settings and key maps are kilobytes;
// this leaves generous room and keeps a hostile file from exhausting memory.
inline constexpr std::uint64_t kMaxProfileFileSize = 64u << 20;

// True when `fileName` carries no directory part, so the profile functions
// look for it in ConfigDirectory().
bool IsBareFileName(std::string_view fileName);

// The path the profile functions read and write for `fileName`; empty when a
// bare name cannot be placed (no config folder) or the name is empty.
std::string ProfilePath(std::string_view fileName);

// True when ProfilePath(fileName) names an existing regular file.
bool ProfileFileExists(std::string_view fileName);

// Reads one value, or a list of names, into `buffer` (always zero-terminated
// when it has room for one byte).
// - section and key given: the key's value, or else `defaultValue` (nullptr
//   means empty; its trailing blanks are dropped). A value longer than
//   buffer.size() - 1 is cut to that length, and that length is returned;
//   otherwise the number of characters copied.
// - key nullptr: the names of the keys of `section`; section nullptr: the names
//   of all sections. Each name is followed by a zero byte and the list by one
//   more. When the list does not fit, it is cut, the last name cut short, two
//   zero bytes end it, and buffer.size() - 2 is returned; otherwise the length
//   of the list without its final zero byte. An empty or missing section gives
//   an empty list (and returns 0); `defaultValue` is not used for lists.
DWORD GetPrivateProfileString(const char* section, const char* key, const char* defaultValue,
                              std::span<char> buffer, std::string_view fileName);

// The key's value as an unsigned decimal number: leading digits after an
// optional sign, anything after them ignored, no digits giving 0, a negative
// number giving 0, and a number above 4294967295 giving 4294967295.
// `defaultValue` (as an unsigned number) when the key is missing or empty.
UINT GetPrivateProfileInt(const char* section, const char* key, int defaultValue,
                          std::string_view fileName);

// Sets key = value in section, adding the section (at the end of the file) or
// the key (after the section's last key) when missing.
// - value nullptr deletes the key (every line of that name in the section);
//   key nullptr deletes the section with all its lines; deleting something
//   that is not there succeeds without touching the file.
// - section, key and value all nullptr: nothing is cached, so this succeeds.
// Returns false (errno set) when the file cannot be written, and with EINVAL
// for text that could not be read back as written: a line break anywhere, a
// missing or empty section name, a ']' in the section name, an '=' in the key
// name, a key name beginning with '[' or ';', or section nullptr alone.
bool WritePrivateProfileString(const char* section, const char* key, const char* value,
                               std::string_view fileName);

// One value asked of a ProfileFile: the key in the section (names trimmed and
// compared without regard to ASCII case, as everywhere here).
struct ProfileQuery {
  std::string_view section;
  std::string_view key;
};

// A profile file read once (at construction) for any number of lookups on
// that one version of it. The lookups answer exactly as the functions above
// would have answered on the same content.
class ProfileFile {
 public:
  explicit ProfileFile(std::string_view fileName);

  // 0 when the file was read. Otherwise the reason it reads as empty: ENOENT
  // (nothing there, or no path for a bare name), EISDIR or EINVAL (there, but
  // not a regular file), EFBIG (larger than kMaxProfileFileSize), EACCES,
  // ENOMEM, EIO, ...
  int Error() const { return error_; }
  // A regular file is there, whether or not it could be read.
  bool IsFile() const { return isFile_; }

  // GetPrivateProfileString and GetPrivateProfileInt on this content.
  DWORD GetString(const char* section, const char* key, const char* defaultValue, std::span<char> buffer) const;
  UINT GetInt(const char* section, const char* key, int defaultValue) const;

  // Answers all queries in one pass over the file: for each, the value of
  // the first key of that name in the section (trimmed and unquoted), or
  // nothing when there is no such key. The views point into this object.
  std::vector<std::optional<std::string_view>> Find(std::span<const ProfileQuery> queries) const;

  // What GetString copies for a value Find gave (nothing: the default, or
  // empty for nullptr, its trailing blanks dropped), and what GetInt makes of it.
  static DWORD CopyString(std::optional<std::string_view> value, const char* defaultValue, std::span<char> buffer);
  static UINT IntValue(std::optional<std::string_view> value, int defaultValue);

 private:
  std::string text_;
  int error_ = 0;
  bool isFile_ = false;
};

}  // namespace vk::platform
