#pragma once
// The private-profile (INI file) functions, with the behaviour callers of the
// Windows originals rely on, and the folder that stands in for the Windows
// directory where those functions keep files given by a bare name.
//
// Principles of operation
// - A file given by a bare name (no '/') lives in ConfigDirectory(); any other
//   name is used as it is (relative names against the working directory).
// - Every call reads the file afresh; nothing is cached, so an edit made by
//   another program is seen at once. A missing or unreadable file reads as an
//   empty one: every lookup gives its default.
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
//   leaves the file untouched.
// - Nothing here keeps state; every function may be called from any thread.
//   Concurrent writers of one file are not coordinated (the last one wins).

#include <span>
#include <string>
#include <string_view>

#include "platform/types.h"

namespace vk::platform {

// "$XDG_CONFIG_HOME/vomblik7" when that variable holds an absolute path, else
// "$HOME/.config/vomblik7" (the account's home when HOME is unset); empty when
// no home can be found. Read from the environment on every call.
std::string ConfigDirectory();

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

}  // namespace vk::platform
