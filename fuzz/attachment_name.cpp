// AttachmentName over any Content-Disposition and Content-Type values, and
// SafeFileName over any raw name and length. Whatever comes in, a non-empty
// name is one file name: no separator or other forbidden character, not "."
// or "..", no trailing dot or space, no device name, within its length, and
// a fixed point of the sanitiser, its length counted as the file system counts.
// Input: one byte choosing the headers present and the length, then the
// disposition value, a LF, and the type value.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>

#include "platform/files.h"
#include "charset/cp1251.h"
#include "mime/attachment_name_safe.h"
#include "mime/mime_engine.h"
#include "mime/parse_limits.h"
#include "fuzz_support.h"

using namespace tavrel;

namespace {

// The names Windows opens as devices, whatever follows the first dot.
bool IsDevice(const std::string& name) {
  std::string base = charset::UpperCp1251(name.substr(0, name.find('.')));
  while (!base.empty() && base.back() == ' ') base.pop_back();
  static const std::set<std::string> kDevices = [] {
    std::set<std::string> devices = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$", "CLOCK$"};
    for (const char* port : {"COM", "LPT"}) {
      for (char digit : std::string("0123456789\xB9\xB2\xB3")) devices.insert(std::string(port) + digit);
    }
    return devices;
  }();
  return kDevices.count(base) != 0;
}

void CheckName(const std::string& name, std::size_t maxBytes) {
  if (name.empty()) return;
  for (unsigned char c : name) {
    FUZZ_CHECK(c >= 0x20 && c != 0x7F);
    FUZZ_CHECK(std::string_view("<>:\"/\\|?*").find(static_cast<char>(c)) == std::string_view::npos);
  }
  FUZZ_CHECK(name != "." && name != "..");
  FUZZ_CHECK(name.back() != '.' && name.back() != ' ');
  FUZZ_CHECK(!IsDevice(name));
  FUZZ_CHECK(platform::NameUnits(name) <= maxBytes);
  FUZZ_CHECK(mime::SafeFileName(name, maxBytes) == name);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::uint8_t control = data[0];
  const std::string_view rest = fuzz::AsText(data + 1, size - 1);
  const std::size_t lf = rest.find('\n');
  const std::string_view disposition = rest.substr(0, lf);
  const std::string_view type = lf == std::string_view::npos ? std::string_view() : rest.substr(lf + 1);

  mime::HeaderMap part;
  if (control & 1) part["CONTENT-DISPOSITION"] = std::string(disposition);
  if (control & 2) part["CONTENT-TYPE"] = std::string(type);
  const mime::MimeEngine engine;
  CheckName(engine.AttachmentName(part), mime::limits::kMaxAttachmentName);

  // The sanitiser alone, over the raw bytes and a length of 1..64.
  const std::size_t maxBytes = 1 + (control >> 2);
  CheckName(mime::SafeFileName(rest, maxBytes), maxBytes);
  CheckName(mime::SafeFileName(rest, mime::limits::kMaxAttachmentName),
            mime::limits::kMaxAttachmentName);
  const std::string numbered =
      mime::NumberedFileName(mime::SafeFileName(rest, maxBytes), control, maxBytes + 8);
  FUZZ_CHECK(platform::NameUnits(numbered) <= maxBytes + 8);
  return 0;
}
