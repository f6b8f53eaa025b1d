// The eight properties through GetPropVal and SetPropVal: what each gives,
// which refuse, with which message, and that a refusal changes nothing.
#include <gtest/gtest.h>
#include "skip.h"

#include "component.h"

namespace tavrel::testing {
namespace {

const char kNoMessage[] = "Не выбрано сообщение!";
const char kReadOnly[] = "Данное свойство только для чтения!";

// GoogleTest builds a new fixture object for each test, so a record or setting left in the
// component by one test is not seen by the next.
class Properties : public ::testing::Test {
 protected:
  Component c;
  ILanguageExtender* ext() { return c.ext; }

  // A current record, made by CreateMessage as a script would make it.
  bool MakeRecord() {
    if (c.Call("CreateMessage", {"0", "0"}) == S_OK) return true;
    // A refused CreateMessage leaves its report behind; taking it here hands the caller an empty
    // list along with the false, which the tests turn into a skip.
    c.TakeReports();
    return false;
  }
  HRESULT Read(LONG number, Var& value) {
    // Frees the text of an earlier read and resets the type to VT_EMPTY, so one Var can serve
    // several reads in a row without leaking a BSTR.
    VariantClear(&value.v);
    return ext()->GetPropVal(number, &value.v);
  }
  HRESULT Write(LONG number, const Var& value) {
    // SetPropVal takes a non-const pointer; the cast lets a test pass temporaries and write one
    // const Var to many properties.
    return ext()->SetPropVal(number, const_cast<VARIANT*>(&value.v));
  }
};

TEST_F(Properties, WithoutARecordOnlyTheServerReplyAndModeAreReadable) {
  Var value;
  ASSERT_EQ(Read(0, value), S_OK);
  EXPECT_EQ(value.v.vt, VT_BSTR);
  EXPECT_EQ(value.Utf8Text(), "") << "empty, not a space";
  ASSERT_EQ(Read(1, value), S_OK);
  EXPECT_EQ(value.v.vt, VT_I4);
  // Mode is the component's state: a script may ask it right after a connect.
  ASSERT_EQ(Read(5, value), S_OK);
  EXPECT_EQ(value.v.vt, VT_I4);
  EXPECT_EQ(value.v.lVal, 0);
  EXPECT_TRUE(c.host.reports.empty());

  // 18 to 23 are left out because they read without a record. 30 lies past the 24 numbers of the
  // flag table, yet it too gets the no-record message, so that check comes before the number is
  // judged.
  for (LONG number : {2, 3, 4, 6, 7, 8, 12, 13, 17, 30}) {
    Var got = Var::Int(3);
    EXPECT_EQ(Read(number, got), E_FAIL) << number;
    EXPECT_EQ(got.v.vt, VT_EMPTY) << number;
    // Must stop the test on a mismatch, since the lines below index reports[0].
    ASSERT_EQ(c.host.reports.size(), 1u) << number;
    EXPECT_EQ(c.host.reports[0].description, kNoMessage);
    EXPECT_EQ(c.host.reports[0].source, "Таврель");
    EXPECT_EQ(c.host.reports[0].wCode, 1006);
    EXPECT_TRUE(c.host.reports[0].propertyNameNull);
    // Without this the next number would find two reports and fail the size check.
    c.TakeReports();
  }
}

TEST_F(Properties, EveryWriteWithoutARecordIsRefusedFirst) {
  const Var text = Var::Text("x");
  // 0, 1, 4 and 5 answer with the read-only text once a record exists; here they give the
  // no-record text, which shows the order of the two checks. 19, 21 and 23 are absent because they
  // can be written without a record.
  for (LONG number : {0, 1, 2, 3, 4, 5, 6, 7, 8, 11, 12, 15, 18, 30}) {
    EXPECT_EQ(Write(number, text), E_FAIL) << number;
    EXPECT_EQ(c.TakeReports(), std::vector<std::string>{kNoMessage}) << number;
  }
}

TEST_F(Properties, ReadableAndWritableFlags) {
  // Indexed by property number, 0 to 23; for example 4 is read-only and 6 is writable.
  const BOOL writable[] = {0, 0, 1, 1, 0, 0, 1, 1, 1, 1, 1, 1,
                           0, 0, 0, 1, 1, 1, 0, 1, 0, 1, 0, 1};
  for (LONG number = 0; number < 24; ++number) {
    // 7 is neither TRUE nor FALSE, so a match proves that the call wrote the flag.
    BOOL flag = 7;
    EXPECT_EQ(ext()->IsPropReadable(number, &flag), S_OK);
    EXPECT_EQ(flag, 1);
    flag = 7;
    EXPECT_EQ(ext()->IsPropWritable(number, &flag), S_OK);
    EXPECT_EQ(flag, writable[number]) << number;
  }
  BOOL flag = 7;
  // The two queries differ past the table: 30 is reported readable with S_OK, while the writable
  // query gives S_FALSE.
  EXPECT_EQ(ext()->IsPropReadable(30, &flag), S_OK);
  EXPECT_EQ(flag, 1);
  flag = 7;
  EXPECT_EQ(ext()->IsPropWritable(30, &flag), S_FALSE);
  EXPECT_EQ(flag, 7) << "left unwritten";
  EXPECT_TRUE(c.host.reports.empty());
}

TEST_F(Properties, ARecordGivesSpacesForEmptyFieldsAndModeAsANumber) {
  if (!MakeRecord()) TAVREL_SKIP() << "CreateMessage is not in this build yet";
  for (LONG number : {2, 3, 4, 6, 7, 8, 9, 10, 11}) {
    Var value;
    ASSERT_EQ(Read(number, value), S_OK) << number;
    // An empty record field reads as one space, unlike property 0, which reads as "".
    EXPECT_EQ(value.Utf8Text(), " ") << number;
  }
  Var mode;
  ASSERT_EQ(Read(5, mode), S_OK);
  EXPECT_EQ(mode.v.vt, VT_I4);
  EXPECT_EQ(mode.v.lVal, 0);
  Var beyond = Var::Int(3);
  // 24 is the first number past the table. With a record present it gives S_FALSE and no report,
  // not E_FAIL.
  EXPECT_EQ(Read(24, beyond), S_FALSE);
  EXPECT_EQ(beyond.v.vt, VT_EMPTY);
  EXPECT_EQ(Write(24, Var::Text("x")), S_FALSE);
  // The new fields are the record's own, written and read back.
  for (LONG number : {8, 9, 10, 11}) {
    // The number is part of the text, so a read that returned another field's value would not
    // match.
    ASSERT_EQ(Write(number, Var::Text("Копия " + std::to_string(number))), S_OK);
    Var value;
    ASSERT_EQ(Read(number, value), S_OK);
    EXPECT_EQ(value.Utf8Text(), "Копия " + std::to_string(number));
  }
  EXPECT_TRUE(c.host.reports.empty());
}

// Settings and results of the object stand without a record; numbers are
// written as numbers or as their decimal text, and nothing else.
TEST_F(Properties, ObjectPropertiesNeedNoRecord) {
  struct Row {
    LONG number;
    bool isNumber;
  };
  for (const Row& row : {Row{18, false}, Row{19, true}, Row{20, false}, Row{21, true},
                         Row{22, false}, Row{23, false}}) {
    Var value;
    ASSERT_EQ(Read(row.number, value), S_OK) << row.number;
    EXPECT_EQ(value.v.vt, row.isNumber ? VT_I4 : VT_BSTR) << row.number;
  }
  ASSERT_EQ(Write(19, Var::Int(1)), S_OK);
  ASSERT_EQ(Write(21, Var::Text("6")), S_OK);
  ASSERT_EQ(Write(23, Var::Text("/tmp/протокол.log")), S_OK);
  EXPECT_TRUE(c.host.reports.empty());
  // The whole text must be a number that fits 32 bits: "1x" is not taken as 1, and 99999999999
  // exceeds 2147483647. This is stricter than VariantToInt, which turns "" and "abc" into 0.
  for (const char* bad : {"", "1x", "двa", "99999999999"}) {
    EXPECT_EQ(Write(21, Var::Text(bad)), E_FAIL) << bad;
    ASSERT_EQ(c.TakeReports().size(), 1u) << bad;
  }
  Var value;
  ASSERT_EQ(Read(19, value), S_OK);
  EXPECT_EQ(value.v.lVal, 1);
  ASSERT_EQ(Read(21, value), S_OK);
  EXPECT_EQ(value.v.lVal, 6) << "a refused write changes nothing";
  ASSERT_EQ(Read(23, value), S_OK);
  EXPECT_EQ(value.Utf8Text(), "/tmp/протокол.log");
  EXPECT_EQ(Write(20, Var::Text("x")), E_FAIL) << "read only";
  EXPECT_EQ(Write(22, Var::Text("x")), E_FAIL) << "read only";
}

TEST_F(Properties, ReadOnlyPropertiesRefuseAndNothingChanges) {
  if (!MakeRecord()) TAVREL_SKIP() << "CreateMessage is not in this build yet";
  ASSERT_EQ(Write(2, Var::Text("kept")), S_OK);
  for (LONG number : {0, 1, 4, 5}) {
    // "7" is valid decimal text, so the refusal comes from the property being read-only and not
    // from a failed conversion.
    EXPECT_EQ(Write(number, Var::Text("7")), E_FAIL) << number;
    EXPECT_EQ(c.TakeReports(), std::vector<std::string>{kReadOnly}) << number;
  }
  // The record is still current and untouched.
  Var value;
  ASSERT_EQ(Read(2, value), S_OK);
  EXPECT_EQ(value.Utf8Text(), "kept");
  ASSERT_EQ(Read(4, value), S_OK);
  EXPECT_EQ(value.Utf8Text(), " ");
  ASSERT_EQ(Read(0, value), S_OK);
  EXPECT_EQ(value.Utf8Text(), "");
}

TEST_F(Properties, WrittenTextsReadBackThroughWindows1251) {
  if (!MakeRecord()) TAVREL_SKIP() << "CreateMessage is not in this build yet";
  struct Row {
    const char* name;
    const char* written;
    const char* read;
  };
  const Row rows[] = {
      {"TextMessage", "Привет, мир!\r\nВторая строка ёЁ №", "Привет, мир!\r\nВторая строка ёЁ №"},
      {"ТемаСообщения", "Тема € «кавычки»", "Тема € «кавычки»"},
      {"Адресат", "Иван <ivan@example.test>", "Иван <ivan@example.test>"},
      {"From", "Snow ☃ man 中", "Snow ? man ?"},  // the code page lacks them
      {"от", "Ґалина Її Ђђ", "Ґалина Її Ђђ"},
  };
  for (const Row& row : rows) {
    // The temporary Var lives until the end of the full expression, so its VARIANT stays valid
    // throughout Set.
    ASSERT_EQ(c.Set(row.name, Var::Text(row.written).v), S_OK) << row.name;
    Var value;
    ASSERT_EQ(c.Get(row.name, value), S_OK) << row.name;
    EXPECT_EQ(value.Utf8Text(), row.read) << row.name;
  }
  EXPECT_TRUE(c.host.reports.empty());
}

TEST_F(Properties, WrittenValuesOfOtherTypesAreCoercedToText) {
  if (!MakeRecord()) TAVREL_SKIP() << "CreateMessage is not in this build yet";
  Var nullText;
  nullText.v.vt = VT_BSTR;
  // A null BSTR is a legal empty string in COM, and VariantClear accepts it when the Var is
  // destroyed.
  nullText.v.bstrVal = nullptr;
  Var empty;
  struct Row {
    // Var cannot be copied, so the rows point into named locals that must outlive the loop.
    const VARIANT* value;
    const char* read;
  };
  const Var number = Var::Int(-42);
  const Var whole = Var::Real(7.0);
  const Row rows[] = {
      {&number.v, "-42"},
      {&whole.v, "7"},
      {&nullText.v, " "},  // "" stored, read back as the empty field
      {&empty.v, " "},
  };
  // All rows go to property 2 in order. The null text follows "7", so reading " " proves that it
  // replaced the stored value and was not ignored.
  for (const Row& row : rows) {
    ASSERT_EQ(ext()->SetPropVal(2, const_cast<VARIANT*>(row.value)), S_OK);
    Var value;
    ASSERT_EQ(Read(2, value), S_OK);
    EXPECT_EQ(value.Utf8Text(), row.read);
  }
  EXPECT_TRUE(c.host.reports.empty());
}

}  // namespace
}  // namespace tavrel::testing
