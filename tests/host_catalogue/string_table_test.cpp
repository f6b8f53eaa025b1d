// The resource string table carries the same member names as the constant
// table the component looks them up in. Windows only: the entries are
// compiled into this test from the same fragment the DLL includes.
#include <gtest/gtest.h>

#include <string>

#include "charset/cp1251.h"
#include "host/catalogue.h"
#include "platform/com.h"

#ifdef _WIN32
namespace {

TEST(StringTable, EntriesMatchTheConstantTable) {
  for (int id = 100; id <= 130; ++id) {
    wchar_t buffer[256] = {};
    const int length = LoadStringW(GetModuleHandleW(nullptr), static_cast<UINT>(id), buffer, 256);
    const std::u16string wide(reinterpret_cast<const char16_t*>(buffer),
                              static_cast<std::size_t>(length));
    EXPECT_EQ(tavrel::charset::Utf16ToCp1251(wide), tavrel::host::MemberEntry(id)) << id;
  }
  EXPECT_TRUE(tavrel::host::MemberEntry(118).empty());
  EXPECT_TRUE(tavrel::host::MemberEntry(121).empty());
}

}  // namespace
#endif
