// Date header formatting in the C locale's English names, independent of the
// process locale. Out-of-range fields are clamped to the first name.
#include "mime/date_header.h"

#include <cstdio>
#include <cstdlib>

namespace tavrel::mime {
namespace {

constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

}  // namespace

std::string DateHeaderValue(const platform::LocalTime& now) {
  const char* day = (now.dayOfWeek >= 0 && now.dayOfWeek < 7) ? kDays[now.dayOfWeek] : kDays[0];
  const char* month = (now.month >= 1 && now.month <= 12) ? kMonths[now.month - 1] : kMonths[0];
  const int offset = std::abs(now.utcOffsetMinutes);
  // A zero offset is a known zone, "+0000"; "-0000" would mean "unknown".
  const char sign = now.utcOffsetMinutes >= 0 ? '+' : '-';
  char text[64];
  std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d %c%04d", day, now.day % 100,
                month, now.year % 10000, now.hour % 100, now.minute % 100, now.second % 100, sign,
                (offset / 60) % 100 * 100 + offset % 60);
  return text;
}

std::string DateHeaderValue() { return DateHeaderValue(platform::Now()); }

}  // namespace tavrel::mime
