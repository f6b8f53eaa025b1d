// The file name of an attachment, from Content-Disposition (filename) or
// else Content-Type (name), in RFC 2231, RFC 2047 or plain form, decoded
// into windows-1251, reduced to its last path component and made safe.
// Returns an empty name when the part names none or nothing usable is left.
#include <string>
#include <string_view>

#include "mime/attachment_name_safe.h"
#include "mime/header_params.h"
#include "mime/mime_engine.h"
#include "mime/parse_limits.h"

namespace tavrel::mime {
namespace {

bool NameFrom(std::string_view headerValue, const char* first, const char* second, std::string& name) {
  const HeaderValue value = ParseHeaderValue(headerValue);
  return ParamText(value, first, name) || ParamText(value, second, name);
}

}  // namespace

std::string MimeEngine::AttachmentName(const HeaderMap& part) const {
  std::string name;
  const auto disposition = part.find("CONTENT-DISPOSITION");
  const auto type = part.find("CONTENT-TYPE");
  const bool found =
      (disposition != part.end() && NameFrom(disposition->second, "filename", "name", name)) ||
      (type != part.end() && NameFrom(type->second, "name", "filename", name));
  if (!found) return std::string();
  const std::size_t cut = name.find_last_of("\\/:");
  if (cut != std::string::npos) name.erase(0, cut + 1);
  return SafeFileName(name, limits::kMaxAttachmentName);
}

}  // namespace tavrel::mime
