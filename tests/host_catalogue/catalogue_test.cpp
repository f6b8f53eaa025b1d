// The catalogue as the host sees it through ILanguageExtender: lookups by
// name in both languages, names by number, parameter counts, defaults,
// return flags and calls beyond the catalogue.
#include <gtest/gtest.h>

#include <string>

#include "charset/cp1251.h"
#include "component.h"

namespace tavrel::testing {
namespace {

// Holds the expected number and the two spellings of every member in two tables, and checks the
// component's answers against them. The lookup tests go from name to number, and the naming test
// goes back from number to upper-cased name. ChangeCase and MixedCase derive the letter-case
// variants, so the tables carry one spelling per language. Each fixture test gets a fresh
// Component, so no state passes between them. The last test needs no component and checks the code
// page's upper-casing by itself.
struct Member {
  long number;
  const char* english;
  const char* russian;
};

// Numbers run from 0 without gaps, so the last row, 23, agrees with the count of 24 in
// CountsAndExtensionName. A new property needs a row here and a new count there.
const Member kProperties[] = {
    {0, "ServerResponseLine", "СтрокаОтветаСервера"},
    {1, "ErrorCode", "КодОшибки"},
    {2, "TextMessage", "ТекстСообщения"},
    {3, "SubjectMessage", "ТемаСообщения"},
    {4, "Header", "Заголовок"},
    {5, "Mode", "Режим"},
    {6, "Client", "Адресат"},
    {7, "From", "От"},
    {8, "CopyTo", "Копия"},
    {9, "BlindCopyTo", "СкрытаяКопия"},
    {10, "ReplyTo", "АдресОтвета"},
    {11, "HtmlMessage", "HTMLСообщения"},
    {12, "MessageUID", "ИдентификаторНаСервере"},
    {13, "MessageSize", "РазмерСообщения"},
    {14, "MessageComplete", "СообщениеПолностью"},
    {15, "Priority", "Важность"},
    {16, "ReadReceiptTo", "УведомлениеОПрочтении"},
    {17, "InReplyTo", "ВОтвет"},
    {18, "MessageID", "ИдентификаторПисьма"},
    {19, "PartialDelivery", "ЧастичнаяОтправка"},
    {20, "RefusedRecipients", "ОтклоненныеАдресаты"},
    {21, "DeliveryNotify", "УведомлениеОДоставке"},
    {22, "RefreshToken", "ТокенОбновления"},
    {23, "LogFile", "ФайлПротокола"},
};

// A method's number is also its index into the two arrays of MethodShapes, so a method added here
// needs an entry in both, besides the new count.
const Member kMethods[] = {
    {0, "MessageHaveAttach", "СообщениеИмеетВложения"},
    {1, "ConnectForSending", "ПодключитьсяДляОтправки"},
    {2, "ConnectForReply", "ПодключитьсяДляПолучения"},
    {3, "SelectMessages", "ВыбратьСообщения"},
    {4, "GetMessage", "ПолучитьСообщение"},
    {5, "GetAttachment", "ПолучитьВложение"},
    {6, "CreateMessage", "СоздатьСообщение"},
    {7, "AddAttachment", "ДобавитьВложение"},
    {8, "Disconnect", "Отключиться"},
    {9, "Send", "Отправить"},
    {10, "Delete", "Удалить"},
    {11, "MarkRead", "ОтметитьПрочитанным"},
    {12, "AddInlineImage", "ДобавитьВстроенноеИзображение"},
    {13, "AddHeader", "ДобавитьЗаголовок"},
};

// Letter case changed in UTF-8 text, Latin and Cyrillic (А-Я, Ё).
std::string ChangeCase(const std::string& utf8, bool upper) {
  // Works on UTF-16, where each letter handled here is a single unit and a change of case is plain
  // arithmetic. In UTF-8 the same change could touch both bytes of a Cyrillic letter.
  std::u16string wide;
  BSTR b = MakeBstr(utf8);
  wide.assign(reinterpret_cast<const char16_t*>(b), SysStringLen(b));
  SysFreeString(b);
  for (auto& c : wide) {
    if (upper) {
      // а-я lie 0x20 above А-Я, just as a-z lie above A-Z: 0x43F (п) becomes 0x41F (П). Ё and ё
      // stand outside those ranges, 0x50 apart, and need their own branch.
      if ((c >= u'a' && c <= u'z') || (c >= 0x430 && c <= 0x44F)) c -= 0x20;
      else if (c == 0x451) c = 0x401;
    } else {
      if ((c >= u'A' && c <= u'Z') || (c >= 0x410 && c <= 0x42F)) c += 0x20;
      else if (c == 0x401) c = 0x451;
    }
  }
  BSTR out = SysAllocStringLen(reinterpret_cast<const OLECHAR*>(wide.data()),
                               static_cast<UINT>(wide.size()));
  std::string text = Utf8(out);
  SysFreeString(out);
  return text;
}

// Every other letter upper-cased, the rest lower-cased.
std::string MixedCase(const std::string& utf8) {
  std::string lower = ChangeCase(utf8, false), upper = ChangeCase(utf8, true), out;
  // Same lengths in UTF-8: the case pairs used here have equal widths.
  bool up = true;
  // Steps by whole characters, not bytes, so a two-byte Cyrillic letter is never split between the
  // two strings. "Send" gives "SeNd".
  for (std::size_t i = 0; i < lower.size();) {
    const unsigned char b = static_cast<unsigned char>(lower[i]);
    // The lead byte tells the length: below 0x80 one byte, below 0xE0 two, otherwise three.
    // Four-byte characters are not handled; the tables have none.
    const std::size_t len = b < 0x80 ? 1 : b < 0xE0 ? 2 : 3;
    out += (up ? upper : lower).substr(i, len);
    up = !up;
    i += len;
  }
  return out;
}

class Catalogue : public ::testing::Test {
 protected:
  Component c;
  ILanguageExtender* ext() { return c.ext; }
};

TEST_F(Catalogue, CountsAndExtensionName) {
  LONG count = 0;
  EXPECT_EQ(ext()->GetNProps(&count), S_OK);
  EXPECT_EQ(count, 24);
  EXPECT_EQ(ext()->GetNMethods(&count), S_OK);
  EXPECT_EQ(count, 14);
  BSTR name = nullptr;
  EXPECT_EQ(ext()->RegisterExtensionAs(&name), S_OK);
  EXPECT_EQ(Utf8(name), "Tavrel");
  SysFreeString(name);
}

TEST_F(Catalogue, EveryNameFoundInAnyLetterCase) {
  // Generic over the array type because the two tables differ in length and the range-for needs a
  // real array, not a pointer.
  auto check = [&](const auto& members, bool isProperty) {
    for (const Member& m : members)
      for (const std::string name : {m.english, m.russian})
        for (const std::string& variant :
             {name, ChangeCase(name, true), ChangeCase(name, false), MixedCase(name)}) {
          const long found = isProperty ? c.Property(variant) : c.Method(variant);
          EXPECT_EQ(found, m.number) << variant;
        }
  };
  check(kProperties, true);
  check(kMethods, false);
}

TEST_F(Catalogue, LookupResultsAndRefusals) {
  struct Row {
    bool property;
    const char* name;
    long number;
    HRESULT hr;
  };
  const Row rows[] = {
      {true, "sErVeRrEsPoNsElInE", 0, S_OK},
      {false, "отправить", 9, S_OK},
      {false, "ОТКЛЮЧИТЬСЯ", 8, S_OK},
      {true, "от", 7, S_OK},
      {false, "Send ", -1, S_FALSE},      // no trimming
      {false, " Send", -1, S_FALSE},
      {false, "Sen", -1, S_FALSE},         // no prefixes
      {false, "Sendd", -1, S_FALSE},
      {false, "", -1, S_FALSE},
      {false, "Send,Отправить", -1, S_FALSE},  // the whole table entry is no name
      {false, "Mode", -1, S_FALSE},        // a property is no method
      {true, "Send", -1, S_FALSE},
      {true, "Pежим", -1, S_FALSE},       // Latin P in a Russian name
      {false, "Send☃", -1, S_FALSE},      // a character windows-1251 lacks
      {false, "Send?", -1, S_FALSE},
  };
  for (const Row& row : rows) {
    BSTR name = MakeBstr(row.name);
    // 99 is neither a member's number nor -1, so a lookup that leaves the output unwritten fails
    // the comparison below.
    LONG number = 99;
    const HRESULT hr =
        row.property ? ext()->FindProp(name, &number) : ext()->FindMethod(name, &number);
    SysFreeString(name);
    EXPECT_EQ(hr, row.hr) << row.name;
    EXPECT_EQ(number, row.number) << row.name;
  }
  // An unknown name is an ordinary answer, S_FALSE with -1, and must not reach the host as an
  // error report.
  EXPECT_TRUE(c.host.reports.empty());
}

TEST_F(Catalogue, NamesByNumberAndAlias) {
  struct Row {
    bool property;
    LONG number;
    LONG alias;
    const char* name;
    HRESULT hr;
  };
  // Alias 0 is the English name and 1 the Russian. Another alias of an existing member still gives
  // S_OK with an empty name; only a number outside the catalogue gives S_FALSE.
  const Row rows[] = {
      {true, 6, 0, "CLIENT", S_OK},
      {true, 7, 1, "ОТ", S_OK},
      {true, 0, 1, "СТРОКАОТВЕТАСЕРВЕРА", S_OK},
      {true, 0, 2, "", S_OK},
      {true, 0, -1, "", S_OK},
      {true, 8, 1, "КОПИЯ", S_OK},
      {true, 11, 1, "HTMLСООБЩЕНИЯ", S_OK},
      {true, 12, 0, "MESSAGEUID", S_OK},
      {true, 23, 1, "ФАЙЛПРОТОКОЛА", S_OK},
      {true, 24, 0, "", S_FALSE},
      {true, -1, 0, "", S_FALSE},
      {false, 0, 0, "MESSAGEHAVEATTACH", S_OK},
      {false, 10, 1, "УДАЛИТЬ", S_OK},
      {false, 2, 1, "ПОДКЛЮЧИТЬСЯДЛЯПОЛУЧЕНИЯ", S_OK},
      {false, 11, 1, "ОТМЕТИТЬПРОЧИТАННЫМ", S_OK},
      {false, 13, 0, "ADDHEADER", S_OK},
      {false, 14, 0, "", S_FALSE},
      {false, -1, 1, "", S_FALSE},
  };
  for (const Row& row : rows) {
    BSTR name = nullptr;
    const HRESULT hr = row.property ? ext()->GetPropName(row.number, row.alias, &name)
                                    : ext()->GetMethodName(row.number, row.alias, &name);
    EXPECT_EQ(hr, row.hr) << row.number << "/" << row.alias;
    // Checked apart from the text, since SysStringLen gives 0 for a null BSTR as well as for an
    // empty one.
    ASSERT_NE(name, nullptr) << "an empty BSTR, not a null one";
    EXPECT_EQ(Utf8(name), row.name) << row.number << "/" << row.alias;
    SysFreeString(name);
  }
  // Every name handed out finds its own member again.
  for (const Member& m : kMethods)
    for (LONG alias : {0, 1}) {
      BSTR name = nullptr;
      ext()->GetMethodName(m.number, alias, &name);
      EXPECT_EQ(c.Method(Utf8(name)), m.number);
      EXPECT_EQ(Utf8(name), ChangeCase(alias == 0 ? m.english : m.russian, true));
      SysFreeString(name);
    }
  // Only the spelling is compared here; the upper-cased property names are looked up in
  // EveryNameFoundInAnyLetterCase.
  for (const Member& m : kProperties)
    for (LONG alias : {0, 1}) {
      BSTR name = nullptr;
      ext()->GetPropName(m.number, alias, &name);
      EXPECT_EQ(Utf8(name), ChangeCase(alias == 0 ? m.english : m.russian, true));
      SysFreeString(name);
    }
}

TEST_F(Catalogue, MethodShapes) {
  const LONG params[] = {0, 3, 3, 0, 0, 2, 2, 2, 0, 0, 0, 0, 2, 2};
  const BOOL returns[] = {1, 1, 1, 1, 1, 1, 0, 0, 0, 1, 1, 1, 1, 1};
  for (LONG m = 0; m < 14; ++m) {
    // Starts at a value no method has, because 0 is a valid count and would hide an output left
    // unwritten.
    LONG count = -5;
    EXPECT_EQ(ext()->GetNParams(m, &count), S_OK);
    EXPECT_EQ(count, params[m]) << m;
    BOOL has = 7;
    EXPECT_EQ(ext()->HasRetVal(m, &has), S_OK);
    EXPECT_EQ(has, returns[m]) << m;
  }
  // For a number outside the catalogue the two calls differ: GetNParams writes 0, while HasRetVal
  // leaves its output alone.
  for (LONG m : {14, -1, 1000}) {
    LONG count = -5;
    EXPECT_EQ(ext()->GetNParams(m, &count), S_FALSE);
    EXPECT_EQ(count, 0);
    BOOL has = 7;
    EXPECT_EQ(ext()->HasRetVal(m, &has), S_FALSE);
    EXPECT_EQ(has, 7) << "left unwritten";
  }
}

TEST_F(Catalogue, ParameterDefaults) {
  struct Row {
    LONG method, param;
    VARTYPE vt;
  };
  // Method 6 answers the integer 0 for whatever parameter number is asked, even 7 or -1. Elsewhere
  // a parameter without a default, one past the last, or an unknown method gives VT_EMPTY, still
  // with S_OK.
  const Row rows[] = {{6, 0, VT_I4}, {6, 1, VT_I4}, {6, 7, VT_I4}, {6, -1, VT_I4},
                      {1, 0, VT_EMPTY}, {2, 2, VT_EMPTY}, {5, 0, VT_EMPTY}, {14, 0, VT_EMPTY},
                      // ConnectForSending's user and password: empty strings.
                      {1, 1, VT_BSTR}, {1, 2, VT_BSTR}, {1, 3, VT_EMPTY},
                      // AddAttachment's shown name: the empty string.
                      {7, 0, VT_EMPTY}, {7, 1, VT_BSTR}};
  for (const Row& row : rows) {
    // Starts non-zero, so the check for 0 below shows that the default was really written.
    Var value = Var::Int(55);
    EXPECT_EQ(ext()->GetParamDefValue(row.method, row.param, &value.v), S_OK);
    EXPECT_EQ(value.v.vt, row.vt) << row.method << "/" << row.param;
    if (row.vt == VT_I4) {
      EXPECT_EQ(value.v.lVal, 0);
    }
    if (row.vt == VT_BSTR) {
      EXPECT_EQ(SysStringLen(value.v.bstrVal), 0u);
    }
  }
}

TEST_F(Catalogue, CallsBeyondTheCatalogueRunNothing) {
  Var before;
  ASSERT_EQ(c.Get("ErrorCode", before), S_OK);
  for (LONG m : {14, -1, 12345}) {
    // Three arguments are as many as any catalogue method takes.
    Params params(3);
    EXPECT_EQ(ext()->CallAsProc(m, &params.array), S_FALSE) << m;
    // Filled beforehand, so VT_EMPTY afterwards shows that the refused call cleared the result.
    Var result = Var::Int(9);
    EXPECT_EQ(ext()->CallAsFunc(m, &result.v, &params.array), S_FALSE) << m;
    EXPECT_EQ(result.v.vt, VT_EMPTY);
  }
  EXPECT_TRUE(c.host.reports.empty());
  Var after;
  ASSERT_EQ(c.Get("ErrorCode", after), S_OK);
  EXPECT_EQ(after.v.lVal, before.v.lVal);
}

// The names are compared after windows-1251 upper-casing, so that must know
// every Cyrillic letter of the code page, not only а-я.
TEST(Cp1251Upper, EveryLowerCaseLetterOfTheCodePage) {
  for (int b = 0; b < 256; ++b) {
    const char16_t lower = charset::Cp1251ToUnicode(static_cast<unsigned char>(b));
    char16_t upper = lower;
    // Expected pairs are worked out in Unicode, since the code page keeps no single distance: а is
    // 0xE0 and А 0xC0, but ё is 0xB8 and Ё 0xA8. For byte 0xB8, lower is 0x451 and upper 0x401.
    // Bytes matching no branch must come back unchanged.
    if ((lower >= u'a' && lower <= u'z') || (lower >= 0x430 && lower <= 0x44F)) upper = lower - 0x20;
    else if (lower >= 0x450 && lower <= 0x45F) upper = lower - 0x50;
    else if (lower == 0x491) upper = 0x490;
    const char16_t got =
        charset::Cp1251ToUnicode(charset::UpperCp1251(static_cast<unsigned char>(b)));
    EXPECT_EQ(static_cast<int>(got), static_cast<int>(upper)) << "byte " << b;
  }
  // The whole-text form agrees with the byte form on every byte.
  std::string all;
  // Begins with a zero byte, so the whole-text form must go by the length and not stop at a
  // terminator.
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  const std::string upper = charset::UpperCp1251(std::string_view(all));
  ASSERT_EQ(upper.size(), all.size());
  for (int b = 0; b < 256; ++b)
    EXPECT_EQ(static_cast<unsigned char>(upper[b]), charset::UpperCp1251(static_cast<unsigned char>(b))) << "byte " << b;
}

}  // namespace
}  // namespace tavrel::testing
