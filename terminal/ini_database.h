#pragma once
// An INI file seen as a table of records with fixed fields, read through the
// private-profile functions. The keyboard emulator keeps its key map in one.
//
// File layout:
//   [Index]      one key per record, named by the record key, value "#"
//   [Defaults]   "_Entries" = the number of records, and a default value for
//                every field (under the field's name)
//   [<key>]      one section per record: a value for every field but the
//                index field, whose value is the section name itself
// A stored value of exactly "#" stands for an empty string.
//
// A record is laid out field after field in the order the fields were added:
// a string field takes its size in bytes (zero-terminated, at most size - 1
// characters), an integer field 4 bytes in host order.
//
// Use: add the fields (exactly one of them the index), call
// iPrepareIniDatabase once (it creates a missing file), then read. Every
// operation returns 0 or a negative error code (errKeyTooLong ... of
// errors/error_codes.h) and never raises.
//
// Each operation reads the file once, so it sees one version of it, and an
// edit made meanwhile by another program is seen by the next operation. A
// file that is there but cannot be read (no permission, larger than
// platform::kMaxProfileFileSize, a read error) gives errIniRead and is never
// written over.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "errors/error_codes.h"
#include "platform/profile.h"

namespace vk {

enum class TIniFieldKind : std::uint8_t { ifString, ifInteger };
using enum TIniFieldKind;

struct TIniField {
  std::string Name;
  TIniFieldKind Kind = ifString;
  std::uint32_t Size = 0;    // bytes in the record
  std::uint32_t Offset = 0;  // where the field starts in the record
  bool IsIndex = false;
};

class TIniDatabase {
 public:
  static constexpr std::size_t kMaxFieldName = 21;
  static constexpr std::uint32_t kMaxRecordSize = 65520;
  static constexpr std::uint32_t kMaxIndexSize = 32;

  // Section and key names of the file's bookkeeping.
  static constexpr const char* kIndexSection = "Index";
  static constexpr const char* kDefaultsSection = "Defaults";
  static constexpr const char* kEntriesKey = "_Entries";

  // The file name is kept as given; a bare name lives in the config folder
  // (see platform/profile.h). Nothing is read until iPrepareIniDatabase.
  explicit TIniDatabase(std::string fileName);

  // Appends a field. For an integer field the size is always 4 (`size` is
  // ignored); a string field needs a size of at least 1, an index field one of
  // 1 to 32.
  int AddField(std::string_view name, TIniFieldKind kind, std::uint32_t size, bool isIndex);
  // A string field of `length` characters (size length + 1).
  int AddStringField(std::string_view name, std::uint32_t length, bool isIndex);

  // Reads the record count and the field defaults from the file, or creates
  // the file (an empty "Index" section, "_Entries" = 0) when it is missing,
  // writing `defaults` (a whole record) into "Defaults" when given. An empty
  // span means no defaults. errIniRead for a file that cannot be read,
  // errIniWrite when the missing file cannot be created (a folder or another
  // non-file of that name counts as missing and cannot be).
  int iPrepareIniDatabase(std::span<const char> defaults = {});

  // True when prepared and "Index" marks `key` with "#".
  bool RecordExists(std::string_view key) const;

  // Fills `record` (RecordSize() bytes) with the record of `key`: the index
  // field holds the key (cut to fit), the others their stored value or, when
  // absent, their default. errRecordNotFound when "Index" does not mark the
  // key (also when the file has gone), errIniRead when it cannot be read.
  int GetRecord(std::string_view key, std::span<char> record) const;

  // The record keys listed in "Index", each zero-terminated, the list ended by
  // one more zero; cut to the buffer as GetPrivateProfileString cuts lists.
  int ListKeys(std::span<char> buffer) const;

  std::uint32_t RecordCount() const { return recordCount_; }
  std::uint32_t RecordSize() const { return recordSize_; }
  bool Prepared() const { return prepared_; }
  const std::string& FileName() const { return fileName_; }
  const std::vector<TIniField>& Fields() const { return fields_; }

  // The text of string field `index` in a record laid out by this database.
  std::string_view StringField(std::span<const char> record, std::size_t index) const;

 private:
  bool HasIndexField() const;
  int CreateFile(std::span<const char> defaults);
  bool WriteDefaults(std::span<const char> defaults) const;
  void ReadCountAndDefaults(const platform::ProfileFile& file);
  // True when the value of a record key in "Index" marks the record.
  static bool IsRecordMark(std::optional<std::string_view> indexValue);

  std::string fileName_;
  std::vector<TIniField> fields_;
  std::uint32_t recordCount_ = 0;
  std::uint32_t recordSize_ = 0;
  std::vector<char> defaults_;  // RecordSize() bytes once prepared
  bool prepared_ = false;
};

}  // namespace vk
