// System facts on POSIX systems: the host name, the local time with its
// offset from UTC, a monotonic clock, the process id and getrandom. The error "box" is
// a line on standard error in UTF-8, since there is no desktop to rely on.
// ComputerName is false when the host name cannot be read; nothing throws.
#include <sys/random.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>

#include "charset/cp1251.h"
#include "platform/sysinfo.h"

namespace tavrel::platform {

bool ComputerName(std::string& name) {
  char buffer[256] = {};
  if (gethostname(buffer, sizeof buffer - 1) != 0 || buffer[0] == '\0') return false;
  name = charset::Utf8ToCp1251(buffer);
  return true;
}

LocalTime Now() {
  LocalTime result;
  tzset();  // localtime_r alone may keep a zone read before TZ changed
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  if (!localtime_r(&now, &tm)) return result;
  result.year = tm.tm_year + 1900;
  result.month = tm.tm_mon + 1;
  result.day = tm.tm_mday;
  result.dayOfWeek = tm.tm_wday;
  result.hour = tm.tm_hour;
  result.minute = tm.tm_min;
  result.second = tm.tm_sec > 59 ? 59 : tm.tm_sec;  // a leap second is no valid Date header
  result.utcOffsetMinutes = static_cast<int>(tm.tm_gmtoff / 60);
  return result;
}

std::uint64_t HighResolutionTicks() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<std::uint64_t>(ts.tv_nsec);
}

std::uint32_t ProcessId() { return static_cast<std::uint32_t>(getpid()); }

bool SystemRandom(void* buffer, std::size_t size) {
  auto* out = static_cast<unsigned char*>(buffer);
  // A signal may cut a request short; the pool itself never runs dry.
  for (int attempt = 0; size > 0 && attempt < 64; ++attempt) {
    const ssize_t got = getrandom(out, size, 0);
    if (got < 0 && errno != EINTR) return false;
    if (got <= 0) continue;
    out += got;
    size -= static_cast<std::size_t>(got);
  }
  return size == 0;
}

void ShowErrorBox(const std::string& text, const std::string& caption) {
  std::string line = charset::Cp1251ToUtf8(caption) + ": " + charset::Cp1251ToUtf8(text) + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

}  // namespace tavrel::platform
