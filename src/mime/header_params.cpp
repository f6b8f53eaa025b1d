// Structured header values. The token ends at ";" or white space; white
// space before a further name=value also starts a parameter, as some
// mailers leave out the ";". Line ends and tabs count as white space, so a
// folded value reads as one.
#include "mime/header_params.h"

#include <cstddef>
#include <map>

#include "platform/codepage.h"
#include "charset/ascii.h"
#include "charset/charset.h"
#include "charset/codecs.h"
#include "charset/cp1251.h"
#include "charset/header_words.h"
#include "mime/parse_limits.h"

namespace tavrel::mime {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

using charset::AsciiLowered;

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Copies a "%" without two hex digits after it as it stands, so "%4" and "%zz" stay text, while
// "%D0" becomes the one byte 13 * 16 + 0 = 208.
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

// The Unicode codes go by way of UTF-16, where "_" replaces what windows-1251 lacks; every other
// code is converted byte-wise by CharsetConverter.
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
      // Big-endian pairs: 0x04 0x10 gives U+0410. An odd last byte is left out.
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

// The sections of key in RFC 2231 form: "key*" alone, or "key*0", "key*1*"
// ... counted from 0 without a gap. Empty when the key is not given so.
std::vector<const HeaderParam*> Sections(const HeaderValue& value, std::string_view key) {
  // Sorted by section number, so the sections may stand in the header in any order. The pointers
  // collected here point into value.params and hold only as long as value is unchanged.
  std::map<unsigned, const HeaderParam*> numbered;
  const HeaderParam* single = nullptr;
  const std::string prefix = std::string(key) + "*";
  for (const HeaderParam& p : value.params) {
    // Parameter names were lower-cased when parsed, so key must be lower-case too. The "*" in the
    // prefix keeps the plain "key" from matching.
    if (p.name.compare(0, prefix.size(), prefix) != 0) continue;
    if (p.name.size() == prefix.size()) {
      if (!single) single = &p;
      continue;
    }
    const std::string_view rest = std::string_view(p.name).substr(prefix.size());
    unsigned number = 0;
    std::size_t digits = 0;
    // Four digits at most keep number within 9999. A fifth digit is left in rest and fails the "*"
    // test below.
    while (digits < rest.size() && digits < 4 && rest[digits] >= '0' && rest[digits] <= '9') {
      number = number * 10 + static_cast<unsigned>(rest[digits] - '0');
      ++digits;
    }
    // Accepts "0" and "0*" after the prefix; "0x" or "x" is skipped.
    if (digits == 0 || (digits < rest.size() && rest.substr(digits) != "*")) continue;
    // Of two sections with the same number the first one counts.
    if (number < limits::kMaxNameSections && !numbered.count(number)) numbered[number] = &p;
  }
  std::vector<const HeaderParam*> parts;
  if (single) {
    parts.push_back(single);
  } else {
    // Stops at the first gap: sections 0, 1 and 3 give 0 and 1. Without a section 0 the result is
    // empty, and ParamBytes falls back to the plain parameter.
    for (unsigned n = 0; numbered.count(n); ++n) parts.push_back(numbered[n]);
  }
  return parts;
}

const HeaderParam* Plain(const HeaderValue& value, std::string_view key) {
  for (const HeaderParam& p : value.params) {
    if (p.name == key) return &p;
  }
  return nullptr;
}

}  // namespace

HeaderValue ParseHeaderValue(std::string_view value) {
  HeaderValue result;
  std::size_t i = 0;
  while (i < value.size() && IsBlank(value[i])) ++i;
  const std::size_t tokenStart = i;
  while (i < value.size() && value[i] != ';' && !IsBlank(value[i])) ++i;
  // A token running into "=" is a parameter of its own, not a type.
  if (value.substr(tokenStart, i - tokenStart).find('=') != std::string_view::npos) {
    // Go back to the start of the token, so that the loop below reads it as a parameter; the token
    // stays empty.
    i = tokenStart;
  } else {
    result.token = AsciiLowered(value.substr(tokenStart, i - tokenStart));
  }
  // Every round consumes at least one byte, so the loop ends with the value.
  while (i < value.size()) {
    if (value[i] == ';' || IsBlank(value[i])) {
      ++i;
      continue;
    }
    const std::size_t nameStart = i;
    while (i < value.size() && value[i] != '=' && value[i] != ';') ++i;
    HeaderParam param;
    param.name = AsciiLowered(Trim(value.substr(nameStart, i - nameStart)));
    if (i < value.size() && value[i] == '=') {
      ++i;
      while (i < value.size() && IsBlank(value[i])) ++i;
      // Inside quotes ";" and blanks belong to the value, and a backslash gives the next character
      // as it is. Without a closing quote the value runs to the end of the text.
      if (i < value.size() && value[i] == '"') {
        ++i;
        while (i < value.size() && value[i] != '"') {
          if (value[i] == '\\' && i + 1 < value.size()) ++i;
          param.value += value[i++];
        }
        if (i < value.size()) ++i;  // the closing quote
      } else {
        // Only ";" ends an unquoted value, so name=my file.txt keeps its inner space.
        const std::size_t start = i;
        while (i < value.size() && value[i] != ';') ++i;
        param.value = std::string(Trim(value.substr(start, i - start)));
      }
    } else {
      continue;  // a word without "=" is no parameter
    }
    if (!param.name.empty()) result.params.push_back(std::move(param));
  }
  return result;
}

// A sectioned form wins over a plain parameter of the same key. Both outputs are cleared first, so
// they are empty when the result is false.
bool ParamBytes(const HeaderValue& value, std::string_view key, std::string& bytes,
                std::string& charsetName) {
  bytes.clear();
  charsetName.clear();
  const std::vector<const HeaderParam*> parts = Sections(value, key);
  if (parts.empty()) {
    const HeaderParam* plain = Plain(value, key);
    if (!plain) return false;
    bytes = plain->value;
    return true;
  }
  for (std::size_t i = 0; i < parts.size(); ++i) {
    std::string_view text = parts[i]->value;
    const bool encoded = parts[i]->name.back() == '*';
    // Only the first section carries the charset'language' prefix: "utf-8'en'%41" gives the
    // charset "utf-8" and the byte "A", and the language is dropped. With fewer than two
    // apostrophes the whole text is data and charsetName stays empty.
    if (encoded && i == 0) {
      const std::size_t first = text.find('\'');
      const std::size_t second = first == std::string_view::npos ? first : text.find('\'', first + 1);
      if (second != std::string_view::npos) {
        charsetName = std::string(text.substr(0, first));
        text.remove_prefix(second + 1);
      }
    }
    // Sections are joined as bytes before any charset conversion, so a multi-byte character may be
    // split between two of them.
    bytes += encoded ? PercentDecode(text) : std::string(text);
  }
  return true;
}

// When the parameter is absent, text keeps what the caller had in it.
bool ParamText(const HeaderValue& value, std::string_view key, std::string& text) {
  std::string bytes;
  std::string charsetName;
  if (!ParamBytes(value, key, bytes, charsetName)) return false;
  // An empty charsetName does not tell the two forms apart, since sections may name no charset
  // either, so the sections are looked up again.
  if (!Sections(value, key).empty()) {
    // A charset beyond the eight, or a label that may hide UTF-8, is read as
    // an encoded word's text is.
    const charset::CharsetLabel label = charset::ReadCharsetLabel(charsetName);
    text = label.codePage == 0 && !label.mayBeUtf8
               ? ToWindows1251(charset::CharsetFromName(charsetName), bytes)
               : charset::DecodeCharsetText(bytes, charsetName, &platform::SystemCharsets());
    return true;
  }
  // The parser already took off the enclosing quotes; those left come from escapes or from inside
  // an unquoted value. They go before the encoded words are decoded, so this step does not touch
  // quotes that decoding brings out.
  std::erase(bytes, '"');
  text.clear();
  charset::DecodeHeaderWords(bytes, text, &platform::SystemCharsets());
  return true;
}

}  // namespace tavrel::mime
