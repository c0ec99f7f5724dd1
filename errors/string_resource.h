#pragma once
// TAdStringResource reads one "STR0" string table (see str0_format.h) from the
// program's resources and gives the text of an id, converted to UTF-8.
//
// A reader holds its table loaded while it is open and maps the bytes only for
// the length of one lookup, then releases them, also when the lookup raises.
// The mapped view lives on the lookup's own stack, so lookups on one reader
// may run on several threads; opening, changing and destroying may not overlap
// with lookups. Every failure raises ETpsStringResourceError with a text of
// the reader's own table "ADSRMGR_STRINGS".

#include <cstdint>
#include <string>
#include <string_view>

#include "errors/exception_base.h"
#include "platform/resources.h"

namespace vk {

class ETpsStringResourceError : public Exception {
 public:
  using Exception::Exception;
};

class TAdStringResource {
 public:
  // Create: opens the named table (names are cut to 255 characters). An empty
  // name leaves the reader without a table. Raises when the table is missing,
  // cannot be loaded or mapped, or is not a "STR0" table.
  explicit TAdStringResource(std::string_view table_name);
  // Destroy: closes the table.
  ~TAdStringResource();
  TAdStringResource(const TAdStringResource&) = delete;
  TAdStringResource& operator=(const TAdStringResource&) = delete;

  // Closes the current table, then opens the named one (none for an empty
  // name). When opening raises, the reader is left without a table.
  void ChangeTable(std::string_view table_name);

  // The text of the id; empty when the table lacks it (or raises "String not
  // found: <id>" while ReportMissing is set). Raises "Cannot lock resource"
  // when the table cannot be mapped (or no table is open) and "Invalid
  // TPString resource" when the entry points outside the table; the reader
  // stays usable.
  std::string TextOf(std::int32_t id) const;

  bool HasTable() const { return resource_ != nullptr; }
  const std::string& TableName() const { return table_name_; }

  // When set, asking for a missing id raises instead of giving "".
  bool ReportMissing = false;

 private:
  void OpenTable(std::string_view table_name);
  void CloseTable();

  platform::HResource resource_ = nullptr;
  std::string table_name_;
};

// The reader's failure messages, ids of "ADSRMGR_STRINGS".
enum class StringResourceMessage : std::int32_t {
  kStringNotFound = 1,     // "String not found: %d"
  kCannotLock = 2,         // "Cannot lock resource"
  kResourceNotFound = 3,   // "String resource not found: %s"
  kUnableToOpen = 4,       // "Unable to open string resource: %s"
  kInvalidResource = 5,    // "Invalid TPString resource"
};

// The message text: from the "ADSRMGR_STRINGS" reader of the running serial
// layer, or (while that table is unavailable, as when opening it fails) the
// same English text built in, so a failure is never reported without words.
std::string StringResourceMessageText(StringResourceMessage message);

}  // namespace vk
