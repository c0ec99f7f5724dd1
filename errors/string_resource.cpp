#include "errors/string_resource.h"

#include <optional>
#include <span>

#include "errors/serial_layer.h"
#include "errors/str0_format.h"

namespace vk {

namespace detail {
// Defined in the generated table source: registers the built-in tables once.
// Calling it keeps them linked into every program that uses a reader.
void RegisterStringTables();
}  // namespace detail

namespace {

constexpr std::size_t kMaxTableName = 255;

// Substitutes the first `placeholder` of the text. The table text is data, so
// it is never handed to printf as a format.
std::string Substitute(std::string text, std::string_view placeholder, std::string_view value) {
  if (const std::size_t at = text.find(placeholder); at != std::string::npos) {
    text.replace(at, placeholder.size(), value);
  }
  return text;
}

[[noreturn]] void Raise(StringResourceMessage message) {
  throw ETpsStringResourceError(StringResourceMessageText(message));
}

[[noreturn]] void RaiseWithName(StringResourceMessage message, std::string_view name) {
  throw ETpsStringResourceError(Substitute(StringResourceMessageText(message), "%s", name));
}

// Maps a loaded table for the length of one lookup (or one check).
class MappedView {
 public:
  explicit MappedView(platform::HResource resource) : resource_(resource) {
    if (auto bytes = platform::LockResource(resource)) bytes_ = *bytes;
    else resource_ = nullptr;
  }
  ~MappedView() {
    if (resource_ != nullptr) platform::UnlockResource(resource_);
  }
  MappedView(const MappedView&) = delete;
  MappedView& operator=(const MappedView&) = delete;

  bool Mapped() const { return resource_ != nullptr; }
  std::span<const std::uint8_t> Bytes() const { return bytes_; }

 private:
  platform::HResource resource_;
  std::span<const std::uint8_t> bytes_;
};

// True when the bytes start with the magic and the entry table fits in them.
bool LooksLikeTable(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < str0::kHeaderSize) return false;
  for (std::size_t i = 0; i < 4; ++i) {
    if (bytes[i] != static_cast<std::uint8_t>(str0::kMagic[i])) return false;
  }
  const std::uint64_t count = str0::ReadU32(bytes.data() + 4);
  return str0::kHeaderSize + str0::kEntrySize * count <= bytes.size();
}

// The entry of the id, found by binary search over the sorted entry table.
std::optional<std::size_t> FindEntry(std::span<const std::uint8_t> table, std::int32_t id) {
  const std::uint8_t* entries = table.data() + str0::kHeaderSize;
  std::int64_t low = 0;
  std::int64_t high = static_cast<std::int64_t>(str0::ReadU32(table.data() + 4)) - 1;
  while (low <= high) {
    const std::int64_t middle = (low + high) / 2;
    const std::int32_t middle_id = str0::ReadI32(entries + str0::kEntrySize * middle);
    if (middle_id == id) return static_cast<std::size_t>(middle);
    if (middle_id < id) low = middle + 1;
    else high = middle - 1;
  }
  return std::nullopt;
}

}  // namespace

std::string StringResourceMessageText(StringResourceMessage message) {
  // A failure of the own table while fetching a message would ask for a
  // message again; the nested request takes the built-in words instead.
  thread_local bool fetching = false;
  const TAdStringResource* own = ReaderMessageStrings();
  if (!fetching && own != nullptr && own->HasTable()) {
    struct Fetching {
      Fetching() { fetching = true; }
      ~Fetching() { fetching = false; }
    } guard;
    try {
      if (std::string text = own->TextOf(static_cast<std::int32_t>(message)); !text.empty()) return text;
    } catch (const ETpsStringResourceError&) {
      // The own table failed too; fall through to the built-in words.
    }
  }
  switch (message) {
    case StringResourceMessage::kStringNotFound: return "String not found: %d";
    case StringResourceMessage::kCannotLock: return "Cannot lock resource";
    case StringResourceMessage::kResourceNotFound: return "String resource not found: %s";
    case StringResourceMessage::kUnableToOpen: return "Unable to open string resource: %s";
    case StringResourceMessage::kInvalidResource: return "Invalid TPString resource";
  }
  return {};
}

TAdStringResource::TAdStringResource(std::string_view table_name) {
  detail::RegisterStringTables();
  OpenTable(table_name);
}

TAdStringResource::~TAdStringResource() { CloseTable(); }

void TAdStringResource::ChangeTable(std::string_view table_name) {
  CloseTable();
  OpenTable(table_name);
}

void TAdStringResource::OpenTable(std::string_view table_name) {
  if (table_name.empty()) return;
  const std::string name(table_name.substr(0, kMaxTableName));
  platform::HResource resource = platform::FindResourceHandle(name);
  if (resource == nullptr) RaiseWithName(StringResourceMessage::kResourceNotFound, name);
  if (!platform::LoadResource(resource)) RaiseWithName(StringResourceMessage::kUnableToOpen, name);
  bool valid = false;
  bool mapped = false;
  {
    MappedView view(resource);
    mapped = view.Mapped();
    valid = mapped && LooksLikeTable(view.Bytes());
  }
  if (!valid) {
    platform::FreeResource(resource);
    Raise(mapped ? StringResourceMessage::kInvalidResource : StringResourceMessage::kCannotLock);
  }
  resource_ = resource;
  table_name_ = name;
}

void TAdStringResource::CloseTable() {
  if (resource_ == nullptr) return;
  platform::FreeResource(resource_);
  resource_ = nullptr;
  table_name_.clear();
}

std::string TAdStringResource::TextOf(std::int32_t id) const {
  MappedView view(resource_);
  if (!view.Mapped()) Raise(StringResourceMessage::kCannotLock);
  const std::span<const std::uint8_t> table = view.Bytes();
  // The table was checked when opened; a resource replaced since may not be.
  if (!LooksLikeTable(table)) Raise(StringResourceMessage::kInvalidResource);

  const std::optional<std::size_t> entry = FindEntry(table, id);
  if (!entry) {
    if (ReportMissing) {
      throw ETpsStringResourceError(Substitute(
          StringResourceMessageText(StringResourceMessage::kStringNotFound), "%d", std::to_string(id)));
    }
    return {};
  }
  const std::uint8_t* fields = table.data() + str0::kHeaderSize + str0::kEntrySize * *entry;
  const std::uint64_t offset = str0::ReadU32(fields + 4);
  const std::uint64_t units = str0::ReadU32(fields + 8);
  if (offset + 2 * units > table.size()) Raise(StringResourceMessage::kInvalidResource);

  const std::uint8_t* text = table.data() + offset;
  std::string result(str0::Utf8SizeOfUtf16Le(text, units), '\0');
  str0::Utf16LeToUtf8(text, units, result.data());
  return result;
}

}  // namespace vk
