// System facts the component needs: the computer name, the local time with
// its offset from UTC, seed and random sources, and the one message box.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tavrel::platform {

// Windows: GetComputerNameA; Linux: the host name. False on failure.
bool ComputerName(std::string& name);

struct LocalTime {
  int year = 0, month = 0, day = 0;  // month 1..12
  int dayOfWeek = 0;                 // 0 = Sunday
  int hour = 0, minute = 0, second = 0;
  int utcOffsetMinutes = 0;  // local time minus UTC, e.g. +180 for Moscow
};
LocalTime Now();

// Varies between calls and processes: a high-resolution clock, the process
// id. Used to seed identifiers, never for secrets.
std::uint64_t HighResolutionTicks();
std::uint32_t ProcessId();

// Fills buffer from the system's cryptographic generator (Windows:
// RtlGenRandom; Linux: getrandom). False, with buffer undefined, when the
// system gives nothing.
bool SystemRandom(void* buffer, std::size_t size);

// MessageBoxA with MB_ICONERROR | MB_SETFOREGROUND on Windows; standard
// error on Linux. Texts are windows-1251.
void ShowErrorBox(const std::string& text, const std::string& caption);

}  // namespace tavrel::platform
