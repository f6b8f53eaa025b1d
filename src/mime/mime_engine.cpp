// The engine object and its composing entry.
#include "mime/mime_engine.h"

#include "mime/composer.h"

namespace tavrel::mime {

MimeEngine::~MimeEngine() = default;

bool MimeEngine::ComposeMessage(const std::string& filePath, const std::string& to,
                                const std::string& from, const std::string& subject,
                                const std::vector<std::string>& attachments,
                                const std::string& text, charset::CharsetCode charset,
                                int transferEncoding) {
  // The mime:: qualifier is needed: inside the class the plain name finds only the member
  // overloads, which hide the free function. Each call passes a fresh default context, and the
  // engine's headerMap, converter and chunkCounter are left untouched.
  return mime::ComposeMessage(filePath, to, from, subject, attachments, text, charset,
                              transferEncoding, ComposeContext{});
}

bool MimeEngine::ComposeMessage(const std::string& filePath, const OutgoingFields& message) {
  // Qualified for the same reason; the result is passed on unchanged.
  return mime::ComposeMessage(filePath, message, ComposeContext{});
}

}  // namespace tavrel::mime
