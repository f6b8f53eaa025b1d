// Composition of one outgoing message into a file, with everything it takes
// from its surroundings (clock, numbers, computer name, temporary folder)
// replaceable, so that a message can be composed reproducibly.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "charset/charset.h"
#include "mime/message_id.h"
#include "platform/sysinfo.h"

namespace tavrel::mime {

struct ComposeContext {
  std::function<platform::LocalTime()> now;  // empty: platform::Now
  IdNumberSource draw;                       // empty: DrawIdNumber
  std::string computerName;                  // empty: platform::ComputerName
  std::string tempDirectory;                 // empty: platform::TempDirectory
};

// What one outgoing message holds, windows-1251 texts. Address lines are
// lists (see address.h); the blind copies never reach the composer.
struct OutgoingFields {
  std::string to, cc, replyTo, from;
  std::string subject;
  std::string text;
  std::string html;  // empty: no HTML body
  std::vector<std::string> attachments;
  charset::CharsetCode charset = 0;
  int transferEncoding = 0;
};

// See MimeEngine::ComposeMessage.
bool ComposeMessage(const std::string& filePath, const OutgoingFields& message,
                    const ComposeContext& context);
bool ComposeMessage(const std::string& filePath, const std::string& to, const std::string& from,
                    const std::string& subject, const std::vector<std::string>& attachments,
                    const std::string& text, charset::CharsetCode charset, int transferEncoding,
                    const ComposeContext& context);

}  // namespace tavrel::mime
