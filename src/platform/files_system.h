// What the shared file code asks of each system's side (files_posix.cpp,
// files_win32.cpp); nothing outside src/platform includes it.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

namespace tavrel::platform::detail {

// The next number to try for a temporary file name; it differs between
// processes and walks on within one.
std::uint16_t NextTempNumber();

// A number drawn once per process and kept in slot (zero until drawn): the
// start from which a counter walks. Guard-free, unlike a function-local
// static, whose lock the runtime would never give back when the DLL goes.
std::uint32_t ProcessStart(std::atomic<std::uint64_t>& slot);

// "<dir><pfx>" for temporary file names, with the separator the system's
// temporary file call would add; false when no name in it could be made.
bool TempFileBase(const std::string& dir, const std::string& prefix, std::string& base);

// True when the last exclusive create that failed on this thread failed
// because the name is in use (by a file or a folder). Ask at once.
bool LastFailureWasNameTaken();

#ifndef _WIN32
// Removes everything inside the open folder, relative to its descriptor;
// depth counts the levels above it. Failures leave entries in place.
void RemoveContentsAt(int folder, int depth);
#endif

}  // namespace tavrel::platform::detail
