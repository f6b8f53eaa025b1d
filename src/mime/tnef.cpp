// TNEF reading: the signature and key, then attributes of a level byte, a
// 32-bit id (type in the high word), a 32-bit length, the data and a 16-bit
// sum of the data bytes. An attachment starts at its rendering attribute;
// its bytes are in the data attribute, its names in the title attribute
// and in the MAPI properties of the attachment attribute. Everything is read
// in one pass; names are kept up to a cap, file bytes only counted.
#include "mime/tnef.h"

#include <algorithm>
#include <memory>
#include <string_view>
#include <utility>

#include "charset/charset.h"
#include "charset/codecs.h"
#include "charset/cp1251.h"
#include "mime/parse_limits.h"

namespace tavrel::mime::tnef {
namespace {

constexpr unsigned char kSignature[4] = {0x78, 0x9F, 0x3E, 0x22};

constexpr unsigned kLevelMessage = 1;
constexpr unsigned kLevelAttachment = 2;

// Attribute ids, the low word of the 32-bit id.
constexpr unsigned kAttAttachData = 0x800F;
constexpr unsigned kAttAttachTitle = 0x8010;
constexpr unsigned kAttAttachRenddata = 0x9002;
constexpr unsigned kAttAttachment = 0x9005;
constexpr unsigned kAttOemCodepage = 0x9007;

// MAPI property ids and types of the attachment attribute.
constexpr unsigned kPropAttachDataBin = 0x3701;
constexpr unsigned kPropAttachFilename = 0x3704;
constexpr unsigned kPropAttachLongFilename = 0x3707;
constexpr unsigned kTypeString8 = 0x001E;
constexpr unsigned kTypeUnicode = 0x001F;
constexpr unsigned kTypeBinary = 0x0102;
constexpr unsigned kTypeObject = 0x000D;
constexpr unsigned kTypeServerId = 0x00FB;
constexpr unsigned kTypeMultiple = 0x1000;

// Fixed-size value types as TNEF stores them, padded to four bytes; 0 for
// types of variable size or unknown ones.
std::uint32_t FixedSize(unsigned type) {
  switch (type) {
    case 0x0001: case 0x0002: case 0x0003: case 0x0004: case 0x000A: case 0x000B:
      return 4;
    case 0x0005: case 0x0006: case 0x0007: case 0x0014: case 0x0040:
      return 8;
    case 0x0048:
      return 16;
    default:
      return 0;
  }
}

bool VariableSize(unsigned type) {
  return type == kTypeString8 || type == kTypeUnicode || type == kTypeBinary || type == kTypeObject ||
         type == kTypeServerId;
}

std::uint32_t Padding(std::uint32_t size) { return (4 - size % 4) % 4; }

// The stream, read in blocks; Get delivers exactly the bytes asked for.
class Stream {
 public:
  explicit Stream(ByteSource& source) : source_(source), buffer_(new char[limits::kReadBlock]) {}

  // False at the end or on an error; got tells how many bytes came.
  bool Get(char* out, std::size_t size, std::size_t& got) {
    got = 0;
    while (got < size) {
      if (at_ == have_ && !Fill()) return false;
      const std::size_t n = std::min(size - got, have_ - at_);
      if (out) std::copy(buffer_.get() + at_, buffer_.get() + at_ + n, out + got);
      at_ += n;
      got += n;
      position_ += n;
    }
    return true;
  }
  bool Get(char* out, std::size_t size) {
    std::size_t got = 0;
    return Get(out, size, got);
  }
  // The next bytes without taking them, for the checksum of skipped data.
  template <typename Visit>
  bool Take(std::uint64_t size, Visit visit) {
    while (size > 0) {
      if (at_ == have_ && !Fill()) return false;
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(size, have_ - at_));
      visit(std::string_view(buffer_.get() + at_, n));
      at_ += n;
      size -= n;
      position_ += n;
    }
    return true;
  }
  std::uint64_t Position() const { return position_; }

 private:
  bool Fill() {
    const long long got = source_.Read(buffer_.get(), limits::kReadBlock);
    if (got <= 0) return false;
    have_ = static_cast<std::size_t>(got);
    at_ = 0;
    return true;
  }

  ByteSource& source_;
  std::unique_ptr<char[]> buffer_;
  std::size_t have_ = 0;
  std::size_t at_ = 0;
  std::uint64_t position_ = 0;
};

std::uint32_t Little(const unsigned char* p, int bytes) {
  std::uint32_t value = 0;
  for (int i = bytes - 1; i >= 0; --i) value = (value << 8) | p[i];
  return value;
}

// The data of one attribute: reads never run past its length, and every
// byte taken counts towards its checksum.
class Attribute {
 public:
  Attribute(Stream& stream, std::uint32_t length) : stream_(stream), remaining_(length) {}

  bool Bytes(std::string& out, std::uint32_t size, std::size_t keep) {
    if (size > remaining_) return false;
    return Take(size, [&](std::string_view piece) {
      if (out.size() < keep) out.append(piece.substr(0, keep - out.size()));
    });
  }
  bool Skip(std::uint32_t size) {
    return size <= remaining_ && Take(size, [](std::string_view) {});
  }
  bool Number(std::uint32_t& value, int bytes = 4) {
    std::string raw;
    if (!Bytes(raw, static_cast<std::uint32_t>(bytes), 4)) return false;
    value = Little(reinterpret_cast<const unsigned char*>(raw.data()), bytes);
    return true;
  }
  std::uint32_t Remaining() const { return remaining_; }
  std::uint64_t Position() const { return stream_.Position(); }

  // Takes what is left and the checksum; true when the sum matches.
  bool Finish() {
    if (!Skip(remaining_)) return false;
    char raw[2];
    if (!stream_.Get(raw, 2)) return false;
    return Little(reinterpret_cast<const unsigned char*>(raw), 2) == sum_;
  }

 private:
  template <typename Visit>
  bool Take(std::uint32_t size, Visit visit) {
    remaining_ -= size;
    return stream_.Take(size, [&](std::string_view piece) {
      for (unsigned char c : piece) sum_ = static_cast<std::uint16_t>(sum_ + c);
      visit(piece);
    });
  }

  Stream& stream_;
  std::uint32_t remaining_;
  std::uint16_t sum_ = 0;
};

// A name as read: 8-bit in the stream's code page, or UTF-16LE.
struct RawName {
  std::string bytes;
  bool unicode = false;
  bool found = false;  // given by the attribute just read, if only empty
};

std::string CutAtNul(std::string text, bool unicode) {
  const std::size_t step = unicode ? 2 : 1;
  for (std::size_t i = 0; i + step <= text.size(); i += step) {
    if (text[i] == '\0' && (!unicode || text[i + 1] == '\0')) {
      text.resize(i);
      break;
    }
  }
  return text;
}

// Windows code pages of the component's own charsets; others are read as
// ASCII, their other bytes lost to "_".
std::string ToWindows1251(const RawName& name, std::uint32_t codePage) {
  const std::string bytes = CutAtNul(name.bytes, name.unicode);
  if (name.unicode) {
    std::u16string units;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
      units += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                     (static_cast<unsigned char>(bytes[i + 1]) << 8));
    }
    return charset::Utf16ToCp1251(units, '_');
  }
  charset::CharsetCode code = -1;
  switch (codePage) {
    case 1251: return bytes;
    case 20866: case 21866: code = charset::kKoi8R; break;
    case 28595: code = charset::kIso88595; break;
    case 866: code = charset::kCp866; break;
    case 10007: code = charset::kMacCyrillic; break;
    case 65001: return charset::Utf16ToCp1251(charset::DecodeUtf8(bytes), '_');
    default: break;
  }
  std::string out;
  if (code >= 0) {
    charset::CharsetConverter::ConvertBytes(code, bytes, charset::kWindows1251, out);
    return out;
  }
  for (char c : bytes) out += static_cast<unsigned char>(c) < 0x80 ? c : '_';
  return out;
}

// One attachment while its attributes arrive. Values of an attribute count
// only once its checksum has passed, so they are gathered aside first.
struct Pending {
  RawName longName;
  RawName shortName;  // the MAPI short file name
  RawName title;
  bool hasData = false;
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
};

// The MAPI properties of an attachment attribute. False when their layout
// makes no sense; what was read until then stays in found.
bool ReadProperties(Attribute& a, Pending& found) {
  std::uint32_t count = 0;
  if (!a.Number(count)) return false;
  // Every property takes at least four bytes, so count cannot outrun the data.
  for (std::uint32_t i = 0; i < count; ++i) {
    std::uint32_t tag = 0;
    if (!a.Number(tag)) return false;
    const unsigned type = tag & 0xFFFF;
    const unsigned id = tag >> 16;
    if (id >= 0x8000) {  // a named property: its GUID and name or number
      std::uint32_t kind = 0;
      std::uint32_t length = 0;
      if (!a.Skip(16) || !a.Number(kind)) return false;
      if (kind == 0) {
        if (!a.Skip(4)) return false;
      } else if (kind != 1 || !a.Number(length) || !a.Skip(length) ||
                 !a.Skip(std::min(Padding(length), a.Remaining()))) {
        return false;
      }
    }
    const unsigned base = type & ~kTypeMultiple;
    std::uint32_t values = 1;
    if (((type & kTypeMultiple) || VariableSize(base)) && !a.Number(values)) return false;
    for (std::uint32_t v = 0; v < values; ++v) {
      if (!VariableSize(base)) {
        const std::uint32_t size = FixedSize(base);
        if (size == 0 || !a.Skip(size)) return false;
        continue;
      }
      std::uint32_t size = 0;
      if (!a.Number(size) || size > a.Remaining()) return false;
      RawName* name = nullptr;
      if (v == 0 && (base == kTypeString8 || base == kTypeUnicode)) {
        if (id == kPropAttachLongFilename) name = &found.longName;
        if (id == kPropAttachFilename) name = &found.shortName;
      }
      if (name) {
        name->unicode = base == kTypeUnicode;
        name->found = true;
        name->bytes.clear();
        if (!a.Bytes(name->bytes, size, limits::kMaxTnefName)) return false;
      } else {
        if (v == 0 && id == kPropAttachDataBin && base == kTypeBinary && !found.hasData) {
          found.hasData = true;
          found.offset = a.Position();
          found.size = size;
        }
        if (!a.Skip(size)) return false;
      }
      if (!a.Skip(std::min(Padding(size), a.Remaining()))) return false;
    }
  }
  return true;
}

class Reader {
 public:
  Reader(ByteSource& source, Contents& contents) : stream_(source), contents_(contents) {}

  bool Run() {
    char head[6];
    if (!stream_.Get(head, sizeof head) ||
        std::string_view(head, 4) != std::string_view(reinterpret_cast<const char*>(kSignature), 4)) {
      return false;
    }
    // Each attribute takes at least eleven bytes, so the loop ends with the stream.
    while (contents_.files.size() < limits::kMaxTnefFiles) {
      unsigned char top[9];
      std::size_t got = 0;
      if (!stream_.Get(reinterpret_cast<char*>(top), sizeof top, got)) {
        contents_.damaged = got != 0;  // a clean end falls between attributes
        break;
      }
      if (!OneAttribute(top[0], Little(top + 1, 4) & 0xFFFF, Little(top + 5, 4))) {
        contents_.damaged = true;
        break;
      }
    }
    Close();
    return true;
  }

 private:
  bool OneAttribute(unsigned level, unsigned id, std::uint32_t length) {
    if (level != kLevelMessage && level != kLevelAttachment) return false;
    Attribute a(stream_, length);
    if (level == kLevelMessage) {
      std::uint32_t codePage = 0;
      if (id == kAttOemCodepage && length >= 4 && !a.Number(codePage)) return false;
      if (!a.Finish()) return false;
      if (codePage != 0) codePage_ = codePage;
      return true;
    }
    if (id == kAttAttachRenddata) {
      Close();
      open_ = true;
      return a.Finish();
    }
    open_ = true;  // attachment attributes without a rendering attribute first
    // What an attribute gives is read aside and taken only once its checksum
    // has passed; the names already gathered are never copied for it.
    if (id == kAttAttachData) {
      const std::uint64_t offset = a.Position();
      if (!a.Finish()) return false;
      if (!current_.hasData) {  // the first copy of the data counts
        current_.hasData = true;
        current_.offset = offset;
        current_.size = length;
      }
      return true;
    }
    if (id == kAttAttachTitle) {
      RawName title;
      if (!a.Bytes(title.bytes, length, limits::kMaxTnefName) || !a.Finish()) return false;
      current_.title = std::move(title);
      return true;
    }
    if (id == kAttAttachment) {
      // A property layout that makes no sense loses only the properties; a
      // file already found by its data attribute keeps its place.
      Pending props;
      const bool laidOut = ReadProperties(a, props);
      if (!a.Finish()) return false;
      if (laidOut) Take(props);
      return true;
    }
    return a.Finish();
  }

  // The properties of one attribute over what came before: the names they
  // give replace, data found before wins over a copy in the properties.
  void Take(Pending& props) {
    if (props.longName.found) current_.longName = std::move(props.longName);
    if (props.shortName.found) current_.shortName = std::move(props.shortName);
    if (props.hasData && !current_.hasData) {
      current_.hasData = true;
      current_.offset = props.offset;
      current_.size = props.size;
    }
  }

  void Close() {
    if (open_ && current_.hasData) {
      FileEntry entry;
      entry.longName = ToWindows1251(current_.longName, codePage_);
      entry.title = ToWindows1251(current_.title, codePage_);
      if (entry.title.empty()) entry.title = ToWindows1251(current_.shortName, codePage_);
      entry.offset = current_.offset;
      entry.size = current_.size;
      contents_.files.push_back(std::move(entry));
    }
    current_ = Pending();
    open_ = false;
  }

  Stream stream_;
  Contents& contents_;
  Pending current_;
  bool open_ = false;
  // The code page of 8-bit names; without one, the component's own.
  std::uint32_t codePage_ = 1251;
};

}  // namespace

bool ReadContents(ByteSource& source, Contents& contents) {
  contents = Contents();
  Reader reader(source, contents);
  return reader.Run();
}

}  // namespace tavrel::mime::tnef
