// Checks of script-added fields and ids. Every loop runs once over its text.
#include "mime/added_fields.h"

#include <cstring>

#include "charset/cp1251.h"
#include "mime/address.h"
#include "mime/limits.h"

namespace tavrel::mime {
namespace {

// no-fold-literal of RFC 5322 3.6.4: "[" dtext "]".
bool IsNoFoldLiteral(std::string_view s) {
  if (s.size() < 2 || s.front() != '[' || s.back() != ']') return false;
  for (std::size_t i = 1; i + 1 < s.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 33 || c > 126 || c == '[' || c == ']' || c == '\\') return false;
  }
  return true;
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

std::string Upper(std::string_view text) { return charset::UpperCp1251(Trim(text)); }

}  // namespace

bool IsComponentField(std::string_view name) {
  const std::string upper = Upper(name);
  if (upper.compare(0, 8, "CONTENT-") == 0) return true;
  static const char* const kOwn[] = {
      "FROM", "TO", "CC", "BCC", "REPLY-TO", "SUBJECT", "DATE", "MESSAGE-ID", "MIME-VERSION",
      "X-PRIORITY", "IMPORTANCE", "PRIORITY", "DISPOSITION-NOTIFICATION-TO", "IN-REPLY-TO",
      "REFERENCES", "X-MAILER"};
  for (const char* own : kOwn)
    if (upper == own) return true;
  return false;
}

bool IsAddableFieldName(std::string_view name) {
  if (name.empty() || name.size() > kMaxAddedFieldName) return false;
  for (unsigned char c : name)
    if (c < 33 || c > 126 || c == ':') return false;
  return !IsComponentField(name);
}

bool IsAddableFieldValue(std::string_view value) {
  return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

bool NormalizeMessageId(std::string_view text, std::string& id) {
  text = Trim(text);
  std::string_view inner = text;
  if (text.size() >= 2 && text.front() == '<' && text.back() == '>') {
    inner = text.substr(1, text.size() - 2);
  } else if (!text.empty() && (text.front() == '<' || text.back() == '>')) {
    return false;
  }
  const std::size_t at = inner.rfind('@');
  if (at == std::string_view::npos) return false;
  const std::string_view left = inner.substr(0, at);
  const std::string_view right = inner.substr(at + 1);
  if (!IsDotAtomText(left) || !(IsDotAtomText(right) || IsNoFoldLiteral(right))) return false;
  // A folded line holds it whole.
  if (inner.size() + 2 + sizeof("In-Reply-To: ") > kMaxWireLine) return false;
  id = "<" + std::string(inner) + ">";
  return true;
}

bool NormalizeContentId(std::string_view text, std::string& id) {
  text = Trim(text);
  if (text.size() >= 2 && text.front() == '<' && text.back() == '>')
    text = text.substr(1, text.size() - 2);
  if (text.empty() || text.size() > kMaxContentId) return false;
  const std::size_t at = text.find('@');
  if (at == std::string_view::npos) {
    if (!IsDotAtomText(text)) return false;
  } else if (!IsDotAtomText(text.substr(0, at)) || !IsDotAtomText(text.substr(at + 1))) {
    return false;
  }
  id.assign(text);
  return true;
}

int ReceivedPriority(std::string_view xPriority, std::string_view importance,
                     std::string_view priority) {
  const std::string_view x = Trim(xPriority);
  if (!x.empty()) {
    if (x[0] == '1' || x[0] == '2') return 1;
    if (x[0] == '4' || x[0] == '5') return 2;
    if (x[0] == '3') return 0;
  }
  const std::string i = Upper(importance);
  if (i == "HIGH") return 1;
  if (i == "LOW") return 2;
  if (i == "NORMAL") return 0;
  const std::string p = Upper(priority);
  if (p == "URGENT") return 1;
  if (p == "NON-URGENT") return 2;
  return 0;
}

}  // namespace tavrel::mime
