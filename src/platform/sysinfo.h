// System facts the component needs: the computer name, the local time with
// its offset from UTC, a seed source, and the one message box.
#pragma once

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

// MessageBoxA with MB_ICONERROR | MB_SETFOREGROUND on Windows; standard
// error on Linux. Texts are windows-1251.
void ShowErrorBox(const std::string& text, const std::string& caption);

}  // namespace tavrel::platform
