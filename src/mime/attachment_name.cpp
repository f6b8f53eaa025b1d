// The file name of an attachment, from Content-Disposition (filename) or
// else Content-Type (name), in RFC 2231, RFC 2047 or plain form, decoded
// into windows-1251, reduced to its last path component and made safe.
// Returns an empty name when the part names none or nothing usable is left.
#include <cstddef>
#include <map>
#include <string>
#include <string_view>

#include "platform/codepage.h"
#include "charset/charset.h"
#include "charset/codecs.h"
#include "charset/cp1251.h"
#include "charset/header_words.h"
#include "mime/attachment_name_safe.h"
#include "mime/mime_engine.h"
#include "mime/parse_limits.h"

namespace tavrel::mime {
namespace {

struct Param {
  std::string name;   // lower-cased, "*" and section number kept
  std::string value;  // unquoted
};

std::string AsciiLower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// The parameters after the first ";" of a header value. Quoted strings may
// hold ";"; an unclosed quote runs to the end.
std::vector<Param> ParseParams(std::string_view value) {
  std::vector<Param> params;
  std::size_t i = 0;
  bool quoted = false;
  for (; i < value.size(); ++i) {
    if (value[i] == '"') quoted = !quoted;
    if (value[i] == ';' && !quoted) break;
  }
  while (i < value.size()) {
    ++i;  // past ";"
    const std::size_t nameStart = i;
    while (i < value.size() && value[i] != '=' && value[i] != ';') ++i;
    Param param;
    param.name = AsciiLower(Trim(value.substr(nameStart, i - nameStart)));
    if (i < value.size() && value[i] == '=') {
      ++i;
      while (i < value.size() && (value[i] == ' ' || value[i] == '\t')) ++i;
      if (i < value.size() && value[i] == '"') {
        ++i;
        while (i < value.size() && value[i] != '"') {
          if (value[i] == '\\' && i + 1 < value.size()) ++i;
          param.value += value[i++];
        }
        while (i < value.size() && value[i] != ';') ++i;
      } else {
        const std::size_t start = i;
        while (i < value.size() && value[i] != ';') ++i;
        param.value = std::string(Trim(value.substr(start, i - start)));
      }
    }
    if (!param.name.empty()) params.push_back(std::move(param));
  }
  return params;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string PercentDecode(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 &&
        HexValue(text[i + 2]) >= 0) {
      out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string ToWindows1251(charset::CharsetCode code, std::string_view bytes) {
  std::u16string units;
  switch (code) {
    case charset::kUtf8:
      units = charset::DecodeUtf8(bytes);
      return charset::Utf16ToCp1251(units, '_');
    case charset::kUtf7:
      charset::DecodeUtf7(bytes, units);
      return charset::Utf16ToCp1251(units, '_');
    case charset::kUcs2:
      for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        units += static_cast<char16_t>((static_cast<unsigned char>(bytes[i]) << 8) |
                                       static_cast<unsigned char>(bytes[i + 1]));
      }
      return charset::Utf16ToCp1251(units, '_');
    default: {
      std::string out;
      charset::CharsetConverter::ConvertBytes(code, bytes, charset::kWindows1251, out);
      return out;
    }
  }
}

// RFC 2231: "key*" alone, or sections "key*0", "key*1*" ... in order, the
// starred ones percent-encoded after "charset'language'" in the first.
bool ExtendedValue(const std::vector<Param>& params, const std::string& key, std::string& result) {
  std::map<unsigned, const Param*> sections;
  const Param* single = nullptr;
  for (const Param& p : params) {
    if (p.name == key + "*") single = &p;
    if (p.name.size() <= key.size() + 1 || p.name.compare(0, key.size() + 1, key + "*") != 0) continue;
    std::string_view rest = std::string_view(p.name).substr(key.size() + 1);
    unsigned number = 0;
    std::size_t digits = 0;
    while (digits < rest.size() && digits < 4 && rest[digits] >= '0' && rest[digits] <= '9') {
      number = number * 10 + static_cast<unsigned>(rest[digits] - '0');
      ++digits;
    }
    if (digits == 0 || (digits < rest.size() && rest.substr(digits) != "*")) continue;
    if (number < limits::kMaxNameSections && !sections.count(number)) sections[number] = &p;
  }
  std::vector<const Param*> parts;
  if (single) {
    parts.push_back(single);
  } else {
    for (unsigned n = 0; sections.count(n); ++n) parts.push_back(sections[n]);
  }
  if (parts.empty()) return false;
  charset::CharsetCode code = charset::kWindows1251;
  std::string_view charsetName;
  std::string bytes;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    std::string_view value = parts[i]->value;
    const bool encoded = parts[i]->name.back() == '*';
    if (encoded && i == 0) {
      const std::size_t first = value.find('\'');
      const std::size_t second = first == std::string_view::npos ? first : value.find('\'', first + 1);
      if (second != std::string_view::npos) {
        charsetName = value.substr(0, first);
        code = charset::CharsetFromName(charsetName);
        value.remove_prefix(second + 1);
      }
    }
    bytes += encoded ? PercentDecode(value) : std::string(value);
  }
  // A charset beyond the eight, or a label that may hide UTF-8, is read as
  // an encoded word's text is.
  const charset::CharsetLabel label = charset::ReadCharsetLabel(charsetName);
  result = label.codePage == 0 && !label.mayBeUtf8
               ? ToWindows1251(code, bytes)
               : charset::DecodeCharsetText(bytes, charsetName, &platform::SystemCharsets());
  return true;
}

bool PlainValue(const std::vector<Param>& params, const std::string& key, std::string& result) {
  for (const Param& p : params) {
    if (p.name == key) {
      std::string value = p.value;
      std::erase(value, '"');
      charset::DecodeHeaderWords(value, result, &platform::SystemCharsets());
      return true;
    }
  }
  return false;
}

bool NameFrom(std::string_view headerValue, const char* first, const char* second, std::string& name) {
  const std::vector<Param> params = ParseParams(headerValue);
  return ExtendedValue(params, first, name) || PlainValue(params, first, name) ||
         ExtendedValue(params, second, name) || PlainValue(params, second, name);
}

}  // namespace

std::string MimeEngine::AttachmentName(const HeaderMap& part) const {
  std::string name;
  const auto disposition = part.find("CONTENT-DISPOSITION");
  const auto type = part.find("CONTENT-TYPE");
  const bool found =
      (disposition != part.end() && NameFrom(disposition->second, "filename", "name", name)) ||
      (type != part.end() && NameFrom(type->second, "name", "filename", name));
  if (!found) return std::string();
  const std::size_t cut = name.find_last_of("\\/:");
  if (cut != std::string::npos) name.erase(0, cut + 1);
  return SafeFileName(name, limits::kMaxAttachmentName);
}

}  // namespace tavrel::mime
