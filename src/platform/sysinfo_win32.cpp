// System facts on Windows: the computer name, the local time with the zone's
// bias (daylight bias included while it applies), the performance counter,
// the process id, the system generator and the one message box. Texts cross as UTF-16, converted
// with the component's own windows-1251 table. ComputerName is false when
// the system gives no name; nothing throws.
#include <windows.h>
#include <ntsecapi.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "charset/cp1251.h"
#include "platform/sysinfo.h"

namespace tavrel::platform {
namespace {

std::wstring Wide(const std::string& text) {
  std::u16string u = charset::Cp1251ToUtf16(text);
  return std::wstring(u.begin(), u.end());
}

}  // namespace

bool ComputerName(std::string& name) {
  wchar_t buffer[MAX_COMPUTERNAME_LENGTH + 1] = {};
  DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
  if (!GetComputerNameW(buffer, &size) || size == 0) return false;
  name = charset::Utf16ToCp1251(std::u16string(buffer, buffer + size));
  return true;
}

LocalTime Now() {
  SYSTEMTIME st;
  GetLocalTime(&st);
  TIME_ZONE_INFORMATION tz;
  DWORD zone = GetTimeZoneInformation(&tz);
  // UTC = local time + bias, in minutes.
  long bias = 0;
  if (zone != TIME_ZONE_ID_INVALID) {
    bias = tz.Bias;
    if (zone == TIME_ZONE_ID_DAYLIGHT)
      bias += tz.DaylightBias;
    else if (zone == TIME_ZONE_ID_STANDARD)
      bias += tz.StandardBias;
  }
  LocalTime result;
  result.year = st.wYear;
  result.month = st.wMonth;
  result.day = st.wDay;
  result.dayOfWeek = st.wDayOfWeek;
  result.hour = st.wHour;
  result.minute = st.wMinute;
  result.second = st.wSecond;
  result.utcOffsetMinutes = static_cast<int>(-bias);
  return result;
}

std::uint64_t HighResolutionTicks() {
  LARGE_INTEGER now;
  if (QueryPerformanceCounter(&now)) return static_cast<std::uint64_t>(now.QuadPart);
  return GetTickCount();
}

std::uint32_t ProcessId() { return GetCurrentProcessId(); }

bool SystemRandom(void* buffer, std::size_t size) {
  // advapi32's generator: a DLL the component imports anyway, and one that
  // holds no handle of ours once it returns.
  auto* out = static_cast<unsigned char*>(buffer);
  while (size > 0) {
    const ULONG piece = size > 0x10000 ? 0x10000 : static_cast<ULONG>(size);
    if (!RtlGenRandom(out, piece)) return false;
    out += piece;
    size -= piece;
  }
  return true;
}

void ShowErrorBox(const std::string& text, const std::string& caption) {
  MessageBoxW(nullptr, Wide(text).c_str(), Wide(caption).c_str(), MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

}  // namespace tavrel::platform
