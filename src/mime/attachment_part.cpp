// Attachment part writer. The file is read and encoded a block of whole
// 57-byte pieces at a time, so memory stays constant whatever its size.
// False for empty arguments, a path without a folder or with wildcards, and
// any open, read or write failure.
#include "mime/attachment_part.h"

#include <cstring>
#include <vector>

#include "charset/codecs.h"
#include "charset/header_encode.h"
#include "charset/outgoing.h"
#include "mime/compose_output.h"
#include "mime/limits.h"
#include "platform/files.h"

namespace tavrel::mime {
namespace {

bool IsSeparator(char c) {
  // Windows takes "/" as well as "\" between folders.
  return c == platform::kPathSeparator || (platform::kPathSeparator == '\\' && c == '/');
}

// Fills buffer completely unless the file ends first; -1 on a read error.
long long ReadFull(platform::File& file, char* buffer, std::size_t size) {
  std::size_t got = 0;
  // Every round reads at least one byte or stops.
  while (got < size) {
    const long long n = file.Read(buffer + got, size - got);
    if (n < 0) return -1;
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return static_cast<long long>(got);
}

// A name that may stand in quotes as itself: printable ASCII with nothing
// that could end the quoted string or escape from it.
bool IsPlainName(std::string_view name) {
  return charset::IsPlainHeaderText(name) && name.find_first_of("\"\\") == std::string_view::npos;
}

bool IsAttrChar(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         (c != 0 && std::strchr("!#$&+-.^_`|~", c) != nullptr);
}

}  // namespace

std::string ShownAttachmentName(std::string_view name) {
  std::string shown(name);
  for (char& c : shown) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F || std::strchr("/\\:*?\"<>|", c) != nullptr) c = '_';
  }
  return shown;
}

std::string NameParameter(std::string_view name, charset::CharsetCode charset) {
  if (IsPlainName(name)) return std::string(name);
  std::string whole = charset::EncodedWord(name, charset);
  if (whole.size() <= charset::kMaxEncodedWord) return whole;
  // Readers show a word over 75 characters raw: several words, folded
  // inside the quotes as Thunderbird writes them. The first line starts
  // with TAB name=" and the last ends with the closing quote.
  constexpr std::size_t kFirstLead = sizeof("\tname=\"") - 1;
  std::string out;
  std::size_t pos = 0;
  // Each round takes at least one character into a word.
  while (pos < name.size()) {
    const std::size_t room =
        out.empty() ? kMaxPartHeaderLine - kFirstLead : charset::kMaxEncodedWord;
    std::string word;
    pos += charset::NextEncodedWord(name.substr(pos), charset, room, word);
    if (!out.empty()) out += "\r\n\t";
    out += word;
  }
  return out;
}

std::string FilenameParameters(std::string_view name) {
  if (IsPlainName(name)) return "\tfilename=\"" + std::string(name) + "\"";
  // RFC 2231 in UTF-8, which every reader decodes, whatever the message's
  // charset; each escape stays whole on its line.
  const std::string bytes = charset::ConvertOutgoingText(name, charset::kUtf8);
  static const char kHex[] = "0123456789ABCDEF";
  // One piece per character: readers decode each section on its own, so a
  // section never ends inside a UTF-8 sequence.
  std::vector<std::string> pieces;
  for (unsigned char c : bytes) {
    std::string escaped = IsAttrChar(c) ? std::string(1, static_cast<char>(c))
                                        : std::string{'%', kHex[c >> 4], kHex[c & 15]};
    if ((c & 0xC0) == 0x80 && !pieces.empty()) {
      pieces.back() += escaped;
    } else {
      pieces.push_back(std::move(escaped));
    }
  }
  std::string whole = "\tfilename*=utf-8''";
  for (const std::string& p : pieces) whole += p;
  if (whole.size() <= kMaxPartHeaderLine) return whole;

  std::string out;
  std::string line;
  int section = 0;
  const auto start = [&] {
    line = "\tfilename*" + std::to_string(section) + "*=" + (section == 0 ? "utf-8''" : "");
    ++section;
  };
  start();
  for (const std::string& p : pieces) {
    if (line.size() + p.size() + 1 > kMaxPartHeaderLine) {  // room for the ";"
      out += line + ";\r\n";
      start();
    }
    line += p;
  }
  return out + line;
}

bool AttachmentFileName(std::string_view path, std::string& name) {
  for (std::size_t i = path.size(); i > 0; --i) {
    if (IsSeparator(path[i - 1])) {
      name.assign(path.substr(i));
      return true;
    }
  }
  return false;
}

bool AttachmentPartHeader(const std::string& attachmentPath, const std::string& contentType,
                          charset::CharsetCode charset, std::string& header,
                          std::string_view shownName, std::string_view contentId) {
  if (contentType.empty() || attachmentPath.empty()) return false;
  std::string name;
  if (!AttachmentFileName(attachmentPath, name)) return false;
  // A pattern names no one file (Windows cannot open it at all).
  if (attachmentPath.find_first_of("*?") != std::string::npos) return false;
  if (!shownName.empty()) name = ShownAttachmentName(shownName);

  header = "Content-type: " + contentType + ";\r\n\tname=\"";
  header.append(NameParameter(name, charset));
  header.append("\"\r\n");
  if (!contentId.empty()) {
    header.append("Content-ID: <");
    header.append(contentId);
    header.append(">\r\n");
  }
  header.append(contentId.empty() ? "Content-Disposition: attachment;\r\n"
                                  : "Content-Disposition: inline;\r\n");
  header.append(FilenameParameters(name));
  header.append("\r\nContent-Transfer-Encoding: base64\r\n\r\n");
  return true;
}

bool WriteAttachmentBody(const std::string& attachmentPath, ComposeOutput& out) {
  platform::File source;
  if (!source.Open(attachmentPath, platform::File::Mode::Read)) return false;
  constexpr std::size_t kBlock = kBase64Piece * kBase64PiecesPerBlock;
  std::string block(kBlock, '\0');
  // Each round consumes a block of the file or stops; only the last is short.
  for (;;) {
    const long long got = ReadFull(source, block.data(), kBlock);
    if (got < 0) return false;
    if (got == 0) break;
    const std::string_view data(block.data(), static_cast<std::size_t>(got));
    if (!out.Write(charset::EncodeBase64Lines(data))) return false;
    if (static_cast<std::size_t>(got) < kBlock) break;
  }
  return out.Write("\r\n\r\n");
}

std::uint64_t AttachmentBodySize(std::uint64_t size) {
  const std::uint64_t line = (kBase64Piece + 2) / 3 * 4 + 2;
  const std::uint64_t rest = size % kBase64Piece;
  return size / kBase64Piece * line + (rest ? (rest + 2) / 3 * 4 + 2 : 0) + 4;
}

}  // namespace tavrel::mime
