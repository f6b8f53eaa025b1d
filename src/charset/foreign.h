// Charsets the component has no table for, read by someone else: the
// system's converter behind platform/. Only the interfaces live here, so the
// charset library stays free of the operating system.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace tavrel::charset {

// One text in one code page to UCS-2, fed in pieces; a sequence or shift
// state cut between pieces is kept inside. Bytes it cannot read give U+FFFD.
class ForeignDecoder {
 public:
  virtual ~ForeignDecoder() = default;
  virtual void Feed(std::string_view in, std::u16string& units) = 0;
  virtual void Finish(std::u16string& units) = 0;
};

class ForeignCharsets {
 public:
  virtual ~ForeignCharsets() = default;
  // A fresh decoder for a Windows code page; nullptr when none can read it.
  virtual std::unique_ptr<ForeignDecoder> Open(unsigned codePage) const = 0;
};

// UCS-2 to windows-1251 with "?" for what the code page lacks; a surrogate
// pair is one character and gives one "?". Holds a high surrogate cut from
// its partner between pieces.
class Ucs2ToCp1251Writer {
 public:
  void Feed(std::u16string_view units, std::string& out);
  void Finish(std::string& out);
 private:
  bool highSurrogate = false;
};

}  // namespace tavrel::charset
