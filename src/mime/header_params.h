// The one reader of structured header values (Content-Type,
// Content-Disposition): the leading token and its name=value parameters,
// quoted or not, with RFC 2231 continuations and charsets. Lenient: a value
// that breaks the grammar gives whatever could be read; nothing fails.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tavrel::mime {

struct HeaderParam {
  std::string name;   // lower-cased, RFC 2231 "*" and section numbers kept
  std::string value;  // quotes and backslash escapes removed
};

struct HeaderValue {
  std::string token;  // lower-cased: "multipart/mixed", "attachment"; empty when none
  std::vector<HeaderParam> params;
};

HeaderValue ParseHeaderValue(std::string_view value);

// The raw bytes of parameter key (lower-case): RFC 2231 sections joined and
// percent-decoded, their charset name in charsetName (empty when plain).
// False when the value has no such parameter.
bool ParamBytes(const HeaderValue& value, std::string_view key, std::string& bytes,
                std::string& charsetName);

// The parameter as windows-1251 text: RFC 2231 forms through their charset
// ("_" for what windows-1251 lacks), plain ones with their encoded words
// decoded. False when absent.
bool ParamText(const HeaderValue& value, std::string_view key, std::string& text);

}  // namespace tavrel::mime
