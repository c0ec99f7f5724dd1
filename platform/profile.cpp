#include "platform/profile.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <unordered_set>
#include <vector>

namespace vk::platform {
namespace {

constexpr std::string_view kBlanks = " \t\r\v\f";
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

std::string_view Trim(std::string_view s) {
  const auto first = s.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(kBlanks) - first + 1);
}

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

// The whole file, or nothing when it is missing, not a regular file or
// unreadable. O_NONBLOCK keeps a FIFO planted under the name from blocking.
std::optional<std::string> ReadWholeFile(const std::string& path) {
  if (path.empty()) return std::nullopt;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    const int err = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    ::close(fd);
    errno = err;
    return std::nullopt;
  }
  std::string text;
  char chunk[65536];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n > 0) {
      text.append(chunk, static_cast<std::size_t>(n));
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      const int err = errno;
      ::close(fd);
      errno = err;
      return std::nullopt;
    }
  }
  ::close(fd);
  return text;
}

enum class LineKind { kOther, kSection, kKey };

struct Line {
  std::string_view raw;    // the line as in the file, with its line break
  LineKind kind = LineKind::kOther;
  std::string_view name;   // section or key name
  std::string_view value;  // key value, trimmed and unquoted
};

// The file's text, read as classified lines. Lookups stream through it and
// stop at what they look for; only a rewrite takes all lines at once. Lines
// point into the text, so the object is neither copied nor moved.
class IniText {
 public:
  explicit IniText(std::string text) : text_(std::move(text)), body_(text_) {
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

  // Calls visit(index, line) for every line in file order until it returns false.
  template <class Visit>
  void ForEachLine(Visit visit) const {
    std::string_view rest = body_;
    for (std::size_t i = 0; !rest.empty(); ++i) {
      const auto lf = rest.find('\n');
      const std::size_t length = (lf == std::string_view::npos) ? rest.size() : lf + 1;
      Line line;
      line.raw = rest.substr(0, length);
      rest.remove_prefix(length);
      Classify(line);
      if (!visit(i, line)) return;
    }
  }

  std::vector<Line> Lines() const {
    std::vector<Line> lines;
    ForEachLine([&](std::size_t, const Line& line) {
      lines.push_back(line);
      return true;
    });
    return lines;
  }

  // Calls visit(index, line) for every key line of every section named
  // `section` until it returns false.
  template <class Visit>
  void ForEachKeyIn(std::string_view section, Visit visit) const {
    bool inSection = false;
    ForEachLine([&](std::size_t i, const Line& line) {
      if (line.kind == LineKind::kSection) {
        inSection = EqualsNoCase(line.name, section);
      } else if (inSection && line.kind == LineKind::kKey) {
        return visit(i, line);
      }
      return true;
    });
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
  static void Classify(Line& line) {
    const std::string_view body = Trim(line.raw.substr(0, line.raw.size() - (line.raw.ends_with('\n') ? 1 : 0)));
    if (body.empty() || body.front() == ';') return;
    if (body.front() == '[') {
      const std::string_view inside = body.substr(1);
      line.kind = LineKind::kSection;
      line.name = Trim(inside.substr(0, inside.find(']')));
      return;
    }
    line.kind = LineKind::kKey;
    const auto eq = body.find('=');
    if (eq == std::string_view::npos) {
      line.name = body;
    } else {
      line.name = Trim(body.substr(0, eq));
      line.value = Unquote(Trim(body.substr(eq + 1)));
    }
  }

  std::string text_;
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

// Names one after the other, each zero-terminated, one more zero at the end.
DWORD CopyList(const std::vector<std::string_view>& names, std::span<char> buffer) {
  std::string list;
  for (const auto name : names) {
    list.append(name);
    list.push_back('\0');
  }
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

// Each name once (the first spelling), in file order.
template <class Collect>
std::vector<std::string_view> UniqueNames(Collect collect) {
  std::vector<std::string_view> names;
  std::unordered_set<std::string> seen;
  collect([&](std::string_view name) {
    if (seen.insert(LowerCopy(name)).second) names.push_back(name);
  });
  return names;
}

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
  std::string_view Text() const { return out_; }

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
std::optional<std::size_t> InsertionPoint(const std::vector<Line>& lines, std::string_view section) {
  std::optional<std::size_t> point;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].kind == LineKind::kSection) {
      if (point) break;
      if (EqualsNoCase(lines[i].name, section)) point = i;
    } else if (point && lines[i].kind == LineKind::kKey) {
      point = i;
    }
  }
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

std::string ConfigDirectory() {
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && xdg[0] == '/') {
    return std::string(xdg) + "/vomblik7";
  }
  std::string home;
  if (const char* env = std::getenv("HOME"); env && env[0] == '/') {
    home = env;
  } else {
    struct passwd pw {};
    struct passwd* result = nullptr;
    std::vector<char> scratch(16384);
    if (::getpwuid_r(::getuid(), &pw, scratch.data(), scratch.size(), &result) == 0 && result && pw.pw_dir &&
        pw.pw_dir[0] == '/') {
      home = pw.pw_dir;
    }
  }
  if (home.empty()) return {};
  while (home.size() > 1 && home.ends_with('/')) home.pop_back();
  return (home == "/" ? std::string() : home) + "/.config/vomblik7";
}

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

// ---- The profile functions

DWORD GetPrivateProfileString(const char* section, const char* key, const char* defaultValue,
                              std::span<char> buffer, std::string_view fileName) {
  const IniText ini(ReadWholeFile(ProfilePath(fileName)).value_or(std::string()));
  if (section == nullptr) {
    return CopyList(UniqueNames([&](auto add) {
                      ini.ForEachLine([&](std::size_t, const Line& line) {
                        if (line.kind == LineKind::kSection) add(line.name);
                        return true;
                      });
                    }),
                    buffer);
  }
  const std::string_view sectionName = Trim(section);
  if (key == nullptr) {
    return CopyList(UniqueNames([&](auto add) {
                      ini.ForEachKeyIn(sectionName, [&](std::size_t, const Line& line) {
                        add(line.name);
                        return true;
                      });
                    }),
                    buffer);
  }
  if (const auto found = ini.FindKey(sectionName, Trim(key))) return CopyValue(found->line.value, buffer);
  std::string_view fallback = defaultValue ? defaultValue : "";
  fallback = fallback.substr(0, fallback.find_last_not_of(kBlanks) + 1);  // npos + 1 == 0
  return CopyValue(fallback, buffer);
}

UINT GetPrivateProfileInt(const char* section, const char* key, int defaultValue, std::string_view fileName) {
  if (section == nullptr || key == nullptr) return static_cast<UINT>(defaultValue);
  const IniText ini(ReadWholeFile(ProfilePath(fileName)).value_or(std::string()));
  const auto found = ini.FindKey(Trim(section), Trim(key));
  if (!found || found->line.value.empty()) return static_cast<UINT>(defaultValue);
  return ParseUnsigned(found->line.value);
}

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

  std::optional<std::string> text = ReadWholeFile(path);
  if (!text && errno != ENOENT) return false;  // there, but unreadable: never overwrite it
  const bool existed = text.has_value();
  const IniText ini(std::move(text).value_or(std::string()));
  const std::vector<Line> lines = ini.Lines();
  Rewriter out(ini);
  bool changed = false;

  if (key == nullptr || value == nullptr) {  // deleting a section or a key
    bool inSection = false;
    for (const Line& line : lines) {
      if (line.kind == LineKind::kSection) inSection = EqualsNoCase(line.name, sectionName);
      const bool drop = inSection && (key == nullptr || (line.kind == LineKind::kKey && EqualsNoCase(line.name, keyName)));
      if (drop) {
        changed = true;
      } else {
        out.Keep(line);
      }
    }
    if (!changed) return true;
  } else {
    const std::string newLine = KeyLine(keyName, value);
    const auto existing = ini.FindKey(sectionName, keyName);
    const std::optional<std::size_t> insertAfter = existing ? std::nullopt : InsertionPoint(lines, sectionName);
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (existing && existing->index == i) {
        const std::string replaced = KeyLine(existing->line.name, value);
        std::string_view body = existing->line.raw;
        while (body.ends_with('\n') || body.ends_with('\r')) body.remove_suffix(1);
        if (body != replaced) {
          out.AddLine(replaced);
          changed = true;
        } else {
          out.Keep(lines[i]);
        }
        continue;
      }
      out.Keep(lines[i]);
      if (insertAfter == i) {
        out.AddLine(newLine);
        changed = true;
      }
    }
    if (!existing && !insertAfter) {
      out.AddBlankSeparator();
      out.AddLine("[" + std::string(sectionName) + "]");
      out.AddLine(newLine);
      changed = true;
    }
    if (!changed) return true;
  }

  if (!existed && IsBareFileName(fileName)) {
    const auto slash = path.find_last_of('/');
    if (!MakeDirectories(path.substr(0, slash))) return false;
  }
  return ReplaceFile(path, out.Text());
}

}  // namespace vk::platform
