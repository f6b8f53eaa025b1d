// File-name sanitising for attachments.
#include "mime/attachment_name_safe.h"

#include "charset/cp1251.h"

namespace tavrel::mime {
namespace {

bool Forbidden(unsigned char c) {
  if (c < 0x20 || c == 0x7F) return true;
  switch (c) {
    case '<': case '>': case ':': case '"': case '/': case '\\': case '|': case '?': case '*':
      return true;
    default:
      return false;
  }
}

void TrimTrailing(std::string& name) {
  while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.pop_back();
}

bool IsDeviceName(const std::string& name) {
  std::string base = name.substr(0, name.find('.'));
  while (!base.empty() && base.back() == ' ') base.pop_back();
  base = charset::UpperCp1251(base);
  if (base == "CON" || base == "PRN" || base == "AUX" || base == "NUL") return true;
  return base.size() == 4 && (base.compare(0, 3, "COM") == 0 || base.compare(0, 3, "LPT") == 0) &&
         base[3] >= '1' && base[3] <= '9';
}

// Keeps the extension when it is short enough to leave room for a stem.
std::string Shorten(const std::string& name, std::size_t maxBytes) {
  if (name.size() <= maxBytes) return name;
  const std::size_t dot = name.rfind('.');
  if (dot != std::string::npos && dot > 0 && name.size() - dot < maxBytes / 2) {
    const std::string ext = name.substr(dot);
    return name.substr(0, maxBytes - ext.size()) + ext;
  }
  return name.substr(0, maxBytes);
}

}  // namespace

std::string SafeFileName(std::string_view raw, std::size_t maxBytes) {
  std::string name;
  name.reserve(raw.size());
  for (char c : raw) name += Forbidden(static_cast<unsigned char>(c)) ? '_' : c;
  TrimTrailing(name);
  name = Shorten(name, maxBytes);
  TrimTrailing(name);
  // After shortening, which can cut "NUL      x" down to a device name.
  if (IsDeviceName(name)) {
    name = Shorten("_" + name, maxBytes);
    TrimTrailing(name);
  }
  if (name == "." || name == "..") name.clear();
  return name;
}

std::string NumberedFileName(std::string_view name, unsigned n, std::size_t maxBytes) {
  const std::string suffix = " (" + std::to_string(n) + ")";
  std::string text(name);
  const std::size_t dot = text.rfind('.');
  std::string stem = (dot == std::string::npos || dot == 0) ? text : text.substr(0, dot);
  const std::string ext = (dot == std::string::npos || dot == 0) ? std::string() : text.substr(dot);
  const std::size_t room = maxBytes > suffix.size() + ext.size() ? maxBytes - suffix.size() - ext.size() : 1;
  if (stem.size() > room) stem.resize(room);
  return stem + suffix + ext;
}

}  // namespace tavrel::mime
