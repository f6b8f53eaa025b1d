// A small writer of TNEF streams for the tests: the attributes Outlook
// writes for a message with attached files, with ways to damage them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tavrel::mime::test {

inline std::string Le(std::uint32_t value, int bytes) {
  std::string out;
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
  return out;
}

inline std::string Padded(std::string bytes) {
  while (bytes.size() % 4) bytes += '\0';
  return bytes;
}

// MAPI properties as the attachment attribute holds them.
class TnefProps {
 public:
  TnefProps& Long(std::uint32_t tag, std::uint32_t value) {
    body_ += Le(tag, 4) + Le(value, 4);
    ++count_;
    return *this;
  }
  // PT_STRING8, PT_UNICODE or PT_BINARY: a count of one, the size, the bytes.
  TnefProps& Variable(std::uint32_t tag, const std::string& bytes) {
    body_ += Le(tag, 4) + Le(1, 4) + Le(static_cast<std::uint32_t>(bytes.size()), 4) + Padded(bytes);
    ++count_;
    return *this;
  }
  // A named property (by number) holding two strings.
  TnefProps& NamedMultiString(const std::string& a, const std::string& b) {
    body_ += Le(0x8005101E, 4) + std::string(16, '\x11') + Le(0, 4) + Le(0x8520, 4) + Le(2, 4);
    for (const std::string* s : {&a, &b}) body_ += Le(static_cast<std::uint32_t>(s->size()), 4) + Padded(*s);
    ++count_;
    return *this;
  }
  std::string Bytes() const { return Le(count_, 4) + body_; }

 private:
  std::string body_;
  std::uint32_t count_ = 0;
};

// UTF-16LE of a UTF-8 text, with the terminating zero unit.
inline std::string Utf16Le(const std::string& utf8) {
  std::string out;
  for (std::size_t i = 0; i < utf8.size();) {
    const unsigned char c = static_cast<unsigned char>(utf8[i]);
    std::uint32_t cp = c;
    int more = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    if (more) cp = c & (0x3F >> more);
    for (int k = 1; k <= more && i + k < utf8.size(); ++k) cp = (cp << 6) | (utf8[i + k] & 0x3F);
    i += 1 + more;
    out += Le(cp, 2);
  }
  return out + Le(0, 2);
}

class TnefWriter {
 public:
  static constexpr std::uint32_t kVersion = 0x00089006;
  static constexpr std::uint32_t kOemCodepage = 0x00069007;
  static constexpr std::uint32_t kMessageClass = 0x00078008;
  static constexpr std::uint32_t kRenddata = 0x00069002;
  static constexpr std::uint32_t kData = 0x0006800F;
  static constexpr std::uint32_t kTitle = 0x00018010;
  static constexpr std::uint32_t kAttachment = 0x00069005;
  static constexpr std::uint32_t kLongFilename8 = 0x3707001E;
  static constexpr std::uint32_t kLongFilenameW = 0x3707001F;
  static constexpr std::uint32_t kDataBin = 0x37010102;
  static constexpr std::uint32_t kMethod = 0x37050003;

  explicit TnefWriter(std::uint32_t codePage = 1251) {
    bytes_ = Le(0x223E9F78, 4) + Le(0x4E2B, 2);
    Attribute(1, kVersion, Le(0x00010000, 4));
    if (codePage) Attribute(1, kOemCodepage, Le(codePage, 4) + Le(0, 4));
    Attribute(1, kMessageClass, std::string("IPM.Microsoft Mail.Note") + '\0');
  }

  // One attribute; a checksum off by one when bad.
  TnefWriter& Attribute(int level, std::uint32_t id, const std::string& data, bool bad = false) {
    std::uint32_t sum = 0;
    for (unsigned char c : data) sum += c;
    bytes_ += static_cast<char>(level) + Le(id, 4) + Le(static_cast<std::uint32_t>(data.size()), 4) + data +
              Le((sum + (bad ? 1 : 0)) & 0xFFFF, 2);
    return *this;
  }

  // A file in Outlook's order: rendering, data, title, then the properties
  // (empty props: none written).
  TnefWriter& File(const std::string& title, const std::string& data, const std::string& props = std::string()) {
    Attribute(2, kRenddata, Le(1, 2) + Le(0xFFFFFFFF, 4) + Le(0, 2) + Le(0, 2) + Le(0, 4));
    Attribute(2, kData, data);
    if (!title.empty()) Attribute(2, kTitle, title + '\0');
    if (!props.empty()) Attribute(2, kAttachment, props);
    return *this;
  }

  TnefWriter& Raw(const std::string& bytes) {
    bytes_ += bytes;
    return *this;
  }
  const std::string& Bytes() const { return bytes_; }

 private:
  std::string bytes_;
};

inline std::string LongNameProps(const std::string& utf8Name) {
  return TnefProps().Long(TnefWriter::kMethod, 1).Variable(TnefWriter::kLongFilenameW, Utf16Le(utf8Name)).Bytes();
}

}  // namespace tavrel::mime::test
