// Attachment part writer. The file is read and encoded a block of whole
// 57-byte pieces at a time, so memory stays constant whatever its size.
// False for empty arguments, a path without a folder or with wildcards, and
// any open, read or write failure.
#include "mime/attachment_part.h"

#include "charset/codecs.h"
#include "charset/header_words.h"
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

}  // namespace

bool AttachmentFileName(std::string_view path, std::string& name) {
  for (std::size_t i = path.size(); i > 0; --i) {
    if (IsSeparator(path[i - 1])) {
      name.assign(path.substr(i));
      return true;
    }
  }
  return false;
}

bool WriteAttachmentPart(const std::string& attachmentPath, const std::string& partPath,
                         const std::string& contentType, charset::CharsetCode charset) {
  if (contentType.empty() || attachmentPath.empty() || partPath.empty()) return false;
  std::string name;
  if (!AttachmentFileName(attachmentPath, name)) return false;
  // A pattern names no one file (Windows cannot open it at all).
  if (attachmentPath.find_first_of("*?") != std::string::npos) return false;

  platform::File source;
  if (!source.Open(attachmentPath, platform::File::Mode::Read)) return false;
  platform::File part;
  if (!part.Open(partPath, platform::File::Mode::Write)) return false;

  std::string header = "Content-type: " + contentType + ";\r\n\tname=\"";
  header.append(charset::EncodeHeaderWord(name, charset));
  header.append("\"\r\nContent-Transfer-Encoding: base64\r\n\r\n");
  if (!part.Write(header)) return false;

  constexpr std::size_t kBlock = kBase64Piece * kBase64PiecesPerBlock;
  std::string block(kBlock, '\0');
  // Each round consumes a block of the file or stops; only the last is short.
  for (;;) {
    const long long got = ReadFull(source, block.data(), kBlock);
    if (got < 0) return false;
    if (got == 0) break;
    const std::string_view data(block.data(), static_cast<std::size_t>(got));
    if (!part.Write(charset::EncodeBase64Lines(data))) return false;
    if (static_cast<std::size_t>(got) < kBlock) break;
  }
  return part.Write("\r\n\r\n", 4) && part.Close();
}

}  // namespace tavrel::mime
