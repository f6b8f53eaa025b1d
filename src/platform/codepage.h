// Text in a Windows code page to UCS-2 by the system's own converter:
// MultiByteToWideChar on Windows, iconv on Linux (under the name of the
// same code page). Fed in pieces, as text arrives line by line: a character
// cut between pieces is held, and the shift state of iso-2022-jp carries
// over. Bytes the converter cannot read give U+FFFD; nothing here fails.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "charset/foreign.h"

namespace tavrel::platform {

class CodePageDecoder : public charset::ForeignDecoder {
 public:
  explicit CodePageDecoder(unsigned codePage);
  ~CodePageDecoder() override;
  CodePageDecoder(const CodePageDecoder&) = delete;
  CodePageDecoder& operator=(const CodePageDecoder&) = delete;

  // The system can convert this code page; otherwise Feed gives nothing.
  bool Known() const { return known; }
  void Feed(std::string_view in, std::u16string& units) override;
  void Finish(std::u16string& units) override;

 private:
  void Convert(std::string_view bytes, bool final, std::u16string& units);
  // Each system keeps only some of these.
  [[maybe_unused]] unsigned codePage;
  [[maybe_unused]] unsigned systemCodePage = 0;  // what MultiByteToWideChar is given
  bool known = false;
  [[maybe_unused]] void* converter = nullptr;  // the iconv descriptor on Linux
  std::string held;           // bytes not yet convertible on their own
  [[maybe_unused]] std::string shift;  // iso-2022-jp on Windows: the escape in force
};

// The system's converters as the charset library asks for them.
const charset::ForeignCharsets& SystemCharsets();

}  // namespace tavrel::platform
