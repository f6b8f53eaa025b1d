// The script catalogue: 24 properties and 14 methods, each with an English and
// a Russian name, by number. Names are windows-1251 and compared upper-cased,
// byte for byte: no trimming, no prefixes. Constant data, no state.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tavrel::host {

inline constexpr std::int32_t kPropertyCount = 24;
inline constexpr std::int32_t kMethodCount = 14;
inline constexpr const char* kExtensionName = "Tavrel";

enum PropertyNumber : std::int32_t {
  kPropServerResponseLine = 0,
  kPropErrorCode = 1,
  kPropTextMessage = 2,
  kPropSubjectMessage = 3,
  kPropHeader = 4,
  kPropMode = 5,
  kPropClient = 6,
  kPropFrom = 7,
  // Appended later; the numbers above stay, so stored scripts keep working.
  kPropCopyTo = 8,
  kPropBlindCopyTo = 9,
  kPropReplyTo = 10,
  kPropHtmlMessage = 11,
  // Receiving: the server's id and size of a message, and whether all of it came.
  kPropMessageUID = 12,
  kPropMessageSize = 13,
  kPropMessageComplete = 14,
  // Sending: headers of the message, and how the last Send went.
  kPropPriority = 15,
  kPropReadReceiptTo = 16,
  kPropInReplyTo = 17,
  kPropMessageID = 18,
  kPropPartialDelivery = 19,
  kPropRefusedRecipients = 20,
  kPropDeliveryNotify = 21,
  // Unattended jobs.
  kPropRefreshToken = 22,
  kPropLogFile = 23,
};

enum MethodNumber : std::int32_t {
  kMethodMessageHaveAttach = 0,
  kMethodConnectForSending = 1,
  kMethodConnectForReply = 2,
  kMethodSelectMessages = 3,
  kMethodGetMessage = 4,
  kMethodGetAttachment = 5,
  kMethodCreateMessage = 6,
  kMethodAddAttachment = 7,
  kMethodDisconnect = 8,
  kMethodSend = 9,
  kMethodDelete = 10,
  kMethodMarkRead = 11,
  kMethodAddInlineImage = 12,
  kMethodAddHeader = 13,
};

struct PropertyInfo {
  std::int32_t stringId;
  bool writable;
};

struct MethodInfo {
  std::int32_t stringId;
  std::int32_t paramCount;
  bool hasRetVal;
  bool zeroDefaults;  // every parameter defaults to the integer 0
};

// Null for a number outside the catalogue.
const PropertyInfo* FindPropertyInfo(std::int32_t number);
const MethodInfo* FindMethodInfo(std::int32_t number);

// The string-table entry of an id ("English,Russian", windows-1251), empty
// for an id the table lacks.
std::string_view MemberEntry(std::int32_t stringId);
// Alias 0 the English name, 1 the Russian one, upper-cased; any other alias
// gives "". An entry without a comma is returned whole, as it stands.
std::string MemberAlias(std::int32_t stringId, std::int32_t alias);

// The member whose name, in either language and any letter case, is exactly
// name (windows-1251); -1 when none.
std::int32_t FindProperty(std::string_view name);
std::int32_t FindMethod(std::string_view name);

}  // namespace tavrel::host
