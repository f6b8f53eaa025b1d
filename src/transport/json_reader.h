// A JSON reader for small answers (RFC 8259): the whole text is checked
// against the grammar, and the members of its top-level object are handed
// out, strings decoded to UTF-8 (every escape, surrogate pairs included),
// numbers as written, nested objects and arrays by their kind only. It
// refuses, rather than guesses: a text longer than kMaxHttpBodyBytes,
// nesting deeper than kMaxJsonDepth, bytes that are not UTF-8, an unpaired
// surrogate escape, a top level that is not an object, and a member name
// the top level repeats (which one would win is not defined). It does not
// convert numbers, keep nested members, or allocate beyond the result.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tavrel::transport {

enum class JsonType { String, Number, True, False, Null, Object, Array };

struct JsonMember {
  std::string name;   // decoded
  JsonType type = JsonType::Null;
  std::string value;  // String: decoded; Number: as written; else empty
};

// False, with members emptied, for anything RFC 8259 does not allow or the
// limits above refuse. A leading byte-order mark is skipped.
bool ReadJsonObject(std::string_view text, std::vector<JsonMember>& members);

// The member of that name, or null.
const JsonMember* FindJsonMember(const std::vector<JsonMember>& members, std::string_view name);

}  // namespace tavrel::transport
