// Message composer: the header block built in memory, each body part written
// to a part file of its own and streamed into the message file. A text with
// an HTML body is multipart/alternative, inside multipart/mixed when there
// are attachments. False on
// missing addresses, an empty message, or any file failure; every part file
// made is deleted either way.
#include "mime/composer.h"

#include "charset/header_encode.h"
#include "mime/address.h"
#include "mime/attachment_part.h"
#include "mime/date_header.h"
#include "mime/html_text.h"
#include "mime/limits.h"
#include "mime/line_reader.h"
#include "mime/mime_types.h"
#include "mime/text_part.h"
#include "platform/files.h"

namespace tavrel::mime {
namespace {

// The empty line that ends the header block, and the preamble.
constexpr char kPreamble[] = "\r\nThis is multipart message\r\n\r\n";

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

std::string HeaderBlock(const OutgoingFields& m, const char* multipart, const std::string& boundary,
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
    block += std::string("Content-Type: multipart/") + multipart + ";\r\n\tboundary=\"" +
             boundary + "\"\r\n";
  }
  block += "Message-ID: " + messageId + "\r\n";
  block += "X-Mailer: Tavrel Library by Quorvin\r\n";
  return block;
}

// One part file made by writer and copied in whole.
template <typename Writer>
bool CopyPart(platform::File& out, const std::string& dir, const char* prefix, Writer writer) {
  PartFile part;
  if (!part.Make(dir, prefix)) return false;
  if (!writer(part.Path())) return false;
  return CopyBlocks(part.Path(), out);
}

// The plain text and the HTML as two alternatives, the plain one first as
// RFC 2046 orders them; an empty text is rendered from the HTML. Room is
// left for a multipart/related around the HTML when it gets inline images.
bool WriteAlternatives(platform::File& out, const std::string& dir, const std::string& boundary,
                       const OutgoingFields& m) {
  const std::string delimiter = "--" + boundary + "\r\n";
  const std::string plain = m.text.empty() ? RenderHtmlAsText(m.html) : m.text;
  return out.Write(delimiter) &&
         CopyPart(out, dir, "txt", [&](const std::string& path) {
           return WriteTextPart(plain, path, m.charset, m.transferEncoding);
         }) &&
         out.Write("\r\n" + delimiter) &&
         CopyPart(out, dir, "htm", [&](const std::string& path) {
           return WriteHtmlPart(m.html, path, m.charset, m.transferEncoding);
         }) &&
         out.Write("\r\n--" + boundary + "--\r\n");
}

bool WriteMultipartBody(platform::File& out, const std::string& dir, const std::string& boundary,
                        const OutgoingFields& m) {
  const std::string delimiter = "--" + boundary + "\r\n";
  const std::string closing = "--" + boundary + "--\r\n";
  if (m.attachments.empty()) return out.Write(kPreamble) && WriteAlternatives(out, dir, boundary, m);
  if (!out.Write(std::string(kPreamble) + delimiter)) return false;

  if (!m.html.empty()) {
    // Never a prefix of the outer boundary's delimiter, nor it of this one.
    const std::string inner = "ALT" + boundary;
    if (!out.Write("Content-Type: multipart/alternative;\r\n\tboundary=\"" + inner + "\"\r\n\r\n"))
      return false;
    if (!WriteAlternatives(out, dir, inner, m)) return false;
    if (!out.Write("\r\n" + delimiter)) return false;
  } else if (!m.text.empty()) {
    if (!CopyPart(out, dir, "txt", [&](const std::string& path) {
          return WriteTextPart(m.text, path, m.charset, m.transferEncoding);
        }))
      return false;
    if (!out.Write("\r\n" + delimiter)) return false;
  }
  for (std::size_t i = 0; i < m.attachments.size(); ++i) {
    const std::string& source = m.attachments[i];
    if (!CopyPart(out, dir, "app", [&](const std::string& path) {
          return WriteAttachmentPart(source, path, MimeTypeForFile(source), m.charset);
        }))
      return false;
    if (!out.Write("\r\n" + (i + 1 == m.attachments.size() ? closing : delimiter))) return false;
  }
  return true;
}

}  // namespace

bool ComposeMessage(const std::string& filePath, const OutgoingFields& m,
                    const ComposeContext& context) {
  if (m.to.empty() || m.from.empty()) return false;
  if (m.text.empty() && m.html.empty() && m.attachments.empty()) return false;
  const bool multipart = !m.attachments.empty() || !m.html.empty();
  const char* kind = m.attachments.empty() ? "alternative" : "mixed";

  const IdNumberSource draw = context.draw ? context.draw : IdNumberSource(DrawIdNumber);
  const std::string boundary = multipart ? MakeBoundary(draw) : std::string();
  std::string computerName = context.computerName;
  if (computerName.empty() && !platform::ComputerName(computerName)) computerName.clear();
  const std::string messageId = MakeMessageId(draw, computerName);
  const platform::LocalTime now = context.now ? context.now() : platform::Now();
  const std::string header = HeaderBlock(m, kind, boundary, messageId, now);

  platform::File out;
  if (!out.Open(filePath, platform::File::Mode::Write)) return false;
  if (!out.Write(header)) return false;

  std::string dir = context.tempDirectory;
  if (dir.empty() && !platform::TempDirectory(dir)) return false;

  if (multipart) {
    return WriteMultipartBody(out, dir, boundary, m) && out.Flush();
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
