// An iterative reader: a stack of open containers instead of recursion, one
// position that only moves forward, so both depth and work are bounded by
// the limits and the text's length.
#include "transport/json_reader.h"

#include <cstdint>

#include "transport/limits.h"
#include "transport/secrets.h"

namespace tavrel::transport {
namespace {

// Checks a JSON text in a single pass and collects the members of its outermost object. Document
// drives the pass: it reads a key, picks a method by the first character of the value, then
// consumes commas and closing brackets until the next value is due. The scanning methods share
// pos_, move it past what they accept and return false at the first mismatch. A failure is final,
// since pos_ is not put back, so a Reader serves one call of Document. ReadJsonObject wraps this
// and hands out no partial result.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  bool Document(std::vector<JsonMember>& members);

 private:
  bool AtEnd() const { return pos_ >= text_.size(); }
  // The '\0' at the end matches no token, so callers can test the next character without an end
  // check of their own.
  char Peek() const { return AtEnd() ? '\0' : text_[pos_]; }
  void SkipSpace() {
    while (!AtEnd() && (text_[pos_] == ' ' || text_[pos_] == '\t' || text_[pos_] == '\n' ||
                        text_[pos_] == '\r'))
      ++pos_;
  }
  bool Take(char c) {
    if (Peek() != c) return false;
    ++pos_;
    return true;
  }
  bool String(std::string& out);
  bool Utf8Sequence(std::string& out);
  bool Escape(std::string& out);
  bool Hex4(std::uint32_t& value);
  bool Number(std::string& out);
  bool Literal(std::string_view word);
  bool Key(std::string& key);

  std::string_view text_;
  std::size_t pos_ = 0;
};

// Escape passes no surrogate and nothing above 0x10FFFF. The lead byte takes the top bits and each
// following byte six more: 0x20AC becomes E2 82 AC.
void AppendUtf8(std::uint32_t cp, std::string& out) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

bool Reader::Hex4(std::uint32_t& value) {
  // pos_ never passes the end, so the subtraction cannot wrap.
  if (text_.size() - pos_ < 4) return false;
  value = 0;
  for (int i = 0; i < 4; ++i) {
    const char c = text_[pos_++];
    std::uint32_t digit = 0;
    if (c >= '0' && c <= '9') digit = static_cast<std::uint32_t>(c - '0');
    else if (c >= 'a' && c <= 'f') digit = static_cast<std::uint32_t>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F') digit = static_cast<std::uint32_t>(c - 'A' + 10);
    else return false;
    value = value * 16 + digit;
  }
  return true;
}

bool Reader::Escape(std::string& out) {
  if (AtEnd()) return false;
  const char c = text_[pos_++];
  switch (c) {
    case '"': out.push_back('"'); return true;
    case '\\': out.push_back('\\'); return true;
    case '/': out.push_back('/'); return true;
    case 'b': out.push_back('\b'); return true;
    case 'f': out.push_back('\f'); return true;
    case 'n': out.push_back('\n'); return true;
    case 'r': out.push_back('\r'); return true;
    case 't': out.push_back('\t'); return true;
    case 'u': break;
    default: return false;
  }
  std::uint32_t unit = 0;
  if (!Hex4(unit)) return false;
  if (unit >= 0xDC00 && unit <= 0xDFFF) return false;  // a low half alone
  if (unit >= 0xD800 && unit <= 0xDBFF) {
    std::uint32_t low = 0;
    if (!Take('\\') || !Take('u') || !Hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
    // Each half carries ten bits: D83D followed by DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
    // 0x1F600.
    unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
  }
  AppendUtf8(unit, out);
  return true;
}

// One well-formed UTF-8 letter of two to four bytes (RFC 3629), copied.
bool Reader::Utf8Sequence(std::string& out) {
  const auto at = [&](std::size_t k) { return static_cast<unsigned char>(text_[k]); };
  const unsigned char c = at(pos_);
  std::size_t n = 0;
  unsigned char low = 0x80, high = 0xBF;
  // C0 and C1 could only start overlong forms of ASCII, and F5 upwards would exceed 0x10FFFF, so
  // none of them is accepted as a lead byte.
  if (c >= 0xC2 && c <= 0xDF) n = 2;
  else if (c >= 0xE0 && c <= 0xEF) n = 3;
  else if (c >= 0xF0 && c <= 0xF4) n = 4;
  else return false;
  // Four lead bytes narrow the range of the second byte: E0 and F0 would otherwise admit overlong
  // forms, ED the surrogates, F4 values above 0x10FFFF. So ED A0 80 is refused.
  if (c == 0xE0) low = 0xA0;
  if (c == 0xED) high = 0x9F;
  if (c == 0xF0) low = 0x90;
  if (c == 0xF4) high = 0x8F;
  // Must come before the reads at pos_ + 1 and beyond, which have no bounds check.
  if (text_.size() - pos_ < n) return false;
  if (at(pos_ + 1) < low || at(pos_ + 1) > high) return false;
  for (std::size_t k = 2; k < n; ++k)
    if ((at(pos_ + k) & 0xC0) != 0x80) return false;
  out.append(text_.substr(pos_, n));
  pos_ += n;
  return true;
}

bool Reader::String(std::string& out) {
  out.clear();
  if (!Take('"')) return false;
  // Each turn consumes at least one byte.
  while (!AtEnd()) {
    const auto c = static_cast<unsigned char>(text_[pos_]);
    if (c == '"') {
      ++pos_;
      return true;
    }
    if (c == '\\') {
      ++pos_;
      if (!Escape(out)) return false;
    } else if (c < 0x20) {
      // A raw control character, such as a line feed, is only allowed as an escape.
      return false;
    } else if (c < 0x80) {
      out.push_back(static_cast<char>(c));
      ++pos_;
    } else if (!Utf8Sequence(out)) {
      return false;
    }
  }
  return false;
}

// The number is checked but not converted, so no precision is lost. For 01 it stops after the 0,
// and Document then refuses the 1, which is neither a comma nor a closing bracket.
bool Reader::Number(std::string& out) {
  const std::size_t start = pos_;
  const auto digits = [&] {
    const std::size_t from = pos_;
    while (!AtEnd() && text_[pos_] >= '0' && text_[pos_] <= '9') ++pos_;
    return pos_ > from;
  };
  Take('-');
  if (Take('0')) {
    // no leading zeros
  } else if (Peek() >= '1' && Peek() <= '9') {
    digits();
  } else {
    return false;
  }
  if (Take('.') && !digits()) return false;
  if (Peek() == 'e' || Peek() == 'E') {
    ++pos_;
    if (!Take('+')) Take('-');
    if (!digits()) return false;
  }
  out.assign(text_.substr(start, pos_ - start));
  return true;
}

// Compares only as many characters as word has; in truex the x is left for Document to refuse.
bool Reader::Literal(std::string_view word) {
  if (text_.substr(pos_, word.size()) != word) return false;
  pos_ += word.size();
  return true;
}

bool Reader::Key(std::string& key) {
  SkipSpace();
  if (!String(key)) return false;
  SkipSpace();
  return Take(':');
}

bool Reader::Document(std::vector<JsonMember>& members) {
  if (text_.size() > detail::kMaxHttpBodyBytes) return false;
  if (text_.substr(0, 3) == "\xEF\xBB\xBF") pos_ = 3;
  SkipSpace();
  if (!Take('{')) return false;
  std::string stack = "{";  // open containers, at most kMaxJsonDepth
  std::string key;
  std::string scalar;
  SkipSpace();
  if (Take('}')) {
    SkipSpace();
    return AtEnd();
  }
  if (!Key(key)) return false;
  // Each turn reads one value and what follows it up to the next value, so
  // every turn moves the position on.
  for (;;) {
    SkipSpace();
    // Taken before any push, so it tells whether this value sits directly in the outermost object;
    // deeper values are checked but not recorded.
    const bool top = stack.size() == 1;
    const auto record = [&](JsonType type, std::string value) {
      if (!top) return true;
      // Names are compared after decoding, so a member spelled with an escape still collides with
      // its plain spelling.
      if (FindJsonMember(members, key) != nullptr) return false;
      members.push_back(JsonMember{key, type, std::move(value)});
      return true;
    };
    const char c = Peek();
    if (c == '{' || c == '[') {
      if (stack.size() >= detail::kMaxJsonDepth) return false;
      // Recorded before the container is entered, because keys inside it overwrite key.
      if (!record(c == '{' ? JsonType::Object : JsonType::Array, {})) return false;
      ++pos_;
      stack.push_back(c);
      SkipSpace();
      if (c == '{' && !Take('}')) {
        if (!Key(key)) return false;
        continue;
      }
      if (c == '[' && !Take(']')) continue;
      stack.pop_back();  // empty: closed at once
    } else if (c == '"') {
      if (!String(scalar) || !record(JsonType::String, scalar)) return false;
    } else if (c == 't') {
      if (!Literal("true") || !record(JsonType::True, {})) return false;
    } else if (c == 'f') {
      if (!Literal("false") || !record(JsonType::False, {})) return false;
    } else if (c == 'n') {
      if (!Literal("null") || !record(JsonType::Null, {})) return false;
    } else {
      // Whatever is left lands here, the end of the text and stray brackets included, and Number
      // refuses it. That is also how the trailing comma in [1,] fails.
      if (!Number(scalar) || !record(JsonType::Number, scalar)) return false;
    }
    // After a value: a comma and the next, or the ends of containers.
    for (;;) {
      SkipSpace();
      // The outermost object has closed, so only white space may remain. In {"a":[1]} the 1 is
      // followed by two pops, for ] and then }, before this is reached.
      if (stack.empty()) {
        detail::Wipe(scalar);
        return AtEnd();
      }
      const char open = stack.back();
      if (Take(',')) {
        if (open == '{' && !Key(key)) return false;
        break;
      }
      // The closing bracket must match the innermost open container, so [1} fails here.
      if (!Take(open == '{' ? '}' : ']')) return false;
      stack.pop_back();
    }
  }
}

}  // namespace

bool ReadJsonObject(std::string_view text, std::vector<JsonMember>& members) {
  // Old entries would otherwise count as duplicates in Document.
  members.clear();
  Reader reader(text);
  if (reader.Document(members)) return true;
  // Document may have recorded members before it failed; their values are wiped first because
  // clear alone does not overwrite them.
  for (JsonMember& m : members) detail::Wipe(m.value);
  members.clear();
  return false;
}

// The pointer refers into members and holds only until the vector is changed.
const JsonMember* FindJsonMember(const std::vector<JsonMember>& members, std::string_view name) {
  for (const JsonMember& m : members)
    if (m.name == name) return &m;
  return nullptr;
}

}  // namespace tavrel::transport
