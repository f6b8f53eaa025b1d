// Text part builder. Bad input does not exist for it: any text converts.
#include "mime/text_part.h"

#include "charset/codecs.h"
#include "charset/outgoing.h"
#include "mime/html_charset.h"
#include "mime/limits.h"

namespace tavrel::mime {
namespace {

// A bare LF or CR on the wire breaks RFC 5322 and lets a following period
// end the data early at some servers.
std::string ToCrLf(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 32);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r') {
      out.append("\r\n");
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else if (c == '\n') {
      out.append("\r\n");
    } else {
      out.push_back(c);
    }
  }
  return out;
}

bool HasOverlongLine(std::string_view bytes) {
  std::size_t start = 0;
  // Each round moves past one CR LF, so the loop ends with the text.
  for (;;) {
    const std::size_t end = bytes.find("\r\n", start);
    const std::size_t length = (end == std::string_view::npos ? bytes.size() : end) - start;
    if (length > kMaxWireLine) return true;
    if (end == std::string_view::npos) return false;
    start = end + 2;
  }
}

std::string Part(const std::string& text, const char* subtype, charset::CharsetCode charset,
                 int transferEncoding) {
  std::string bytes = charset::ConvertOutgoingText(ToCrLf(text), charset);
  bool quoted = transferEncoding == charset::kQuotedPrintable;
  if (!quoted) {
    const std::size_t zero = bytes.find('\0');
    if (zero != std::string::npos) bytes.resize(zero);
    quoted = HasOverlongLine(bytes);
  }

  std::string part = "Content-type: text/";
  part.append(subtype);
  part.append("; charset=");
  part.append(charset::CharsetName(charset));
  part.append("\r\nContent-Transfer-Encoding: ");
  part.append(quoted ? "quoted-printable\r\n\r\n" : "8bit\r\n\r\n");
  // The line end that follows the body on the wire would decode as two more
  // bytes, which in UCS-2 are one stray character: a final soft break eats it.
  if (quoted) {
    part.append(charset::EncodeQuotedPrintable(bytes, charset == charset::kUcs2));
  } else {
    part.append(bytes);
  }
  return part;
}

}  // namespace

std::string TextPart(const std::string& text, charset::CharsetCode charset, int transferEncoding) {
  return Part(text, "plain", charset, transferEncoding);
}

std::string HtmlPart(const std::string& html, charset::CharsetCode charset, int transferEncoding) {
  return Part(RewriteHtmlCharset(html, charset), "html", charset, transferEncoding);
}

}  // namespace tavrel::mime
