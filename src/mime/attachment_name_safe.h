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
// "_", trailing dots and spaces go, device names get a "_" in front, and a
// name over maxUnits (platform::NameUnits) is shortened keeping its
// extension.
std::string SafeFileName(std::string_view name, std::size_t maxUnits);

// Whether Windows opens a device for this name: CON, PRN, AUX, NUL, CONIN$,
// CONOUT$, CLOCK$, COM and LPT with a digit or a superscript digit, with
// any extension, in any case.
bool IsDeviceName(std::string_view name);

// name with " (n)" before its extension, within maxUnits. A stem too long
// is cut with room for any number, so all numbers of a name share one stem
// (and one family for the numbering to go on in).
std::string NumberedFileName(std::string_view name, unsigned n, std::size_t maxUnits);

}  // namespace tavrel::mime
