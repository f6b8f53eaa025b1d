// Parameters as hosts really pass them: numbers as VT_R8 or as text, strings
// of other types, null BSTRs, and arrays that are null or too short.
#include <gtest/gtest.h>

#include "component.h"
#include "host/variant_args.h"

namespace tavrel::testing {
namespace {

// Covers the conversions where the stored type is not VT_I4. Each must yield the value as a 32-bit
// integer, and content that is no number gives 0 instead of an error.
TEST(VariantArgs, IntegersFromOtherTypes) {
  Var boolTrue;
  boolTrue.v.vt = VT_BOOL;
  // VARIANT_TRUE is stored as -1, all bits set, so the expected integer is -1 and not 1.
  boolTrue.v.boolVal = VARIANT_TRUE;
  Var nullText;
  nullText.v.vt = VT_BSTR;
  nullText.v.bstrVal = nullptr;
  Var empty;
  const std::pair<const Var*, std::int32_t> rows[] = {
      {&boolTrue, -1},
      {&nullText, 0},
      {&empty, 0},
  };
  for (const auto& [value, expected] : rows) EXPECT_EQ(host::VariantToInt(value->v), expected);

  EXPECT_EQ(host::VariantToInt(Var::Int(6).v), 6);
  EXPECT_EQ(host::VariantToInt(Var::Real(1.0).v), 1) << "lVal of a VT_R8 1.0 would be 0";
  EXPECT_EQ(host::VariantToInt(Var::Real(6.0).v), 6);
  EXPECT_EQ(host::VariantToInt(Var::Real(-3.0).v), -3);
  EXPECT_EQ(host::VariantToInt(Var::Text("6").v), 6);
  EXPECT_EQ(host::VariantToInt(Var::Text("-17").v), -17);
  EXPECT_EQ(host::VariantToInt(Var::Text("").v), 0);
  EXPECT_EQ(host::VariantToInt(Var::Text("abc").v), 0);
  // 1e12 is beyond the 32-bit maximum of 2147483647; the result is 0, neither clamped nor cut to
  // its low bits.
  EXPECT_EQ(host::VariantToInt(Var::Real(1e12).v), 0) << "overflow counts as no number";
}

TEST(VariantArgs, TextFromOtherTypes) {
  Var nullText;
  nullText.v.vt = VT_BSTR;
  nullText.v.bstrVal = nullptr;
  Var empty;
  EXPECT_EQ(host::VariantToCp1251(nullText.v), "");
  EXPECT_EQ(host::VariantToCp1251(empty.v), "");
  EXPECT_EQ(host::VariantToCp1251(Var::Int(250).v), "250");
  EXPECT_EQ(host::VariantToCp1251(Var::Real(25.0).v), "25");
  EXPECT_EQ(host::VariantToCp1251(Var::Text("Ёж").v), "\xA8\xE6");
  // The snowman has no windows-1251 code, so the whole character becomes one question mark,
  // however many bytes it takes in UTF-8.
  EXPECT_EQ(host::VariantToCp1251(Var::Text("a☃b").v), "a?b");
}

TEST(VariantArgs, MissingParametersCountAsEmpty) {
  // The valid indexes are 0 and 1. Indexes 2 and 5 lie past the end and -1 before the start, so
  // both bounds are tried.
  Params two(2);
  two.Set(0, Var::Real(2.0).v);
  two.Set(1, Var::Text("Почта").v);
  EXPECT_EQ(host::GetIntParam(two.array, 0), 2);
  EXPECT_EQ(host::GetStringParam(two.array, 1), "\xCF\xEE\xF7\xF2\xE0");
  EXPECT_EQ(host::GetStringParam(two.array, 2), "");
  EXPECT_EQ(host::GetIntParam(two.array, 5), 0);
  EXPECT_EQ(host::GetIntParam(two.array, -1), 0);
  EXPECT_EQ(host::GetStringParam(nullptr, 0), "");
  EXPECT_EQ(host::GetIntParam(nullptr, 0), 0);

  // PutStringParam takes windows-1251 bytes, while Utf8Text reads the element back as UTF-8: five
  // bytes in, five Cyrillic letters out.
  EXPECT_TRUE(host::PutStringParam(two.array, 1, "\xD2\xE5\xEA\xF1\xF2"));
  EXPECT_EQ(two.Get(1).Utf8Text(), "Текст");
  // A read outside the array falls back to a default, but a write has nowhere to go and has to say
  // so by returning false.
  EXPECT_FALSE(host::PutStringParam(two.array, 2, "x"));
  EXPECT_FALSE(host::PutStringParam(nullptr, 0, "x"));
}

// A connect with a null or short parameter array runs with "" for what is
// missing: no crash, and a server name of "" simply does not connect.
TEST(VariantArgs, ConnectMethodsTakeNullAndShortArrays) {
  Component c;
  for (const char* name : {"ConnectForSending", "ConnectForReply"}) {
    const LONG number = c.Method(name);
    Var result;
    SAFEARRAY* none = nullptr;
    EXPECT_EQ(c.ext->CallAsFunc(number, &result.v, &none), S_OK) << name;
    EXPECT_EQ(result.v.vt, VT_I4);
    EXPECT_EQ(result.v.lVal, 0);
    EXPECT_EQ(c.ext->CallAsFunc(number, &result.v, nullptr), S_OK) << name;
    EXPECT_EQ(result.v.lVal, 0);
    Params empty(0);
    EXPECT_EQ(c.ext->CallAsFunc(number, &result.v, &empty.array), S_OK) << name;
    EXPECT_EQ(result.v.lVal, 0);
    EXPECT_EQ(c.ext->CallAsProc(number, nullptr), S_OK) << name;
  }
  // A failed connect is no failed call, but it says why.
  const std::vector<std::string> reports = c.TakeReports();
  EXPECT_EQ(reports.size(), 8u);
  for (const std::string& report : reports)
    EXPECT_EQ(report, "Неверная строка сервера: не указано имя сервера!");
}

}  // namespace
}  // namespace tavrel::testing
