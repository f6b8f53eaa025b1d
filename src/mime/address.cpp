// Address lists for headers and the envelope. The header form never fails
// (a malformed item is written as it stands, and Send refuses it after
// composing); the envelope form refuses the whole line for one bad item.
#include "mime/address.h"

#include <cstring>

#include "charset/cp1251.h"
#include "mime/idn.h"
#include "mime/limits.h"

namespace tavrel::mime {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// The display name without its quotes and quoting backslashes.
std::string Unquote(std::string_view text) {
  std::string out;
  bool quoted = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"') {
      quoted = !quoted;
    } else if (c == '\\' && quoted && i + 1 < text.size()) {
      out += text[++i];
    } else {
      out += c;
    }
  }
  return std::string(Trim(out));
}

MailAddress ParseItem(std::string_view item) {
  MailAddress address;
  bool quoted = false;
  for (std::size_t i = 0; i < item.size(); ++i) {
    const char c = item[i];
    if (c == '\\' && quoted) {
      ++i;
    } else if (c == '"') {
      quoted = !quoted;
    } else if (c == '<' && !quoted) {
      address.bracketed = true;
      address.name = Unquote(item.substr(0, i));
      const std::size_t close = item.find('>', i + 1);
      address.closed = close != std::string_view::npos;
      address.mailbox = item.substr(i + 1, (address.closed ? close : item.size()) - i - 1);
      return address;
    }
  }
  address.mailbox = item;
  return address;
}

bool IsAtext(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         (c != '\0' && std::strchr("!#$%&'*+-/=?^_`{|}~", c) != nullptr);
}

bool IsLetDig(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}


// A quoted local part, quotes included.
bool IsQuotedString(std::string_view s) {
  if (s.size() < 2 || s.front() != '"' || s.back() != '"') return false;
  for (std::size_t i = 1; i + 1 < s.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == '\\') {
      if (i + 2 >= s.size()) return false;  // the closing quote cannot be escaped
      const unsigned char next = static_cast<unsigned char>(s[++i]);
      if (next < 32 || next > 126) return false;
    } else if (c < 32 || c > 126 || c == '"') {
      return false;
    }
  }
  return true;
}

bool IsDomain(std::string_view s) {
  if (s.size() >= 2 && s.front() == '[' && s.back() == ']') {
    for (std::size_t i = 1; i + 1 < s.size(); ++i) {
      const unsigned char c = static_cast<unsigned char>(s[i]);
      if (c < 33 || c > 126 || c == '[' || c == '\\' || c == ']') return false;
    }
    return s.size() > 2;
  }
  std::size_t start = 0;
  // Each round checks one label.
  for (;;) {
    const std::size_t dot = s.find('.', start);
    const std::string_view label = s.substr(start, dot == std::string_view::npos ? s.npos : dot - start);
    if (label.empty() || !IsLetDig(label.front()) || !IsLetDig(label.back())) return false;
    for (char c : label)
      if (!IsLetDig(c) && c != '-') return false;
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

// A display name that is plain words of atext needs no quotes.
bool IsAtomPhrase(std::string_view name) {
  for (char c : name)
    if (!IsAtext(c) && c != ' ') return false;
  return true;
}

std::string QuotedString(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

}  // namespace

std::vector<MailAddress> ParseAddressList(std::string_view line) {
  std::vector<MailAddress> list;
  const auto take = [&](std::size_t from, std::size_t to) {
    const std::string_view item = Trim(line.substr(from, to - from));
    if (!item.empty()) list.push_back(ParseItem(item));
  };
  bool quoted = false;
  bool angle = false;
  std::size_t start = 0;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quoted) {
      if (c == '\\') ++i;
      else if (c == '"') quoted = false;
    } else if (c == '"') {
      quoted = true;
    } else if (c == '<') {
      angle = true;
    } else if (c == '>') {
      angle = false;
    } else if ((c == ',' || c == ';') && !angle) {
      take(start, i);
      start = i + 1;
    }
  }
  take(start, line.size());
  return list;
}

bool IsDotAtomText(std::string_view s) {
  if (s.empty() || s.front() == '.' || s.back() == '.') return false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '.') {
      if (s[i - 1] == '.') return false;
    } else if (!IsAtext(s[i])) {
      return false;
    }
  }
  return true;
}

bool IsValidMailbox(std::string_view mailbox) {
  if (mailbox.size() > kMaxMailboxBytes) return false;
  const std::size_t at = mailbox.rfind('@');
  if (at == std::string_view::npos) return false;
  const std::string_view local = mailbox.substr(0, at);
  const std::string_view domain = mailbox.substr(at + 1);
  if (local.size() > kMaxLocalPartBytes || domain.size() > kMaxDomainBytes) return false;
  return (IsDotAtomText(local) || IsQuotedString(local)) && IsDomain(domain);
}

std::string AddressField(std::string_view name, std::string_view line,
                         charset::CharsetCode charset) {
  charset::HeaderFolder folder(name);
  const std::vector<MailAddress> list = ParseAddressList(line);
  for (std::size_t i = 0; i < list.size(); ++i) {
    const MailAddress& a = list[i];
    const std::string comma = i + 1 < list.size() ? "," : "";
    if (!a.name.empty()) {
      if (!charset::IsPlainHeaderText(a.name)) {
        // Readers disagree on the blank between two encoded words of a
        // phrase (RFC 2047 drops it, some keep it): a name that fits one
        // word goes whole, on a line of its own when need be.
        const std::string whole = charset::EncodedWord(a.name, charset);
        if (whole.size() <= charset::kMaxEncodedWord && folder.Fits(whole.size())) {
          folder.Add(" ", whole);
        } else {
          folder.AddEncoded(a.name, charset, true);
        }
      } else if (IsAtomPhrase(a.name)) {
        folder.AddPlain(a.name);
      } else {
        // Folding at a blank inside the quotes is folding white space too.
        folder.AddPlain(QuotedString(a.name));
      }
    }
    // A control character in a mailbox could end the header line; such a
    // line never reaches the envelope, but its file must not hold one either.
    std::string mailbox = a.mailbox;
    bool utf8 = false;
    if (std::string wire; WireMailbox(mailbox, wire, utf8)) mailbox = std::move(wire);
    for (char& ch : mailbox)
      if (static_cast<unsigned char>(ch) < 0x20) ch = ' ';
    if (!a.bracketed) {
      folder.AddPlain(mailbox + comma);
    } else {
      folder.AddPlain("<" + mailbox + (a.closed ? ">" : "") + comma);
    }
  }
  return folder.Field();
}

bool WireMailbox(std::string_view mailbox, std::string& wire, bool& utf8) {
  const std::size_t at = mailbox.rfind('@');
  if (at == std::string_view::npos) return false;
  const std::string_view local = mailbox.substr(0, at);
  const std::string_view domain = mailbox.substr(at + 1);
  std::string asciiDomain(domain);
  if (HasNonAscii(domain) && !DomainToAscii(domain, asciiDomain)) return false;
  if (!HasNonAscii(local)) {
    std::string result = std::string(local) + "@" + asciiDomain;
    if (!IsValidMailbox(result)) return false;
    wire = std::move(result);
    return true;
  }
  // RFC 6531 3.3: UTF-8 letters count as atext. The code page's invisible
  // bytes (no-break space, soft hyphen, the undefined one) are no letters.
  std::string stand(local);
  for (char& c : stand) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u == 0x98 || u == 0xA0 || u == 0xAD) return false;
    if (u >= 0x80) c = 'a';
  }
  if (!IsDotAtomText(stand)) return false;
  const std::string utf8Local = charset::Cp1251ToUtf8(local);
  std::string result = utf8Local + "@" + asciiDomain;
  if (result.size() > kMaxMailboxBytes || utf8Local.size() > kMaxLocalPartBytes ||
      !IsValidMailbox(stand + "@" + asciiDomain))
    return false;
  wire = std::move(result);
  utf8 = true;
  return true;
}

bool EnvelopeMailboxes(std::string_view line, std::vector<std::string>& mailboxes, bool* utf8) {
  if (line.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos) return false;
  const std::vector<MailAddress> list = ParseAddressList(line);
  if (list.empty()) return false;
  std::vector<std::string> found;
  bool needsUtf8 = false;
  for (const MailAddress& a : list) {
    std::string wire;
    if (!a.closed || !WireMailbox(a.mailbox, wire, needsUtf8)) return false;
    if (needsUtf8 && utf8 == nullptr) return false;
    found.push_back("<" + wire + ">");
  }
  mailboxes = std::move(found);
  if (needsUtf8) *utf8 = true;
  return true;
}

bool EnvelopeMailbox(std::string_view line, std::string& mailbox, bool* utf8) {
  std::vector<std::string> list;
  if (!EnvelopeMailboxes(line, list, utf8) || list.size() != 1) return false;
  mailbox = list.front();
  return true;
}

}  // namespace tavrel::mime
