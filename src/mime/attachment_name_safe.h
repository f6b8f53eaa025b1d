// The one sanitiser of attachment file names. Whatever it is given, the
// result is a single file name that Windows and Linux both accept, that
// opens no device and stays inside its folder; empty when nothing usable
// is left (the caller then makes a name of its own).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tavrel::mime {

// Forbidden characters (< > : " / \ | ? * and control characters) become
// "_", trailing dots and spaces go, device names (CON, PRN, AUX, NUL,
// COM1-9, LPT1-9, any extension, any case) get a "_" in front, and a name
// over maxBytes is shortened keeping its extension.
std::string SafeFileName(std::string_view name, std::size_t maxBytes);

// name with " (n)" before its extension.
std::string NumberedFileName(std::string_view name, unsigned n, std::size_t maxBytes);

}  // namespace tavrel::mime
