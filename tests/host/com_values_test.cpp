// BSTR, VARIANT and SAFEARRAY helpers. On Linux they are ours; the Windows
// build runs the same tables against the system's own, which keeps ours
// honest. Text cases avoid fractions, whose separator follows the locale.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "platform/com.h"

namespace {

// Takes the length from the BSTR's own count, so zeros inside the text survive. A null BSTR and an
// empty one both come back as an empty string; a test that must tell them apart has to look at the
// pointer.
std::u16string Text(BSTR text) {
  return text ? std::u16string(reinterpret_cast<const char16_t*>(text), SysStringLen(text))
              : std::u16string();
}

// Stops at the first zero, so text with a zero inside must go through SysAllocStringLen instead.
// The caller frees the result.
BSTR Bstr(const char16_t* text) { return SysAllocString(reinterpret_cast<const OLECHAR*>(text)); }

TEST(Bstr, KeepsItsByteLengthBeforeTheTextAndAZeroAfterIt) {
  // The count is passed explicitly: 'a', zero, 'b', 'c' make 4 units of 2 bytes each, hence the 8
  // bytes expected below.
  BSTR text = SysAllocStringLen(reinterpret_cast<const OLECHAR*>(u"a\0bc"), 4);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(SysStringLen(text), 4u);
  EXPECT_EQ(SysStringByteLen(text), 8u);
  std::uint32_t prefix = 0;
  // A BSTR points at its text, not at the start of its block; the 32-bit byte count sits in the
  // four bytes just before.
  std::memcpy(&prefix, reinterpret_cast<char*>(text) - 4, 4);
  EXPECT_EQ(prefix, 8u);
  // Index 4 is one past the counted text: the terminator, which the length leaves out.
  EXPECT_EQ(text[4], 0);
  EXPECT_EQ(Text(text), std::u16string(u"a\0bc", 4));
  SysFreeString(text);

  // Seven Cyrillic letters are seven UTF-16 units; a count of 14 would mean UTF-8 bytes were
  // counted.
  BSTR plain = Bstr(u"Таврель");
  EXPECT_EQ(SysStringLen(plain), 7u);
  SysFreeString(plain);
}

TEST(Bstr, NullAndEmptyAreDistinctButBothReadAsEmpty) {
  EXPECT_EQ(SysAllocString(nullptr), nullptr);
  EXPECT_EQ(SysStringLen(nullptr), 0u);
  EXPECT_EQ(SysStringByteLen(nullptr), 0u);
  SysFreeString(nullptr);
  BSTR empty = Bstr(u"");
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(SysStringLen(empty), 0u);
  SysFreeString(empty);
}

// A source VARIANT described in a table row.
struct Source {
  VARTYPE vt;
  // A double holds every 32-bit integer exactly, so one field serves all the numeric types.
  double number = 0;              // I2, I4, UI4, R8, BOOL (nonzero is true)
  const char16_t* text = nullptr; // BSTR; null is a null BSTR
};

// The caller owns the result and must clear it, since a BSTR source allocates. VT_EMPTY takes the
// default branch and carries no value. A null text still gives a VT_BSTR, with a null pointer,
// which is a different case from VT_EMPTY.
VARIANT Make(const Source& s) {
  VARIANT v;
  VariantInit(&v);
  v.vt = s.vt;
  switch (s.vt) {
    case VT_I2: v.iVal = static_cast<std::int16_t>(s.number); break;
    case VT_I4: v.lVal = static_cast<LONG>(s.number); break;
    case VT_UI4: v.ulVal = static_cast<ULONG>(s.number); break;
    case VT_R8: v.dblVal = s.number; break;
    case VT_BOOL: v.boolVal = s.number != 0 ? VARIANT_TRUE : VARIANT_FALSE; break;
    case VT_BSTR: v.bstrVal = s.text ? Bstr(s.text) : nullptr; break;
    default: break;
  }
  return v;
}

struct ChangeCase {
  const char* name;
  Source source;
  VARTYPE target;
  HRESULT result;
  // Compared only when the result is a success; rows that expect an error leave both this and the
  // text at their defaults.
  double number = 0;               // expected I2/I4/UI4/R8/BOOL value
  const char16_t* text = nullptr;  // expected BSTR text
};

// Flags are returned raw, so true reads as -1, not 1. The value for other types is one that no
// table row expects, so a wrong type cannot pass as a match.
double NumberOf(const VARIANT& v) {
  switch (v.vt) {
    case VT_I2: return v.iVal;
    case VT_I4: return v.lVal;
    case VT_UI4: return v.ulVal;
    case VT_R8: return v.dblVal;
    case VT_BOOL: return v.boolVal;
    default: return -12345;
  }
}

TEST(VariantChangeType, ConvertsAmongNumbersTextAndFlagsAsWindowsDoes) {
  // Halves go to the even neighbour: 2.5 gives 2, 3.5 gives 4, -2.5 gives -2. The range is judged
  // after rounding: 2147483647.4 becomes 2147483647 and fits, while 2147483648 is one too many. A
  // null BSTR converts to empty text but, like empty text, is a type mismatch as a number.
  const ChangeCase cases[] = {
      {"I4 to text", {VT_I4, 42}, VT_BSTR, S_OK, 0, u"42"},
      {"negative I4 to text", {VT_I4, -7}, VT_BSTR, S_OK, 0, u"-7"},
      {"whole R8 to text", {VT_R8, 3}, VT_BSTR, S_OK, 0, u"3"},
      {"huge R8 to text", {VT_R8, 1e20}, VT_BSTR, S_OK, 0, u"1E+20"},
      {"true to text", {VT_BOOL, 1}, VT_BSTR, S_OK, 0, u"-1"},
      {"false to text", {VT_BOOL, 0}, VT_BSTR, S_OK, 0, u"0"},
      {"empty to text", {VT_EMPTY}, VT_BSTR, S_OK, 0, u""},
      {"text to I4", {VT_BSTR, 0, u"123"}, VT_I4, S_OK, 123},
      {"signed text to I4", {VT_BSTR, 0, u"-45"}, VT_I4, S_OK, -45},
      {"spaced text to I4", {VT_BSTR, 0, u" 12 "}, VT_I4, S_OK, 12},
      {"letters to I4", {VT_BSTR, 0, u"abc"}, VT_I4, DISP_E_TYPEMISMATCH},
      {"digits then letters to I4", {VT_BSTR, 0, u"12abc"}, VT_I4, DISP_E_TYPEMISMATCH},
      {"empty text to I4", {VT_BSTR, 0, u""}, VT_I4, DISP_E_TYPEMISMATCH},
      {"null text to I4", {VT_BSTR, 0, nullptr}, VT_I4, DISP_E_TYPEMISMATCH},
      {"null text to text", {VT_BSTR, 0, nullptr}, VT_BSTR, S_OK, 0, u""},
      {"too big text to I4", {VT_BSTR, 0, u"3000000000"}, VT_I4, DISP_E_OVERFLOW},
      {"text to R8", {VT_BSTR, 0, u"42"}, VT_R8, S_OK, 42},
      {"R8 half down to even", {VT_R8, 2.5}, VT_I4, S_OK, 2},
      {"R8 half up to even", {VT_R8, 3.5}, VT_I4, S_OK, 4},
      {"negative R8 half to even", {VT_R8, -2.5}, VT_I4, S_OK, -2},
      {"R8 rounds to nearest", {VT_R8, 2.6}, VT_I4, S_OK, 3},
      {"R8 just inside I4", {VT_R8, 2147483647.4}, VT_I4, S_OK, 2147483647},
      {"R8 beyond I4", {VT_R8, 2147483648.0}, VT_I4, DISP_E_OVERFLOW},
      {"I4 beyond I2", {VT_I4, 40000}, VT_I2, DISP_E_OVERFLOW},
      {"I4 into I2", {VT_I4, -300}, VT_I2, S_OK, -300},
      {"negative text to UI4", {VT_BSTR, 0, u"-5"}, VT_UI4, DISP_E_OVERFLOW},
      {"empty to I4", {VT_EMPTY}, VT_I4, S_OK, 0},
      {"empty to R8", {VT_EMPTY}, VT_R8, S_OK, 0},
      {"empty to BOOL", {VT_EMPTY}, VT_BOOL, S_OK, VARIANT_FALSE},
      {"true to I4", {VT_BOOL, 1}, VT_I4, S_OK, -1},
      {"zero to BOOL", {VT_I4, 0}, VT_BOOL, S_OK, VARIANT_FALSE},
      {"five to BOOL", {VT_I4, 5}, VT_BOOL, S_OK, VARIANT_TRUE},
      {"I4 to R8", {VT_I4, -9}, VT_R8, S_OK, -9},
  };
  for (const ChangeCase& c : cases) {
    SCOPED_TRACE(c.name);
    VARIANT source = Make(c.source);
    VARIANT result;
    // The destination must be a valid VARIANT beforehand, because the conversion clears what it
    // holds.
    VariantInit(&result);
    ASSERT_EQ(VariantChangeType(&result, &source, 0, c.target), c.result);
    if (SUCCEEDED(c.result)) {
      ASSERT_EQ(result.vt, c.target);
      if (c.target == VT_BSTR)
        EXPECT_EQ(Text(result.bstrVal), c.text);
      else
        EXPECT_EQ(NumberOf(result), c.number);
    }
    VariantClear(&result);
    VariantClear(&source);
  }
}

TEST(VariantChangeType, ConvertsInPlace) {
  VARIANT v = Make({VT_BSTR, 0, u"77"});
  // Source and destination are the same VARIANT, so the text has to be read before it is released
  // to make room for the number.
  ASSERT_EQ(VariantChangeType(&v, &v, 0, VT_I4), S_OK);
  EXPECT_EQ(v.vt, VT_I4);
  EXPECT_EQ(v.lVal, 77);
  ASSERT_EQ(VariantChangeType(&v, &v, 0, VT_BSTR), S_OK);
  EXPECT_EQ(Text(v.bstrVal), u"77");
  VariantClear(&v);
}

TEST(VariantCopy, CopiesTextDeeplyAndClearEmpties) {
  VARIANT source = Make({VT_BSTR, 0, u"текст"});
  VARIANT copy;
  VariantInit(&copy);
  ASSERT_EQ(VariantCopy(&copy, &source), S_OK);
  EXPECT_EQ(copy.vt, VT_BSTR);
  // Different pointers show a second allocation; reading the copy again after the source is
  // cleared shows it does not depend on the first.
  EXPECT_NE(copy.bstrVal, source.bstrVal);
  EXPECT_EQ(Text(copy.bstrVal), u"текст");
  VariantClear(&source);
  EXPECT_EQ(source.vt, VT_EMPTY);
  EXPECT_EQ(Text(copy.bstrVal), u"текст");
  // Copying over a VARIANT that holds text releases that text first.
  VARIANT number = Make({VT_I4, 5});
  ASSERT_EQ(VariantCopy(&copy, &number), S_OK);
  // The copy holds a plain number from here on, so there is nothing left to release.
  EXPECT_EQ(copy.vt, VT_I4);
  EXPECT_EQ(copy.lVal, 5);
}

TEST(SafeArray, VectorOfVariantsIsBoundsCheckedAndHoldsCopies) {
  struct BoundCase {
    LONG lower;
    ULONG count;
  };
  // The upper bound is lower + count - 1, so these span 0 to 1, 1 to 3, and the single index -2.
  for (const BoundCase& b : {BoundCase{0, 2}, BoundCase{1, 3}, BoundCase{-2, 1}}) {
    SCOPED_TRACE(b.lower);
    SAFEARRAY* array = SafeArrayCreateVector(VT_VARIANT, b.lower, b.count);
    ASSERT_NE(array, nullptr);
    // 99 is no bound of any case, so an output left unwritten would show.
    LONG lower = 99, upper = 99;
    ASSERT_EQ(SafeArrayGetLBound(array, 1, &lower), S_OK);
    ASSERT_EQ(SafeArrayGetUBound(array, 1, &upper), S_OK);
    EXPECT_EQ(lower, b.lower);
    EXPECT_EQ(upper, b.lower + static_cast<LONG>(b.count) - 1);
    // Dimensions count from 1 and a vector has just one.
    EXPECT_EQ(SafeArrayGetLBound(array, 2, &lower), DISP_E_BADINDEX);

    VARIANT text = Make({VT_BSTR, 0, u"первый"});
    for (LONG outside : {b.lower - 1, upper + 1}) {
      EXPECT_EQ(SafeArrayPutElement(array, &outside, &text), DISP_E_BADINDEX);
      VARIANT got;
      VariantInit(&got);
      EXPECT_EQ(SafeArrayGetElement(array, &outside, &got), DISP_E_BADINDEX);
    }
    LONG last = upper;
    ASSERT_EQ(SafeArrayPutElement(array, &last, &text), S_OK);
    VariantClear(&text);  // the array holds its own copy

    VARIANT first, second;
    VariantInit(&first);
    VariantInit(&second);
    // Each read hands out its own copy, so the two pointers differ and both must be cleared.
    ASSERT_EQ(SafeArrayGetElement(array, &last, &first), S_OK);
    ASSERT_EQ(SafeArrayGetElement(array, &last, &second), S_OK);
    EXPECT_EQ(Text(first.bstrVal), u"первый");
    EXPECT_NE(first.bstrVal, second.bstrVal);
    VariantClear(&first);
    VariantClear(&second);

    LONG start = b.lower;
    VARIANT untouched;
    VariantInit(&untouched);
    ASSERT_EQ(SafeArrayGetElement(array, &start, &untouched), S_OK);
    // An element never written reads as VT_EMPTY. In the one-element case the first index is also
    // the last, which holds the text, so the check is skipped there.
    if (start != last) {
      EXPECT_EQ(untouched.vt, VT_EMPTY);
    }
    VariantClear(&untouched);
    EXPECT_EQ(SafeArrayDestroy(array), S_OK);
  }
}

TEST(CoTaskMem, AllocatesAndFrees) {
  void* block = CoTaskMemAlloc(64);
  ASSERT_NE(block, nullptr);
  // Writes the full 64 bytes, so a block smaller than requested can show up as corruption.
  std::memset(block, 0xAB, 64);
  CoTaskMemFree(block);
  CoTaskMemFree(nullptr);
}

}  // namespace
