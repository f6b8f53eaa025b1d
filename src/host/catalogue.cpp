// The catalogue tables and the name lookups over them.
#include "host/catalogue.h"

#include <array>
#include <utility>
#include <vector>

#include "charset/cp1251.h"

namespace tavrel::host {
namespace {

constexpr std::array<PropertyInfo, kPropertyCount> kProperties{{
    {106, false},  // ServerResponseLine
    {107, false},  // ErrorCode
    {108, true},   // TextMessage
    {109, true},   // SubjectMessage
    {110, false},  // Header
    {111, false},  // Mode
    {125, true},   // Client
    {126, true},   // From
    {127, true},   // CopyTo
    {128, true},   // BlindCopyTo
    {129, true},   // ReplyTo
    {130, true},   // HtmlMessage
    {131, false},  // MessageUID
    {132, false},  // MessageSize
    {133, false},  // MessageComplete
    {134, true},   // Priority
    {135, true},   // ReadReceiptTo
    {136, true},   // InReplyTo
    {137, false},  // MessageID
    {138, true},   // PartialDelivery
    {139, false},  // RefusedRecipients
    {140, true},   // DeliveryNotify
    {141, false},  // RefreshToken
    {142, true},   // LogFile
}};

constexpr std::array<MethodInfo, kMethodCount> kMethods{{
    {112, 0, true, false},   // MessageHaveAttach
    {113, 3, true, false},   // ConnectForSending (server, user, password)
    {114, 3, true, false},   // ConnectForReply
    {115, 0, true, false},   // SelectMessages
    {116, 0, true, false},   // GetMessage
    {117, 2, true, false},   // GetAttachment
    {119, 2, false, true},   // CreateMessage
    {120, 2, false, false},  // AddAttachment (path, shown name)
    {122, 0, false, false},  // Disconnect
    {123, 0, true, false},   // Send
    {124, 0, true, false},   // Delete
    {143, 0, true, false},   // MarkRead
    {144, 2, true, false},   // AddInlineImage (path, content id)
    {145, 2, true, false},   // AddHeader (name, value)
}};

// The shared list is UTF-8 source text; the component works in windows-1251,
// so it is converted once, through the component's own table.
struct StringTable {
  std::vector<std::pair<std::int32_t, std::string>> entries;
  StringTable() {
#define TAVREL_MEMBER(id, entry) entries.emplace_back(id, charset::Utf8ToCp1251(entry));
#include "resources/member_names.inc"
#undef TAVREL_MEMBER
  }
};

// Built as the module loads, not at first use: a function-local static
// would have the runtime make a lock that outlives an unload of the DLL.
// Its conversion needs only constant tables, so the order of start-up
// across files does not matter.
const StringTable kStringTable;
const StringTable& Table() { return kStringTable; }

template <typename Info, std::size_t N>
std::int32_t FindMember(const std::array<Info, N>& members, std::string_view name) {
  const std::string wanted = charset::UpperCp1251(name);
  std::int32_t found = -1;
  for (std::int32_t alias = 0; alias < 2; ++alias)
    for (std::size_t i = 0; i < N; ++i)
      if (MemberAlias(members[i].stringId, alias) == wanted) found = static_cast<std::int32_t>(i);
  return found;
}

}  // namespace

const PropertyInfo* FindPropertyInfo(std::int32_t number) {
  if (number < 0 || number >= kPropertyCount) return nullptr;
  return &kProperties[static_cast<std::size_t>(number)];
}

const MethodInfo* FindMethodInfo(std::int32_t number) {
  if (number < 0 || number >= kMethodCount) return nullptr;
  return &kMethods[static_cast<std::size_t>(number)];
}

std::string_view MemberEntry(std::int32_t stringId) {
  for (const auto& [id, text] : Table().entries)
    if (id == stringId) return text;
  return {};
}

std::string MemberAlias(std::int32_t stringId, std::int32_t alias) {
  const std::string_view entry = MemberEntry(stringId);
  const std::size_t comma = entry.find(',');
  if (comma == std::string_view::npos) return std::string(entry);
  if (alias == 0) return charset::UpperCp1251(entry.substr(0, comma));
  if (alias == 1) return charset::UpperCp1251(entry.substr(comma + 1));
  return {};
}

std::int32_t FindProperty(std::string_view name) {
  return FindMember(kProperties, name);
}

std::int32_t FindMethod(std::string_view name) {
  return FindMember(kMethods, name);
}

}  // namespace tavrel::host
