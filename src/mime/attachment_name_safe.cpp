// File-name sanitising for attachments. Lengths are counted in the units
// the file system bounds (platform::NameUnits), so a Cyrillic name that fits
// in windows-1251 bytes cannot overrun a UTF-8 file system.
#include "mime/attachment_name_safe.h"

#include "platform/files.h"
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

std::size_t Units(std::string_view text) { return platform::NameUnits(text); }

// The longest start of text within maxUnits, cut between characters.
std::string_view UnitsPrefix(std::string_view text, std::size_t maxUnits) {
  std::size_t units = 0;
  std::size_t i = 0;
  for (; i < text.size(); ++i) {
    units += Units(text.substr(i, 1));
    if (units > maxUnits) break;
  }
  return text.substr(0, i);
}

// Keeps the extension when it is short enough to leave room for a stem.
std::string Shorten(const std::string& name, std::size_t maxUnits) {
  if (Units(name) <= maxUnits) return name;
  const std::size_t dot = name.rfind('.');
  if (dot != std::string::npos && dot > 0) {
    const std::string_view ext = std::string_view(name).substr(dot);
    const std::size_t extUnits = Units(ext);
    if (extUnits < maxUnits / 2) {
      return std::string(UnitsPrefix(name, maxUnits - extUnits)) + std::string(ext);
    }
  }
  return std::string(UnitsPrefix(name, maxUnits));
}

}  // namespace

bool IsDeviceName(std::string_view name) {
  std::string base(name.substr(0, name.find('.')));
  while (!base.empty() && base.back() == ' ') base.pop_back();
  base = charset::UpperCp1251(base);
  for (const char* device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$", "CLOCK$"}) {
    if (base == device) return true;
  }
  if (base.size() != 4 || (base.compare(0, 3, "COM") != 0 && base.compare(0, 3, "LPT") != 0)) return false;
  // Windows also takes the superscript digits, bytes B9, B2 and B3 where
  // the ANSI code page is 1252.
  const unsigned char last = static_cast<unsigned char>(base[3]);
  return (last >= '0' && last <= '9') || last == 0xB9 || last == 0xB2 || last == 0xB3;
}

std::string SafeFileName(std::string_view raw, std::size_t maxUnits) {
  std::string name;
  name.reserve(raw.size());
  for (char c : raw) name += Forbidden(static_cast<unsigned char>(c)) ? '_' : c;
  TrimTrailing(name);
  name = Shorten(name, maxUnits);
  TrimTrailing(name);
  // After shortening, which can cut "NUL      x" down to a device name.
  if (IsDeviceName(name)) {
    name = Shorten("_" + name, maxUnits);
    TrimTrailing(name);
  }
  if (name == "." || name == "..") name.clear();
  return name;
}

std::string NumberedFileName(std::string_view name, unsigned n, std::size_t maxUnits) {
  // Room for the longest number, so the stem is the same whatever n is.
  static constexpr std::size_t kLongestSuffix = sizeof(" (4294967295)") - 1;
  // A name that is only an extension (".pdf") keeps it: "(2).pdf".
  const std::size_t dot = name.rfind('.');
  const bool hasExt = dot != std::string_view::npos && dot + 1 < name.size();
  std::string_view stem = hasExt ? name.substr(0, dot) : name;
  const std::string_view ext = hasExt ? name.substr(dot) : std::string_view();
  const std::size_t used = kLongestSuffix + Units(ext);
  if (Units(stem) + used > maxUnits) stem = UnitsPrefix(stem, maxUnits > used ? maxUnits - used : 1);
  return std::string(stem) + (stem.empty() ? "(" : " (") + std::to_string(n) + ")" + std::string(ext);
}

}  // namespace tavrel::mime
