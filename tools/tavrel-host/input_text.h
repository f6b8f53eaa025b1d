// Texts the tool hands the component from files and standard input (scripts,
// --text-file, --html-file). A host developer's editor saves UTF-8, with or
// without a byte-order mark, UTF-16 with its mark (Notepad's "Unicode"), or
// windows-1251 (Notepad's "ANSI"); bytes that are not valid UTF-8 are read as
// windows-1251. The component keeps every text in windows-1251, so a character
// that code page lacks is found here, to be refused, never sent as "?".
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tavrel::tools {

enum class InputEncoding { kUtf8, kUtf8WithMark, kUtf16, kCp1251 };

// The bytes as UTF-8; which, when given, tells how they were read.
std::string InputTextToUtf8(std::string_view bytes, InputEncoding* which = nullptr);

// The first character of a UTF-8 text that windows-1251 cannot hold, with
// its line (1-based); false when every character fits.
struct Unrepresentable {
  std::size_t line = 0;
  char32_t character = 0;
};
bool FindUnrepresentable(std::string_view utf8, Unrepresentable& found);
// "line 3: "中" (U+4E2D) is not in windows-1251".
std::string DescribeUnrepresentable(const Unrepresentable& found);

}  // namespace tavrel::tools
