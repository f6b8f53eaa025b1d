// System facts: the computer name, the local time against the standard
// clock (which catches a wrong sign or a forgotten daylight bias), the tick
// source, the process id and the Linux form of the error box.
#include <gtest/gtest.h>
#include "skip.h"

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>

#include "charset/cp1251.h"
#include "platform/sysinfo.h"

namespace tavrel::platform {
namespace {

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
std::int64_t DaysFromCivil(int y, int m, int d) {
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// The UTC instant a LocalTime stands for, in seconds since 1970.
std::int64_t UtcSeconds(const LocalTime& t) {
  return DaysFromCivil(t.year, t.month, t.day) * 86400 + t.hour * 3600 + t.minute * 60 + t.second -
         std::int64_t{t.utcOffsetMinutes} * 60;
}

void ExpectAgreesWithTheClock(const LocalTime& t) {
  EXPECT_GE(t.month, 1);
  EXPECT_LE(t.month, 12);
  EXPECT_GE(t.day, 1);
  EXPECT_LE(t.day, 31);
  EXPECT_GE(t.hour, 0);
  EXPECT_LE(t.hour, 23);
  EXPECT_GE(t.utcOffsetMinutes, -14 * 60);
  EXPECT_LE(t.utcOffsetMinutes, 14 * 60);
  // 1970-01-01 was a Thursday.
  EXPECT_EQ(t.dayOfWeek, static_cast<int>(((DaysFromCivil(t.year, t.month, t.day) % 7) + 11) % 7));
  auto clock = std::chrono::duration_cast<std::chrono::seconds>(
                   std::chrono::system_clock::now().time_since_epoch()).count();
  EXPECT_LE(std::llabs(UtcSeconds(t) - clock), 120) << "local time minus offset must be UTC now";
}

TEST(SysInfo, ComputerNameIsPrintable) {
  std::string name;
  ASSERT_TRUE(ComputerName(name));
  ASSERT_FALSE(name.empty());
  for (unsigned char c : name) EXPECT_GE(c, 0x21) << "no spaces or control characters in HELO";
}

TEST(SysInfo, NowIsLocalTimeWithItsOffset) { ExpectAgreesWithTheClock(Now()); }

#ifndef _WIN32
// Zones east and west of Greenwich, with and without summer time.
TEST(SysInfo, OffsetFollowsTheZone) {
  const char* old = std::getenv("TZ");
  std::string saved = old ? old : "";
  struct Case {
    const char* tz;
    int offset;  // -1 when it depends on the date
  } cases[] = {{"UTC0", 0}, {"MSK-3", 180}, {"EST5", -300}, {"IST-5:30", 330}, {"CET-1CEST,M3.5.0,M10.5.0/3", -1}};
  for (const Case& c : cases) {
    setenv("TZ", c.tz, 1);
    LocalTime t = Now();
    if (c.offset != -1) {
      EXPECT_EQ(t.utcOffsetMinutes, c.offset) << c.tz;
    }
    ExpectAgreesWithTheClock(t);
  }
  if (old)
    setenv("TZ", saved.c_str(), 1);
  else
    unsetenv("TZ");
}
#endif

TEST(SysInfo, TicksMoveAndTheProcessIdHolds) {
  std::uint64_t a = HighResolutionTicks();
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  std::uint64_t b = HighResolutionTicks();
  EXPECT_GT(b, a);
  EXPECT_NE(ProcessId(), 0u);
  EXPECT_EQ(ProcessId(), ProcessId());
}

#ifndef _WIN32
TEST(SysInfo, ErrorBoxWritesUtf8ToStandardError) {
  ::testing::internal::CaptureStderr();
  ShowErrorBox(charset::Utf8ToCp1251("Нет сокетов версии 2.0"), charset::Utf8ToCp1251("Таврель"));
  std::string out = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(out.find("Таврель"), std::string::npos) << out;
  EXPECT_NE(out.find("Нет сокетов версии 2.0"), std::string::npos) << out;
}
#else
TEST(SysInfo, ErrorBoxWritesUtf8ToStandardError) {
  TAVREL_SKIP_PLATFORM() << "on Windows it is a modal message box, which would stop the run";
}
#endif

}  // namespace
}  // namespace tavrel::platform
