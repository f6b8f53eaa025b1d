// Message composer: the header block and the text parts built in memory,
// laid out with each attachment's part header; Write puts the layout into
// the output and streams each attachment's file through the base64 encoder
// in between. A text with an HTML body is multipart/alternative, its HTML
// a multipart/related with the inline images, inside multipart/mixed when
// there are attachments. False on missing addresses, an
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

// Outlook reads X-Priority and Importance, Thunderbird X-Priority, phone
// readers Importance or Priority (RFC 2156).
std::string PriorityFields(int priority) {
  if (priority == kPriorityHigh) return "X-Priority: 1\r\nImportance: High\r\nPriority: urgent\r\n";
  if (priority == kPriorityLow) return "X-Priority: 5\r\nImportance: Low\r\nPriority: non-urgent\r\n";
  return {};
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
  if (!m.inReplyTo.empty()) {
    block += "In-Reply-To: " + m.inReplyTo + "\r\n";
    block += "References: " + m.inReplyTo + "\r\n";
  }
  block += PriorityFields(m.priority);
  if (!m.readReceiptTo.empty()) {
    block += AddressField("Disposition-Notification-To", m.readReceiptTo, m.charset) + "\r\n";
  }
  block += "X-Mailer: Tavrel Library by Quorvin\r\n";
  for (const auto& [name, value] : m.extraFields) {
    charset::HeaderFolder field(name);
    field.AddText(value, m.charset);
    block += field.Field() + "\r\n";
  }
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

bool MessageComposer::AddFilePart(const std::string& path, std::string_view shownName,
                                  std::string_view contentId, const OutgoingFields& m) {
  std::string header;
  if (!AttachmentPartHeader(path, MimeTypeForFile(path), m.charset, header, shownName, contentId))
    return false;
  AddAttachment(std::move(header), path);
  return true;
}

// The HTML and its images as one multipart/related (RFC 2387), the HTML
// first as the root.
bool MessageComposer::AddRelated(const std::string& boundary, const OutgoingFields& m) {
  const std::string delimiter = "--" + boundary + "\r\n";
  Add("Content-Type: multipart/related;\r\n\ttype=\"text/html\";\r\n\tboundary=\"" + boundary +
      "\"\r\n\r\n");
  Add(delimiter);
  Add(HtmlPart(m.html, m.charset, m.transferEncoding));
  for (const InlineImage& image : m.inlineImages) {
    Add("\r\n" + delimiter);
    if (!AddFilePart(image.path, {}, image.contentId, m)) return false;
  }
  Add("\r\n--" + boundary + "--\r\n");
  return true;
}

// The plain text and the HTML as two alternatives, the plain one first as
// RFC 2046 orders them; an empty text is rendered from the HTML. With
// inline images the HTML alternative is a multipart/related.
bool MessageComposer::AddAlternatives(const std::string& boundary, const OutgoingFields& m) {
  const std::string delimiter = "--" + boundary + "\r\n";
  const std::string plain = m.text.empty() ? RenderHtmlAsText(m.html) : m.text;
  Add(delimiter);
  Add(TextPart(plain, m.charset, m.transferEncoding));
  Add("\r\n" + delimiter);
  if (m.inlineImages.empty()) {
    Add(HtmlPart(m.html, m.charset, m.transferEncoding));
  } else if (!AddRelated("REL" + boundary, m)) {
    return false;
  }
  Add("\r\n--" + boundary + "--\r\n");
  return true;
}

bool MessageComposer::AddMultipartBody(const std::string& boundary, const OutgoingFields& m) {
  const std::string delimiter = "--" + boundary + "\r\n";
  const std::string closing = "--" + boundary + "--\r\n";
  Add(kPreamble);
  // Images with no HTML to name them go beside the attachments.
  const bool related = !m.html.empty() && !m.inlineImages.empty();
  const bool mixed = !m.attachments.empty() || (!m.inlineImages.empty() && m.html.empty());
  if (!mixed) return AddAlternatives(boundary, m);
  Add(delimiter);
  bool first = true;  // nothing yet before the parts of files
  if (!m.html.empty()) {
    // Never a prefix of the outer boundary's delimiter, nor it of this one.
    const std::string inner = "ALT" + boundary;
    Add("Content-Type: multipart/alternative;\r\n\tboundary=\"" + inner + "\"\r\n\r\n");
    if (!AddAlternatives(inner, m)) return false;
    first = false;
  } else if (!m.text.empty()) {
    Add(TextPart(m.text, m.charset, m.transferEncoding));
    first = false;
  }
  const auto next = [&] {
    if (!first) Add("\r\n" + delimiter);
    first = false;
  };
  if (!related) {
    for (const InlineImage& image : m.inlineImages) {
      next();
      if (!AddFilePart(image.path, {}, image.contentId, m)) return false;
    }
  }
  for (std::size_t i = 0; i < m.attachments.size(); ++i) {
    next();
    const std::string_view shown =
        i < m.attachmentNames.size() ? std::string_view(m.attachmentNames[i]) : std::string_view();
    if (!AddFilePart(m.attachments[i], shown, {}, m)) return false;
  }
  Add("\r\n" + closing);
  return true;
}

bool MessageComposer::Prepare(const OutgoingFields& m, const ComposeContext& context) {
  segments_.clear();
  size_ = 0;
  // A message without a body is still a message (RFC 5322): an empty text part.
  if (m.to.empty() || m.from.empty()) return false;
  const bool files = !m.attachments.empty() || !m.inlineImages.empty();
  const bool multipart = files || !m.html.empty();
  const bool mixed = !m.attachments.empty() || (!m.inlineImages.empty() && m.html.empty());
  const char* kind = mixed ? "mixed" : "alternative";

  const IdNumberSource draw = context.draw ? context.draw : IdNumberSource(DrawIdNumber);
  const std::string boundary = multipart ? MakeBoundary(draw) : std::string();
  std::string computerName = context.computerName;
  if (computerName.empty() && !platform::ComputerName(computerName)) computerName.clear();
  messageId_ = MakeMessageId(draw, computerName);
  const platform::LocalTime now = context.now ? context.now() : platform::Now();
  Add(HeaderBlock(m, kind, boundary, messageId_, now));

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
