// Display names of received address fields. One pass cuts the value into
// items at "," and ";" (and after a group's ":") outside quoted strings,
// comments and angle brackets; each item's name (the text before its "<")
// is decoded on its own. Does
// not rebuild the field from parsed addresses, so groups and odd forms keep
// their text.
#include "mime/received_address.h"

#include <cstddef>

#include "charset/header_words.h"

namespace tavrel::mime::detail {
namespace {

constexpr std::string_view kAddressFields[] = {
    "from",        "to",        "cc",        "bcc",        "reply-to",      "sender",
    "resent-from", "resent-to", "resent-cc", "resent-bcc", "resent-sender",
};

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

bool EqualsNoCase(std::string_view a, std::string_view lower) {
  if (a.size() != lower.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const char c = (a[i] >= 'A' && a[i] <= 'Z') ? static_cast<char>(a[i] - 'A' + 'a') : a[i];
    if (c != lower[i]) return false;
  }
  return true;
}

// RFC 5322 specials, the period among them, as the sending side counts them.
bool HasSpecials(std::string_view text) {
  return text.find_first_of("()<>[]:;@\\,.\"") != std::string_view::npos;
}

std::string Quoted(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  out += '"';
  return out;
}

std::string Unquoted(std::string_view quoted) {
  std::string out;
  for (std::size_t i = 1; i + 1 < quoted.size(); ++i) {
    if (quoted[i] == '\\' && i + 2 < quoted.size()) ++i;
    out += quoted[i];
  }
  return out;
}

std::string DecodeName(std::string_view name, const charset::ForeignCharsets* foreign) {
  std::size_t first = 0;
  while (first < name.size() && IsBlank(name[first])) ++first;
  std::size_t last = name.size();
  while (last > first && IsBlank(name[last - 1])) --last;
  const std::string_view core = name.substr(first, last - first);
  const bool quoted = core.size() >= 2 && core.front() == '"' && core.back() == '"';
  const std::string inner = quoted ? Unquoted(core) : std::string(core);
  std::string decoded;
  charset::DecodeHeaderWords(inner, decoded, foreign);
  std::string out(name.substr(0, first));
  if (decoded == inner) {
    out.append(core);
  } else if (quoted || HasSpecials(decoded)) {
    out.append(Quoted(decoded));
  } else {
    out.append(decoded);
  }
  out.append(name.substr(last));
  return out;
}

// One item ("Name <box>", a bare box, a group's part) with its separator.
std::string DecodeItem(std::string_view item, std::size_t angle, const charset::ForeignCharsets* foreign) {
  std::string out;
  if (angle == std::string_view::npos) {
    charset::DecodeHeaderWords(item, out, foreign);
    return out;
  }
  std::string rest;
  charset::DecodeHeaderWords(item.substr(angle), rest, foreign);
  return DecodeName(item.substr(0, angle), foreign) + rest;
}

// Just past the "?=" of the encoded word that starts at at; npos when there is none.
std::size_t EncodedWordEnd(std::string_view value, std::size_t at) {
  const std::size_t charsetEnd = value.find('?', at + 2);
  if (charsetEnd == std::string_view::npos || charsetEnd + 2 >= value.size() || value[charsetEnd + 2] != '?') {
    return std::string_view::npos;
  }
  const std::size_t end = value.find("?=", charsetEnd + 3);
  return end == std::string_view::npos ? end : end + 2;
}

}  // namespace

bool IsAddressField(std::string_view name) {
  while (!name.empty() && IsBlank(name.back())) name.remove_suffix(1);
  for (const std::string_view field : kAddressFields)
    if (EqualsNoCase(name, field)) return true;
  return false;
}

std::string DecodeAddressList(std::string_view value, const charset::ForeignCharsets* foreign) {
  std::string out;
  bool inQuote = false;
  bool inAngle = false;
  std::size_t comment = 0;  // depth of nested comments
  std::size_t start = 0;
  std::size_t angle = std::string_view::npos;  // the item's first "<" outside quotes and comments
  // Each round looks at one byte: the scan ends with the value.
  for (std::size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    if (inQuote) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        inQuote = false;
      }
      continue;
    }
    if (comment > 0) {
      if (c == '\\') {
        ++i;
      } else if (c == '(') {
        ++comment;
      } else if (c == ')') {
        --comment;
      }
      continue;
    }
    if (c == '=' && i + 1 < value.size() && value[i + 1] == '?') {
      // An encoded word is one token, whatever it holds (a Q word may hold ":" or ",").
      const std::size_t end = EncodedWordEnd(value, i);
      if (end != std::string_view::npos) {
        i = end - 1;
        continue;
      }
    }
    if (c == '"' && !inAngle) {
      inQuote = true;
    } else if (c == '(' && !inAngle) {
      comment = 1;
    } else if (c == '<') {
      if (angle == std::string_view::npos) angle = i - start;
      inAngle = true;
    } else if (c == '>') {
      inAngle = false;
    } else if (c == ':' && !inAngle && angle == std::string_view::npos) {
      // A group's name ("Team: a@b, c@d;") is no display name of an address.
      std::string group;
      charset::DecodeHeaderWords(value.substr(start, i + 1 - start), group, foreign);
      out += group;
      start = i + 1;
    } else if ((c == ',' || c == ';') && !inAngle) {
      out += DecodeItem(value.substr(start, i + 1 - start), angle, foreign);
      start = i + 1;
      angle = std::string_view::npos;
    }
  }
  if (start < value.size()) out += DecodeItem(value.substr(start), angle, foreign);
  return out;
}

}  // namespace tavrel::mime::detail
