#include "platform/profile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <unordered_set>
#include <vector>

namespace vk::platform {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// The blanks that trimming removes: space, tab, CR, VT and FF. Tested
// character by character, as every line of a large file is trimmed.
constexpr bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view TrimLeft(std::string_view s) {
  std::size_t first = 0;
  while (first < s.size() && IsBlank(s[first])) ++first;
  return s.substr(first);
}

std::string_view TrimRight(std::string_view s) {
  std::size_t end = s.size();
  while (end > 0 && IsBlank(s[end - 1])) --end;
  return s.substr(0, end);
}

std::string_view Trim(std::string_view s) { return TrimRight(TrimLeft(s)); }

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualsNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return AsciiLower(x) == AsciiLower(y); });
}

std::string LowerCopy(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), AsciiLower);
  return out;
}

std::string_view Unquote(std::string_view v) {
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) {
    return v.substr(1, v.size() - 2);
  }
  return v;
}

// ---- Reading the file

// A file as read: its text, or why there is none.
struct FileText {
  std::string text;
  int error = 0;        // 0 when read
  bool isFile = false;  // a regular file is there, read or not
};

// Reads the whole file. Only a regular file is opened (a FIFO or a device
// planted under the name is neither opened nor read), with O_NONBLOCK in case
// one is put there between the check and the open; a file over
// kMaxProfileFileSize is refused before anything is read.
FileText ReadWholeFile(const std::string& path) {
  FileText file;
  struct stat st {};
  if (path.empty() || ::stat(path.c_str(), &st) != 0) {
    file.error = path.empty() ? ENOENT : errno;
    return file;
  }
  if (!S_ISREG(st.st_mode)) {
    file.error = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    return file;
  }
  file.isFile = true;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    file.error = errno;
    return file;
  }
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    file.error = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
  } else if (static_cast<std::uint64_t>(st.st_size) > kMaxProfileFileSize) {
    file.error = EFBIG;
  } else {
    try {
      // Sized from fstat, grown while the file grows under the reader (or
      // reports a size of 0 although it has content), never past the limit.
      std::string& text = file.text;
      text.resize(std::max<std::size_t>(static_cast<std::size_t>(st.st_size), 4096) + 1);
      std::size_t used = 0;
      for (;;) {
        if (used == text.size()) {
          if (used > kMaxProfileFileSize) {
            file.error = EFBIG;
            break;
          }
          text.resize(std::min<std::size_t>(used * 2, kMaxProfileFileSize + 1));
        }
        const ssize_t n = ::read(fd, text.data() + used, text.size() - used);
        if (n > 0) {
          used += static_cast<std::size_t>(n);
        } else if (n == 0) {
          break;
        } else if (errno != EINTR) {
          file.error = errno;
          break;
        }
      }
      text.resize(file.error == 0 ? used : 0);
    } catch (const std::bad_alloc&) {
      file.error = ENOMEM;
    }
  }
  ::close(fd);
  if (file.error != 0) file.text = std::string();
  return file;
}

enum class LineKind { kOther, kSection, kKey };

struct Line {
  std::string_view raw;    // the line as in the file, with its line break
  LineKind kind = LineKind::kOther;
  std::string_view name;   // section or key name
  std::string_view value;  // key value, trimmed and unquoted
};

// A file's text, read as classified lines. Lookups stream through it and
// stop at what they look for; nothing is kept per line, so memory stays that
// of the text whatever the file holds. Lines point into the text, which must
// outlive the object.
class IniText {
 public:
  explicit IniText(std::string_view text) : body_(text) {
    if (body_.starts_with(kByteOrderMark)) {
      bom_ = body_.substr(0, kByteOrderMark.size());
      body_.remove_prefix(kByteOrderMark.size());
    }
    if (const auto lf = body_.find('\n'); lf != std::string_view::npos && lf > 0 && body_[lf - 1] == '\r') {
      lineBreak_ = "\r\n";
    }
  }
  IniText(const IniText&) = delete;
  IniText& operator=(const IniText&) = delete;

  std::string_view ByteOrderMark() const { return bom_; }
  // The line break new lines get: that of the first line, LF for a new file.
  std::string_view LineBreak() const { return lineBreak_; }

  // Calls visit(index, raw line with its line break) for every line in file
  // order until it returns false.
  template <class Visit>
  void ForEachRawLine(Visit visit) const {
    const char* at = body_.data();
    const char* const end = at + body_.size();
    for (std::size_t i = 0; at != end; ++i) {
      const void* lf = std::memchr(at, '\n', static_cast<std::size_t>(end - at));
      const char* next = lf ? static_cast<const char*>(lf) + 1 : end;
      const std::string_view raw(at, static_cast<std::size_t>(next - at));
      at = next;
      if (!visit(i, raw)) return;
    }
  }

  // Calls visit(index, line) for every line in file order until it returns false.
  template <class Visit>
  void ForEachLine(Visit visit) const {
    ForEachRawLine([&](std::size_t i, std::string_view raw) { return visit(i, Classify(raw)); });
  }

  // Calls visit(index, line) for every key line of every section named
  // `section` until it returns false. Lines outside the section are only
  // looked at for a header.
  template <class Visit>
  void ForEachKeyIn(std::string_view section, Visit visit) const {
    bool inSection = false;
    ForEachRawLine([&](std::size_t i, std::string_view raw) {
      if (IsHeader(raw)) {
        inSection = EqualsNoCase(Classify(raw).name, section);
        return true;
      }
      if (!inSection) return true;
      const Line line = Classify(raw);
      return line.kind == LineKind::kKey ? visit(i, line) : true;
    });
  }

  // True for a section header: its first character after blanks is '['.
  static bool IsHeader(std::string_view raw) {
    return TrimLeft(raw).starts_with('[');
  }

  static Line Classify(std::string_view raw) {
    Line line;
    line.raw = raw;
    const std::string_view body = Trim(raw.substr(0, raw.size() - (raw.ends_with('\n') ? 1 : 0)));
    if (body.empty() || body.front() == ';') return line;
    if (body.front() == '[') {
      const std::string_view inside = body.substr(1);
      line.kind = LineKind::kSection;
      line.name = Trim(inside.substr(0, inside.find(']')));
      return line;
    }
    line.kind = LineKind::kKey;
    const auto eq = body.find('=');
    if (eq == std::string_view::npos) {
      line.name = body;
    } else {
      line.name = Trim(body.substr(0, eq));
      line.value = Unquote(Trim(body.substr(eq + 1)));
    }
    return line;
  }

  struct Found {
    std::size_t index;
    Line line;
  };
  // The first key of that name in the section.
  std::optional<Found> FindKey(std::string_view section, std::string_view key) const {
    std::optional<Found> found;
    ForEachKeyIn(section, [&](std::size_t i, const Line& line) {
      if (!EqualsNoCase(line.name, key)) return true;
      found = Found{i, line};
      return false;
    });
    return found;
  }

 private:
  std::string_view body_;  // the text after a byte-order mark
  std::string_view bom_;
  std::string_view lineBreak_ = "\n";
};

// ---- Filling the caller's buffer

DWORD CopyValue(std::string_view value, std::span<char> buffer) {
  if (buffer.empty()) return 0;
  const std::size_t n = std::min(value.size(), buffer.size() - 1);
  if (n > 0) std::memcpy(buffer.data(), value.data(), n);
  buffer[n] = '\0';
  return static_cast<DWORD>(n);
}

// A list of names for a buffer of `capacity` bytes: each name once (the first
// spelling, in file order), each followed by a zero byte. Collecting stops once
// the list no longer fits (its tail would be cut anyway), so a section of
// millions of keys costs no more than the buffer.
class NameList {
 public:
  explicit NameList(std::size_t capacity) : capacity_(capacity) {}
  // Adds the name unless already listed; false once the list is full.
  bool Add(std::string_view name) {
    if (seen_.insert(LowerCopy(name)).second) {
      list_.append(name);
      list_.push_back('\0');
    }
    return list_.size() < capacity_;
  }
  const std::string& Text() const { return list_; }

 private:
  std::size_t capacity_;
  std::string list_;
  std::unordered_set<std::string> seen_;
};

// The list into the buffer, one more zero at its end; a list that does not
// fit is cut, the last name cut short, and ends in two zeros.
DWORD CopyList(const std::string& list, std::span<char> buffer) {
  if (buffer.empty()) return 0;
  if (buffer.size() == 1) {
    buffer[0] = '\0';
    return 0;
  }
  if (list.size() + 1 <= buffer.size()) {
    std::memcpy(buffer.data(), list.data(), list.size());
    buffer[list.size()] = '\0';
    if (list.empty()) buffer[1] = '\0';  // an empty list still ends in two zeros
    return static_cast<DWORD>(list.size());
  }
  const std::size_t kept = buffer.size() - 2;
  std::memcpy(buffer.data(), list.data(), kept);
  buffer[kept] = '\0';
  buffer[kept + 1] = '\0';
  return static_cast<DWORD>(kept);
}

// Hashing names without regard to ASCII case, for the lookups of
// ProfileFile::Find.
struct NoCaseHash {
  std::size_t operator()(std::string_view s) const {
    std::size_t h = 14695981039346656037ull;  // FNV-1a
    for (const char c : s) h = (h ^ static_cast<unsigned char>(AsciiLower(c))) * 1099511628211ull;
    return h;
  }
};

UINT ParseUnsigned(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  std::uint64_t value = 0;
  bool anyDigit = false;
  for (const char c : text) {
    if (c < '0' || c > '9') break;
    anyDigit = true;
    value = std::min<std::uint64_t>(value * 10 + static_cast<unsigned>(c - '0'), UINT32_MAX);
  }
  if (!anyDigit || negative) return 0;
  return static_cast<UINT>(value);
}

// ---- Writing the file

bool Fail(int err) {
  errno = err;
  return false;
}

bool HasLineBreak(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

// Creates `dir` and its missing parents (mode 0700, as a config folder wants).
bool MakeDirectories(const std::string& dir) {
  struct stat st {};
  if (::stat(dir.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? true : Fail(ENOTDIR);
  const auto slash = dir.find_last_of('/');
  if (slash != std::string::npos && slash > 0 && !MakeDirectories(dir.substr(0, slash))) return false;
  return ::mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST;
}

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Replaces the file at `path` with `content` through a temporary file beside
// it; an existing file keeps its permissions, and a symbolic link keeps
// pointing at the file it named.
bool ReplaceFile(const std::string& path, std::string_view content) {
  std::string target = path;
  if (char* real = ::realpath(path.c_str(), nullptr)) {
    target = real;
    std::free(real);
  }
  const auto slash = target.find_last_of('/');
  const std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : target.substr(0, slash));
  std::string temp = dir + "/.vk-profile-XXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) return false;
  struct stat st {};
  const mode_t mode = ::stat(target.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644;
  const bool written = ::fchmod(fd, mode) == 0 && WriteAll(fd, content);
  const int writeErr = errno;
  if (::close(fd) != 0 || !written) {
    const int err = written ? errno : writeErr;
    ::unlink(temp.c_str());
    return Fail(err);
  }
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    const int err = errno;
    ::unlink(temp.c_str());
    return Fail(err);
  }
  return true;
}

// The file's new text, assembled from the kept lines and the changes.
class Rewriter {
 public:
  explicit Rewriter(const IniText& ini) : ini_(ini) { out_.append(ini.ByteOrderMark()); }

  void Keep(const Line& line) {
    EndOpenLine();
    out_.append(line.raw);
  }
  void AddLine(std::string_view text) {
    EndOpenLine();
    out_.append(text);
    out_.append(ini_.LineBreak());
  }
  void AddBlankSeparator() {
    if (!IsEmpty()) AddLine("");
  }
  std::string Take() { return std::move(out_); }

 private:
  bool IsEmpty() const { return out_.size() == ini_.ByteOrderMark().size(); }
  // A last line without a line break gets one before anything follows it.
  void EndOpenLine() {
    if (!IsEmpty() && !out_.ends_with('\n')) out_.append(ini_.LineBreak());
  }
  const IniText& ini_;
  std::string out_;
};

// The index of the last key line of the first section named `section`, or of
// its header when it has no keys; nothing when there is no such section.
std::optional<std::size_t> InsertionPoint(const IniText& ini, std::string_view section) {
  std::optional<std::size_t> point;
  ini.ForEachLine([&](std::size_t i, const Line& line) {
    if (line.kind == LineKind::kSection) {
      if (point) return false;
      if (EqualsNoCase(line.name, section)) point = i;
    } else if (point && line.kind == LineKind::kKey) {
      point = i;
    }
    return true;
  });
  return point;
}

std::string KeyLine(std::string_view key, std::string_view value) {
  std::string line(key);
  line.push_back('=');
  line.append(value);
  return line;
}

bool ValidSectionName(std::string_view s) { return !s.empty() && !HasLineBreak(s) && s.find(']') == s.npos; }

bool ValidKeyName(std::string_view k) {
  return !HasLineBreak(k) && k.find('=') == k.npos && !k.starts_with('[') && !k.starts_with(';');
}

}  // namespace

// ---- The config folder

bool IsBareFileName(std::string_view fileName) { return fileName.find('/') == std::string_view::npos; }

std::string ProfilePath(std::string_view fileName) {
  if (fileName.empty()) return {};
  if (!IsBareFileName(fileName)) return std::string(fileName);
  const std::string dir = ConfigDirectory();
  if (dir.empty()) return {};
  return dir + "/" + std::string(fileName);
}

bool ProfileFileExists(std::string_view fileName) {
  const std::string path = ProfilePath(fileName);
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// ---- Reading once, looking up many times

namespace {

std::optional<std::string_view> FindOne(const IniText& ini, const char* section, const char* key) {
  const auto found = ini.FindKey(Trim(section), Trim(key));
  if (!found) return std::nullopt;
  return found->line.value;
}

}  // namespace

ProfileFile::ProfileFile(std::string_view fileName) {
  FileText file = ReadWholeFile(ProfilePath(fileName));
  text_ = std::move(file.text);
  error_ = file.error;
  isFile_ = file.isFile;
}

DWORD ProfileFile::GetString(const char* section, const char* key, const char* defaultValue,
                             std::span<char> buffer) const {
  const IniText ini(text_);
  if (section == nullptr) {
    NameList names(buffer.size());
    ini.ForEachRawLine([&](std::size_t, std::string_view raw) {
      return !IniText::IsHeader(raw) || names.Add(IniText::Classify(raw).name);
    });
    return CopyList(names.Text(), buffer);
  }
  if (key == nullptr) {
    NameList names(buffer.size());
    ini.ForEachKeyIn(Trim(section), [&](std::size_t, const Line& line) { return names.Add(line.name); });
    return CopyList(names.Text(), buffer);
  }
  return CopyString(FindOne(ini, section, key), defaultValue, buffer);
}

UINT ProfileFile::GetInt(const char* section, const char* key, int defaultValue) const {
  if (section == nullptr || key == nullptr) return static_cast<UINT>(defaultValue);
  return IntValue(FindOne(IniText(text_), section, key), defaultValue);
}

namespace {

// The queries of one Find, looked up by section and key without regard to
// ASCII case. A few flat arrays instead of a map per section with a list per
// key: a key map's record is a hundred queries, and reading one cost as many
// allocations.
class QueryTable {
 public:
  static constexpr std::uint32_t kNone = 0xFFFFFFFF;

  explicit QueryTable(std::span<const ProfileQuery> queries) : entries_(queries.size()) {
    std::size_t slots = 4;
    while (slots < 2 * queries.size()) slots *= 2;
    slots_.assign(slots, kNone);
    for (std::size_t i = 0; i < queries.size(); ++i) {
      Entry& entry = entries_[i];
      entry.key = Trim(queries[i].key);
      entry.section = SectionIndex(Trim(queries[i].section));
      std::uint32_t& slot = slots_[SlotOf(entry.section, entry.key)];
      if (slot == kNone) {
        slot = static_cast<std::uint32_t>(i);
        ++distinct_;
      } else {  // asked before: joins the chain of the first asker
        entry.next = entries_[slot].next;
        entries_[slot].next = static_cast<std::uint32_t>(i);
      }
    }
  }

  // How many different (section, key) pairs were asked for.
  std::size_t Distinct() const { return distinct_; }
  // The section's number, or kNone when nobody asked about it.
  std::uint32_t Section(std::string_view name) const {
    for (std::size_t i = 0; i < sections_.size(); ++i) {
      if (EqualsNoCase(sections_[i], name)) return static_cast<std::uint32_t>(i);
    }
    return kNone;
  }
  // The first query asking for the key in that section, or kNone.
  std::uint32_t First(std::uint32_t section, std::string_view key) const {
    return slots_[SlotOf(section, key)];
  }
  // The next query asking for the same, or kNone.
  std::uint32_t Next(std::uint32_t query) const { return entries_[query].next; }

 private:
  struct Entry {
    std::string_view key;  // trimmed
    std::uint32_t section = 0;
    std::uint32_t next = kNone;
  };

  std::uint32_t SectionIndex(std::string_view name) {
    const std::uint32_t known = Section(name);
    if (known != kNone) return known;
    sections_.push_back(name);
    return static_cast<std::uint32_t>(sections_.size() - 1);
  }
  // The slot holding the first query for (section, key), or the empty slot
  // where it would go (linear probing; the table is at most half full).
  std::size_t SlotOf(std::uint32_t section, std::string_view key) const {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t at = (NoCaseHash{}(key) + section * 0x9E3779B97F4A7C15ull) & mask;; at = (at + 1) & mask) {
      const std::uint32_t query = slots_[at];
      if (query == kNone) return at;
      const Entry& entry = entries_[query];
      if (entry.section == section && EqualsNoCase(entry.key, key)) return at;
    }
  }

  std::vector<Entry> entries_;
  std::vector<std::uint32_t> slots_;
  std::vector<std::string_view> sections_;  // trimmed, each once
  std::size_t distinct_ = 0;
};

}  // namespace

std::vector<std::optional<std::string_view>> ProfileFile::Find(std::span<const ProfileQuery> queries) const {
  std::vector<std::optional<std::string_view>> values(queries.size());
  const QueryTable table(queries);
  std::size_t unanswered = table.Distinct();
  if (unanswered == 0) return values;
  // One pass; lines of sections nobody asked about are only looked at for a
  // header. The first key of a name answers; the pass ends when all are.
  std::uint32_t current = QueryTable::kNone;
  IniText(text_).ForEachRawLine([&](std::size_t, std::string_view raw) {
    if (IniText::IsHeader(raw)) {
      current = table.Section(IniText::Classify(raw).name);
      return true;
    }
    if (current == QueryTable::kNone) return true;
    const Line line = IniText::Classify(raw);
    if (line.kind != LineKind::kKey) return true;
    std::uint32_t query = table.First(current, line.name);
    if (query == QueryTable::kNone || values[query]) return true;
    for (; query != QueryTable::kNone; query = table.Next(query)) values[query] = line.value;
    return --unanswered > 0;
  });
  return values;
}

DWORD ProfileFile::CopyString(std::optional<std::string_view> value, const char* defaultValue,
                              std::span<char> buffer) {
  if (value) return CopyValue(*value, buffer);
  std::string_view fallback = defaultValue ? defaultValue : "";
  fallback = TrimRight(fallback);
  return CopyValue(fallback, buffer);
}

UINT ProfileFile::IntValue(std::optional<std::string_view> value, int defaultValue) {
  if (!value || value->empty()) return static_cast<UINT>(defaultValue);
  return ParseUnsigned(*value);
}

// ---- The profile functions

DWORD GetPrivateProfileString(const char* section, const char* key, const char* defaultValue,
                              std::span<char> buffer, std::string_view fileName) {
  return ProfileFile(fileName).GetString(section, key, defaultValue, buffer);
}

UINT GetPrivateProfileInt(const char* section, const char* key, int defaultValue, std::string_view fileName) {
  if (section == nullptr || key == nullptr) return static_cast<UINT>(defaultValue);
  return ProfileFile(fileName).GetInt(section, key, defaultValue);
}

namespace {

// The file's new text after the change, or nothing when the change would
// leave it as it is.
std::optional<std::string> ChangedText(const IniText& ini, std::string_view sectionName, const char* key,
                                       std::string_view keyName, const char* value) {
  Rewriter out(ini);
  bool changed = false;

  if (key == nullptr || value == nullptr) {  // deleting a section or a key
    bool inSection = false;
    ini.ForEachLine([&](std::size_t, const Line& line) {
      if (line.kind == LineKind::kSection) inSection = EqualsNoCase(line.name, sectionName);
      const bool drop = inSection && (key == nullptr || (line.kind == LineKind::kKey && EqualsNoCase(line.name, keyName)));
      if (drop) {
        changed = true;
      } else {
        out.Keep(line);
      }
      return true;
    });
  } else {
    const std::string newLine = KeyLine(keyName, value);
    const auto existing = ini.FindKey(sectionName, keyName);
    const std::optional<std::size_t> insertAfter = existing ? std::nullopt : InsertionPoint(ini, sectionName);
    ini.ForEachLine([&](std::size_t i, const Line& line) {
      if (existing && existing->index == i) {
        const std::string replaced = KeyLine(existing->line.name, value);
        std::string_view body = existing->line.raw;
        while (body.ends_with('\n') || body.ends_with('\r')) body.remove_suffix(1);
        if (body != replaced) {
          out.AddLine(replaced);
          changed = true;
        } else {
          out.Keep(line);
        }
        return true;
      }
      out.Keep(line);
      if (insertAfter == i) {
        out.AddLine(newLine);
        changed = true;
      }
      return true;
    });
    if (!existing && !insertAfter) {
      out.AddBlankSeparator();
      out.AddLine("[" + std::string(sectionName) + "]");
      out.AddLine(newLine);
      changed = true;
    }
  }
  if (!changed) return std::nullopt;
  return out.Take();
}

}  // namespace

bool WritePrivateProfileString(const char* section, const char* key, const char* value,
                               std::string_view fileName) {
  if (section == nullptr) return (key == nullptr && value == nullptr) ? true : Fail(EINVAL);
  const std::string_view sectionName = Trim(section);
  const std::string_view keyName = key ? Trim(key) : std::string_view();
  if (!ValidSectionName(sectionName) || (key && !ValidKeyName(keyName)) || (value && HasLineBreak(value))) {
    return Fail(EINVAL);
  }
  const std::string path = ProfilePath(fileName);
  if (path.empty()) return Fail(fileName.empty() ? EINVAL : ENOENT);

  const FileText file = ReadWholeFile(path);
  if (file.error != 0 && file.error != ENOENT) return Fail(file.error);  // there, but unreadable: never overwrite it
  const bool existed = file.error == 0;
  std::optional<std::string> text;
  try {
    text = ChangedText(IniText(file.text), sectionName, key, keyName, value);
  } catch (const std::bad_alloc&) {
    return Fail(ENOMEM);
  }
  if (!text) return true;

  if (!existed && IsBareFileName(fileName)) {
    const auto slash = path.find_last_of('/');
    if (!MakeDirectories(path.substr(0, slash))) return false;
  }
  return ReplaceFile(path, *text);
}

}  // namespace vk::platform
