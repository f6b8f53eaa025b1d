// Message composer: the header block built in memory, each body part written
// to a part file of its own and streamed into the message file. False on
// missing addresses, an empty message, or any file failure; every part file
// made is deleted either way.
#include "mime/composer.h"

#include "charset/header_encode.h"
#include "mime/address.h"
#include "mime/attachment_part.h"
#include "mime/date_header.h"
#include "mime/limits.h"
#include "mime/line_reader.h"
#include "mime/mime_types.h"
#include "mime/text_part.h"
#include "platform/files.h"

namespace tavrel::mime {
namespace {

// A temporary part file that is deleted when it goes out of scope.
class PartFile {
 public:
  PartFile() = default;
  ~PartFile() {
    if (!path_.empty()) platform::RemoveFile(path_);
  }
  PartFile(const PartFile&) = delete;
  PartFile& operator=(const PartFile&) = delete;

  bool Make(const std::string& dir, const char* prefix) {
    return platform::MakeTempFile(dir, prefix, path_);
  }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

bool CopyBlocks(const std::string& path, platform::File& out) {
  platform::File in;
  if (!in.Open(path, platform::File::Mode::Read)) return false;
  std::string block(kCopyBlock, '\0');  // off the stack: host threads may have small ones
  // Each round copies at least one byte or stops at the end of the file.
  for (;;) {
    const long long got = in.Read(block.data(), block.size());
    if (got < 0) return false;
    if (got == 0) return true;
    if (!out.Write(block.data(), static_cast<std::size_t>(got))) return false;
  }
}

bool CopyLines(const std::string& path, platform::File& out) {
  platform::File in;
  if (!in.Open(path, platform::File::Mode::Read)) return false;
  LineReader reader(in);
  std::string line;
  // Each round delivers one line of the file or stops at its end.
  while (reader.ReadLine(line)) {
    if (!out.Write(line)) return false;
  }
  return true;
}

std::string HeaderBlock(const OutgoingFields& m, const std::string& boundary,
                        const std::string& messageId, const platform::LocalTime& now) {
  std::string block = AddressField("From", m.from, m.charset) + "\r\n";
  block += AddressField("To", m.to, m.charset) + "\r\n";
  if (!m.cc.empty()) block += AddressField("Cc", m.cc, m.charset) + "\r\n";
  if (!m.replyTo.empty()) block += AddressField("Reply-To", m.replyTo, m.charset) + "\r\n";
  charset::HeaderFolder subject("Subject");
  subject.AddText(m.subject, m.charset);
  block += subject.Field() + "\r\n";
  block += "Date: " + DateHeaderValue(now) + "\r\n";
  block += "MIME-Version: 1.0\r\n";
  if (!boundary.empty()) {
    block += "Content-Type: multipart/mixed;\r\n\tboundary=\"" + boundary + "\"\r\n";
  }
  block += "Message-ID: " + messageId + "\r\n";
  block += "X-Mailer: Tavrel Library by Quorvin\r\n";
  return block;
}

bool WriteMultipartBody(platform::File& out, const std::string& dir, const std::string& boundary,
                        const std::vector<std::string>& attachments, const std::string& text,
                        charset::CharsetCode charset, int transferEncoding) {
  const std::string delimiter = "--" + boundary + "\r\n";
  const std::string closing = "--" + boundary + "--\r\n";
  if (!out.Write("\r\nThis is multipart message\r\n\r\n" + delimiter)) return false;

  if (!text.empty()) {
    PartFile part;
    if (!part.Make(dir, "txt")) return false;
    if (!WriteTextPart(text, part.Path(), charset, transferEncoding)) return false;
    if (!CopyBlocks(part.Path(), out)) return false;
    if (!out.Write("\r\n" + delimiter)) return false;
  }
  for (std::size_t i = 0; i < attachments.size(); ++i) {
    PartFile part;
    if (!part.Make(dir, "app")) return false;
    const std::string& path = attachments[i];
    if (!WriteAttachmentPart(path, part.Path(), MimeTypeForFile(path), charset)) return false;
    if (!CopyBlocks(part.Path(), out)) return false;
    if (!out.Write("\r\n" + (i + 1 == attachments.size() ? closing : delimiter))) return false;
  }
  return true;
}

}  // namespace

bool ComposeMessage(const std::string& filePath, const OutgoingFields& m,
                    const ComposeContext& context) {
  if (m.to.empty() || m.from.empty()) return false;
  if (m.text.empty() && m.attachments.empty()) return false;
  const bool multipart = !m.attachments.empty();

  const IdNumberSource draw = context.draw ? context.draw : IdNumberSource(DrawIdNumber);
  const std::string boundary = multipart ? MakeBoundary(draw) : std::string();
  std::string computerName = context.computerName;
  if (computerName.empty() && !platform::ComputerName(computerName)) computerName.clear();
  const std::string messageId = MakeMessageId(draw, computerName);
  const platform::LocalTime now = context.now ? context.now() : platform::Now();
  const std::string header = HeaderBlock(m, boundary, messageId, now);

  platform::File out;
  if (!out.Open(filePath, platform::File::Mode::Write)) return false;
  if (!out.Write(header)) return false;

  std::string dir = context.tempDirectory;
  if (dir.empty() && !platform::TempDirectory(dir)) return false;

  if (multipart) {
    return WriteMultipartBody(out, dir, boundary, m.attachments, m.text, m.charset,
                              m.transferEncoding) &&
           out.Flush();
  }
  // The text part's own header lines and empty line end the message header.
  PartFile part;
  if (!part.Make(dir, "txt")) return false;
  if (!WriteTextPart(m.text, part.Path(), m.charset, m.transferEncoding)) return false;
  return CopyLines(part.Path(), out) && out.Flush();
}

bool ComposeMessage(const std::string& filePath, const std::string& to, const std::string& from,
                    const std::string& subject, const std::vector<std::string>& attachments,
                    const std::string& text, charset::CharsetCode charset, int transferEncoding,
                    const ComposeContext& context) {
  OutgoingFields m;
  m.to = to;
  m.from = from;
  m.subject = subject;
  m.attachments = attachments;
  m.text = text;
  m.charset = charset;
  m.transferEncoding = transferEncoding;
  return ComposeMessage(filePath, m, context);
}

}  // namespace tavrel::mime
