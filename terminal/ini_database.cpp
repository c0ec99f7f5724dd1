/*
 * Stores fixed-layout records in an INI file through the private-profile functions. Adding fields
 * builds a packed byte layout, iPrepareIniDatabase reads or creates the file and caches the record
 * count and one record of defaults, and GetRecord then fills a caller's buffer from the record's
 * own section. Each read opens a fresh ProfileFile and asks for all its keys in one Find call, so
 * the values come from a single reading. prepared_ freezes the field list and gates every read,
 * and defaults_ holds RecordSize() bytes once prepared.
 */
#include "terminal/ini_database.h"

#include <algorithm>
#include <cstring>

#include "platform/profile.h"

namespace vk {

using platform::ProfileFile;
using platform::ProfileQuery;
using platform::WritePrivateProfileString;

namespace {

// The value that stands for an empty string in the file.
constexpr std::string_view kEmptyMark = "#";

// memcpy is used because an offset follows string fields of any size: an integer after a 31-byte
// string starts at offset 31, which is unaligned.
std::int32_t ReadInt32(std::span<const char> record, std::uint32_t offset) {
  std::int32_t value = 0;
  std::memcpy(&value, record.data() + offset, sizeof value);
  return value;
}

void WriteInt32(std::span<char> record, std::uint32_t offset, std::int32_t value) {
  std::memcpy(record.data() + offset, &value, sizeof value);
}

// A record key as the profile functions see it: a C string ends at its first
// zero byte.
std::string_view AsProfileName(std::string_view key) { return key.substr(0, key.find('\0')); }

}  // namespace

TIniDatabase::TIniDatabase(std::string fileName) : fileName_(std::move(fileName)) {}

// Fields are packed in call order with no padding; each field's offset is the record size before
// it was added.
int TIniDatabase::AddField(std::string_view name, TIniFieldKind kind, std::uint32_t size, bool isIndex) {
  if (prepared_) return errBadFieldList;  // the defaults and every record are laid out already
  if (kind == ifInteger) size = sizeof(std::int32_t);
  // recordSize_ never exceeds kMaxRecordSize, so the subtraction cannot wrap; with 65500 bytes
  // used, a 21-byte field is refused because 21 > 20.
  if (size == 0 || size > kMaxRecordSize - recordSize_) return errDataTooLarge;
  if (isIndex && size > kMaxIndexSize) return errDataTooLarge;
  if (name.size() > kMaxFieldName) return errKeyTooLong;
  if (isIndex && HasIndexField()) return errBadFieldForIndex;
  fields_.push_back(TIniField{std::string(name), kind, size, recordSize_, isIndex});
  recordSize_ += size;
  return 0;
}

int TIniDatabase::AddStringField(std::string_view name, std::uint32_t length, bool isIndex) {
  // Checked first so that length + 1 cannot wrap to 0 for the largest 32-bit length.
  if (length >= kMaxRecordSize) return errDataTooLarge;
  return AddField(name, ifString, length + 1, isIndex);
}

bool TIniDatabase::HasIndexField() const {
  return std::any_of(fields_.begin(), fields_.end(), [](const TIniField& f) { return f.IsIndex; });
}

int TIniDatabase::iPrepareIniDatabase(std::span<const char> defaults) {
  if (fields_.empty()) return errNoFieldsDefined;
  if (!HasIndexField()) return errNoIndexKey;
  // The defaults must be either absent or exactly one whole record.
  if (!defaults.empty() && defaults.size() != recordSize_) return errBadFieldList;
  defaults_.assign(recordSize_, '\0');
  // Cleared before any file access, so a failure below leaves the database unprepared; only the
  // two success paths set it again.
  prepared_ = false;

  // The profile functions look for a bare name in the config folder, so that
  // is where the file is read. A file that is there but cannot be read (no
  // permission, too large) is refused; creating it would write over it.
  const ProfileFile file(fileName_);
  if (!file.IsFile()) return CreateFile(defaults);
  if (file.Error() != 0) {
    defaults_.clear();
    return errIniRead;
  }
  ReadCountAndDefaults(file);
  prepared_ = true;
  return 0;
}

void TIniDatabase::ReadCountAndDefaults(const ProfileFile& file) {
  std::vector<ProfileQuery> queries;
  queries.reserve(fields_.size() + 1);
  queries.push_back({kDefaultsSection, kEntriesKey});
  for (const TIniField& field : fields_) queries.push_back({kDefaultsSection, field.Name});
  const auto values = file.Find(queries);
  // values[0] answers the _Entries query; a missing or unreadable count gives 0.
  recordCount_ = ProfileFile::IntValue(values[0], 0);
  for (std::size_t i = 0; i < fields_.size(); ++i) {
    const TIniField& field = fields_[i];
    const auto& value = values[i + 1];
    // The index field has no default because its value is always the record key itself; missing
    // defaults become "" or 0.
    if (field.IsIndex) continue;
    if (field.Kind == ifString) {
      ProfileFile::CopyString(value, "", std::span<char>(defaults_).subspan(field.Offset, field.Size));
    } else {
      WriteInt32(defaults_, field.Offset, static_cast<std::int32_t>(ProfileFile::IntValue(value, 0)));
    }
  }
}

int TIniDatabase::CreateFile(std::span<const char> defaults) {
  // Writing a key and deleting it again leaves an empty "Index" section.
  const bool created = WritePrivateProfileString(kIndexSection, "None", "None", fileName_) &&
                       WritePrivateProfileString(kIndexSection, "None", nullptr, fileName_) &&
                       WritePrivateProfileString(kDefaultsSection, kEntriesKey, "0", fileName_);
  if (!created) {
    defaults_.clear();
    return errIniWrite;
  }
  if (!defaults.empty()) {
    // defaults_ is filled before writing and cleared again if writing fails, so it never keeps a
    // record the file lacks.
    std::copy(defaults.begin(), defaults.end(), defaults_.begin());
    if (!WriteDefaults(defaults)) {
      defaults_.clear();
      return errIniWrite;
    }
  }
  recordCount_ = 0;
  prepared_ = true;
  return 0;
}

bool TIniDatabase::WriteDefaults(std::span<const char> defaults) const {
  for (std::size_t i = 0; i < fields_.size(); ++i) {
    const TIniField& field = fields_[i];
    if (field.IsIndex) continue;
    const std::string text = field.Kind == ifString ? std::string(StringField(defaults, i))
                                                    : std::to_string(ReadInt32(defaults, field.Offset));
    if (!WritePrivateProfileString(kDefaultsSection, field.Name.c_str(), text.c_str(), fileName_)) return false;
  }
  return true;
}

bool TIniDatabase::RecordExists(std::string_view key) const {
  if (!prepared_) return false;
  const ProfileQuery query{kIndexSection, AsProfileName(key)};
  return IsRecordMark(ProfileFile(fileName_).Find({&query, 1}).front());
}

bool TIniDatabase::IsRecordMark(std::optional<std::string_view> indexValue) {
  char mark[6];  // the index value is read with a limit of 6 characters
  ProfileFile::CopyString(indexValue, "", mark);
  // Only a value of exactly "#" marks a record; a missing entry falls back to "" and reads as
  // absent.
  return std::string_view(mark) == kEmptyMark;
}

int TIniDatabase::GetRecord(std::string_view key, std::span<char> record) const {
  if (fields_.empty()) return errNoFieldsDefined;
  if (!prepared_) return errDatabaseNotPrepared;
  if (record.size() != recordSize_) return errBadFieldList;

  // The index entry and every field in one reading of the file.
  const ProfileFile file(fileName_);
  // A missing file is not an error here: its queries find nothing, so the index check below gives
  // errRecordNotFound.
  if (file.Error() != 0 && file.IsFile()) return errIniRead;
  // The section name is the key cut at its first zero byte, so a zero-padded key finds the same
  // section.
  const std::string_view section = AsProfileName(key);
  std::vector<ProfileQuery> queries;
  queries.reserve(fields_.size() + 1);
  queries.push_back({kIndexSection, section});
  for (const TIniField& field : fields_) queries.push_back({section, field.Name});
  const auto values = file.Find(queries);
  if (!IsRecordMark(values[0])) return errRecordNotFound;

  // Zero-filling first terminates every string slot and the index field's unused tail.
  std::fill(record.begin(), record.end(), '\0');
  for (std::size_t i = 0; i < fields_.size(); ++i) {
    const TIniField& field = fields_[i];
    const auto& value = values[i + 1];
    const std::span<char> slot = record.subspan(field.Offset, field.Size);
    if (field.IsIndex) {
      std::copy_n(key.begin(), std::min<std::size_t>(key.size(), field.Size - 1), slot.begin());
    } else if (field.Kind == ifString) {
      // The fallback is copied into a std::string because the view from StringField need not be
      // zero-terminated, and c_str() is.
      const std::string fallback(StringField(defaults_, i));
      ProfileFile::CopyString(value, fallback.c_str(), slot);
      // A stored or defaulted "#" becomes the empty string.
      if (std::string_view(slot.data()) == kEmptyMark) slot[0] = '\0';
    } else {
      WriteInt32(record, field.Offset,
                 static_cast<std::int32_t>(ProfileFile::IntValue(value, ReadInt32(defaults_, field.Offset))));
    }
  }
  return 0;
}

int TIniDatabase::ListKeys(std::span<char> buffer) const {
  // The cached count from preparation decides this check, so a file whose _Entries is 0 reports
  // errDatabaseEmpty even when its Index section lists keys.
  if (recordCount_ == 0) return errDatabaseEmpty;
  if (!prepared_) return errDatabaseNotPrepared;
  // A zero byte count also comes from an Index section with no keys, and that case is reported as
  // errIniRead too.
  if (ProfileFile(fileName_).GetString(kIndexSection, nullptr, "", buffer) == 0) return errIniRead;
  return 0;
}

std::string_view TIniDatabase::StringField(std::span<const char> record, std::size_t index) const {
  const TIniField& field = fields_.at(index);
  // A record too short for this field yields an empty view instead of reading past its end.
  if (record.size() < field.Offset + field.Size) return {};
  const char* text = record.data() + field.Offset;
  // strnlen stops at Size - 1, so a slot with no terminator still ends inside the field; a 21-byte
  // Key field gives at most 20 characters.
  return std::string_view(text, ::strnlen(text, field.Size - 1));
}

}  // namespace vk
