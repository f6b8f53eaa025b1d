// Message composer: the header block and the text parts built in memory,
// laid out with each attachment's part header; Write puts the layout into
// the output and streams each attachment's file through the base64 encoder
// in between. A text with an HTML body is multipart/alternative, inside
// multipart/mixed when there are attachments. False on missing addresses, an
// empty message, an attachment that cannot be read, or an output that
// refuses a block. No file is made on the way.
#include "mime/composer.h"

#include "charset/header_encode.h"
#include "mime/address.h"
#include "mime/attachment_part.h"
#include "mime/compose_output.h"
#include "mime/date_header.h"
#include "mime/html_text.h"
#include "mime/mime_types.h"
#include "mime/text_part.h"
#include "platform/files.h"

namespace tavrel::mime {
namespace {

// The empty line that ends the header block, and the preamble.
constexpr char kPreamble[] = "\r\nThis is multipart message\r\n\r\n";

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

// The size of a file, or 0 when it cannot be opened.
std::uint64_t MeasuredSize(const std::string& path) {
  platform::File file;
  if (!file.Open(path, platform::File::Mode::Read)) return 0;
  const std::int64_t size = file.Size();
  return size > 0 ? static_cast<std::uint64_t>(size) : 0;
}

}  // namespace

void MessageComposer::Add(std::string_view bytes) {
  if (segments_.empty() || !segments_.back().attachment.empty()) segments_.emplace_back();
  segments_.back().bytes.append(bytes);
  size_ += bytes.size();
}

void MessageComposer::AddAttachment(std::string header, const std::string& path) {
  Add(header);
  segments_.back().attachment = path;
  size_ += AttachmentBodySize(MeasuredSize(path));
}

// The plain text and the HTML as two alternatives, the plain one first as
// RFC 2046 orders them; an empty text is rendered from the HTML. Room is
// left for a multipart/related around the HTML when it gets inline images.
void MessageComposer::AddAlternatives(const std::string& boundary, const OutgoingFields& m) {
  const std::string delimiter = "--" + boundary + "\r\n";
  const std::string plain = m.text.empty() ? RenderHtmlAsText(m.html) : m.text;
  Add(delimiter);
  Add(TextPart(plain, m.charset, m.transferEncoding));
  Add("\r\n" + delimiter);
  Add(HtmlPart(m.html, m.charset, m.transferEncoding));
  Add("\r\n--" + boundary + "--\r\n");
}

bool MessageComposer::AddMultipartBody(const std::string& boundary, const OutgoingFields& m) {
  const std::string delimiter = "--" + boundary + "\r\n";
  const std::string closing = "--" + boundary + "--\r\n";
  Add(kPreamble);
  if (m.attachments.empty()) {
    AddAlternatives(boundary, m);
    return true;
  }
  Add(delimiter);
  if (!m.html.empty()) {
    // Never a prefix of the outer boundary's delimiter, nor it of this one.
    const std::string inner = "ALT" + boundary;
    Add("Content-Type: multipart/alternative;\r\n\tboundary=\"" + inner + "\"\r\n\r\n");
    AddAlternatives(inner, m);
    Add("\r\n" + delimiter);
  } else if (!m.text.empty()) {
    Add(TextPart(m.text, m.charset, m.transferEncoding));
    Add("\r\n" + delimiter);
  }
  for (std::size_t i = 0; i < m.attachments.size(); ++i) {
    const std::string& source = m.attachments[i];
    std::string header;
    if (!AttachmentPartHeader(source, MimeTypeForFile(source), m.charset, header)) return false;
    AddAttachment(std::move(header), source);
    Add("\r\n" + (i + 1 == m.attachments.size() ? closing : delimiter));
  }
  return true;
}

bool MessageComposer::Prepare(const OutgoingFields& m, const ComposeContext& context) {
  segments_.clear();
  size_ = 0;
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
  Add(HeaderBlock(m, kind, boundary, messageId, now));

  // A single part's own header lines and empty line end the message header.
  if (!multipart) {
    Add(TextPart(m.text, m.charset, m.transferEncoding));
    return true;
  }
  if (AddMultipartBody(boundary, m)) return true;
  segments_.clear();
  size_ = 0;
  return false;
}

bool MessageComposer::Write(ComposeOutput& out) const {
  for (const Segment& segment : segments_) {
    if (!out.Write(segment.bytes)) return false;
    if (!segment.attachment.empty() && !WriteAttachmentBody(segment.attachment, out)) return false;
  }
  return out.Finish();
}

bool MessageComposer::WriteFile(const std::string& filePath) const {
  platform::File file;
  if (!file.Open(filePath, platform::File::Mode::Write)) return false;
  ComposeOutput out(file);
  return Write(out);
}

bool ComposeMessage(const std::string& filePath, const OutgoingFields& m,
                    const ComposeContext& context) {
  MessageComposer composer;
  return composer.Prepare(m, context) && composer.WriteFile(filePath);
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
