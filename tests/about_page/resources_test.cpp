// What the registered AddIn.dll carries, read back through the system: the
// registered type library with both classes and the contract's interfaces,
// the string table against the catalogue's constant table, each resource in
// its language, dialog 203's template and the version block.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "charset/cp1251.h"
#include "host/catalogue.h"
#include "platform/dialog_template.h"
#include "about_page/page_site.h"

namespace tavrel::about_test {
namespace {

// Reads the registered DLL back through Windows and compares it with literal expectations and with
// the host catalogue linked into the tests. Module brings the DLL into the process by making one
// page object per suite and then takes the module handle; TypeLibrary builds on that and opens the
// registered library afresh for each test. The type library tests go from the library to a type
// description, then to its attributes, functions or constants, and give each descriptor back to
// the object it came from. The remaining tests read resources through the module handle, or the
// version block through the file path.
GUID Guid(const wchar_t* text) {
  GUID guid{};
  CLSIDFromString(const_cast<LPOLESTR>(text), &guid);
  return guid;
}

const wchar_t* kLibId = L"{4F0D4571-0E7B-11D1-A486-004095E1DAEA}";

// The DLL, loaded by creating an object the way a host does.
class Module : public ::testing::Test {
 protected:
  // Runs once per suite, so again for TypeLibrary, which inherits it and overwrites the same two
  // statics.
  static void SetUpTestSuite() {
    page_ = NewPage();
    // GetModuleHandleW adds no reference, so the handle is good only while the DLL stays loaded;
    // the object in page_, held until the suite ends, keeps it there.
    module_ = GetModuleHandleW(L"AddIn.dll");
  }
  static void TearDownTestSuite() {
    if (page_) page_->Release();
  }
  void SetUp() override { ASSERT_NE(module_, nullptr) << "AddIn.AddIn not registered?"; }
  static std::wstring ModulePath() {
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(module_, path, MAX_PATH);
    return path;
  }
  static IPropertyPage* page_;
  static HMODULE module_;
};
IPropertyPage* Module::page_ = nullptr;
HMODULE Module::module_ = nullptr;

class TypeLibrary : public Module {
 protected:
  void SetUp() override {
    // An ASSERT leaves just the function it stands in, so after a failure in Module::SetUp the
    // load below is still tried; gtest then skips the test body.
    Module::SetUp();
    ASSERT_EQ(LoadRegTypeLib(Guid(kLibId), 1, 0, 0x0409, &library), S_OK);
  }
  void TearDown() override {
    if (library) library->Release();
  }
  // Gives the name of the type itself, or of one member when an id is passed, and its help string
  // on request. A null BSTR is a legal empty string, but std::wstring cannot be built from null,
  // hence the empty literals.
  std::wstring Name(ITypeInfo* info, MEMBERID member = MEMBERID_NIL,
                    std::wstring* help = nullptr) {
    BSTR name = nullptr, doc = nullptr;
    info->GetDocumentation(member, &name, &doc, nullptr, nullptr);
    std::wstring result = name ? name : L"";
    if (help) *help = doc ? doc : L"";
    SysFreeString(name);
    SysFreeString(doc);
    return result;
  }
  ITypeLib* library = nullptr;
};

TEST_F(TypeLibrary, IsRegisteredForTheModuleAndDescribesItself) {
  BSTR path = nullptr;
  ASSERT_EQ(QueryPathOfRegTypeLib(Guid(kLibId), 1, 0, 0x0409, &path), S_OK);
  // The registered path may differ in case from the one the loader reports, and Windows file names
  // normally ignore case.
  EXPECT_EQ(_wcsicmp(path, ModulePath().c_str()), 0) << path;
  SysFreeString(path);
  TLIBATTR* attributes = nullptr;
  ASSERT_EQ(library->GetLibAttr(&attributes), S_OK);
  EXPECT_EQ(attributes->lcid, 0x0409u);
  EXPECT_EQ(attributes->wMajorVerNum, 1);
  EXPECT_EQ(attributes->wMinorVerNum, 0);
  EXPECT_EQ(attributes->syskind, SYS_WIN32);
  library->ReleaseTLibAttr(attributes);
  BSTR name = nullptr, doc = nullptr;
  ASSERT_EQ(library->GetDocumentation(-1, &name, &doc, nullptr, nullptr), S_OK);
  EXPECT_STREQ(name, L"AddInLib");
  EXPECT_STREQ(doc, L"V7 AddIn 1.0 Type Library");
  SysFreeString(name);
  SysFreeString(doc);
}

TEST_F(TypeLibrary, NamesBothClassesWithTheirDefaultInterfaces) {
  struct Row {
    const wchar_t* clsid;
    const wchar_t* name;
    const wchar_t* help;
    std::vector<std::wstring> implemented;  // the default first
  } rows[] = {
      {L"{04024C31-0E7B-11D1-A486-004095E1DAEA}", L"AddIn", L"AddIn Class",
       {L"IInitDone", L"ILanguageExtender", L"IPropertyPage"}},
      {L"{912B7391-250D-11D1-A4C8-004095E1DAEA}", L"AddInConnection", L"AddInConnection Class",
       {L"IPropertyProfile", L"IAsyncEvent", L"IStatusLine", L"IDispatch"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(row.name)));
    ITypeInfo* info = nullptr;
    ASSERT_EQ(library->GetTypeInfoOfGuid(Guid(row.clsid), &info), S_OK);
    TYPEATTR* attributes = nullptr;
    ASSERT_EQ(info->GetTypeAttr(&attributes), S_OK);
    EXPECT_EQ(attributes->typekind, TKIND_COCLASS);
    EXPECT_TRUE(attributes->wTypeFlags & TYPEFLAG_FCANCREATE);
    std::vector<std::wstring> implemented;
    for (UINT i = 0; i < attributes->cImplTypes; ++i) {
      HREFTYPE reference = 0;
      ITypeInfo* interfaceInfo = nullptr;
      INT flags = 0;
      info->GetRefTypeOfImplType(i, &reference);
      info->GetImplTypeFlags(i, &flags);
      ASSERT_EQ(info->GetRefTypeInfo(reference, &interfaceInfo), S_OK);
      // The default flag must sit on entry 0 and on no other, so a second default fails as surely
      // as a missing one.
      EXPECT_EQ((flags & IMPLTYPEFLAG_FDEFAULT) != 0, i == 0) << i;
      implemented.push_back(Name(interfaceInfo));
      interfaceInfo->Release();
    }
    info->ReleaseTypeAttr(attributes);
    std::wstring help;
    EXPECT_EQ(Name(info, MEMBERID_NIL, &help), row.name);
    EXPECT_EQ(help, row.help);
    EXPECT_EQ(implemented, row.implemented);
    info->Release();
  }
}

TEST_F(TypeLibrary, DeclaresTheContractsInterfacesInVtableOrder) {
  struct Row {
    const wchar_t* iid;
    const wchar_t* name;
    const wchar_t* help;  // null: not checked
    const wchar_t* base;
    // The interface's own methods, without those of its base: IPropertyProfile lists
    // RegisterProfileAs alone, as Read and Write belong to IPropertyBag.
    std::vector<std::wstring> methods;
  } rows[] = {
      {L"{AB634001-F13D-11D0-A459-004095E1DAEA}", L"IInitDone", L"IInitDone Interface",
       L"IUnknown", {L"Init", L"Done", L"GetInfo"}},
      {L"{AB634002-F13D-11D0-A459-004095E1DAEA}", L"IPropertyProfile",
       L"IPropertyProfile Interface", L"IPropertyBag", {L"RegisterProfileAs"}},
      {L"{AB634003-F13D-11D0-A459-004095E1DAEA}", L"ILanguageExtender",
       L"ILanguageExtender Interface", L"IUnknown",
       {L"RegisterExtensionAs", L"GetNProps", L"FindProp", L"GetPropName", L"GetPropVal",
        L"SetPropVal", L"IsPropReadable", L"IsPropWritable", L"GetNMethods", L"FindMethod",
        L"GetMethodName", L"GetNParams", L"GetParamDefValue", L"HasRetVal", L"CallAsProc",
        L"CallAsFunc"}},
      {L"{AB634004-F13D-11D0-A459-004095E1DAEA}", L"IAsyncEvent", L"IAsyncEvent Interface",
       L"IUnknown",
       {L"SetEventBufferDepth", L"GetEventBufferDepth", L"ExternalEvent", L"CleanBuffer"}},
      {L"{AB634005-F13D-11D0-A459-004095E1DAEA}", L"IStatusLine", L"IStatusLine Interface",
       L"IUnknown", {L"SetStatusLine", L"ResetStatusLine"}},
      {L"{3127CA40-446E-11CE-8135-00AA004BB851}", L"IErrorLog", nullptr, L"IUnknown",
       {L"AddError"}},
      {L"{55272A00-42CB-11CE-8135-00AA004BB851}", L"IPropertyBag", nullptr, L"IUnknown",
       {L"Read", L"Write"}},
      {L"{B196B28D-BAB4-101A-B69C-00AA00341D07}", L"IPropertyPage", nullptr, L"IUnknown",
       {L"SetPageSite", L"Activate", L"Deactivate", L"GetPageInfo", L"SetObjects", L"Show",
        L"Move", L"IsPageDirty", L"Apply", L"Help", L"TranslateAccelerator"}},
      {L"{B196B28C-BAB4-101A-B69C-00AA00341D07}", L"IPropertyPageSite", nullptr, L"IUnknown",
       {L"OnStatusChange", L"GetLocaleID", L"GetPageContainer", L"TranslateAccelerator"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(row.name)));
    ITypeInfo* info = nullptr;
    ASSERT_EQ(library->GetTypeInfoOfGuid(Guid(row.iid), &info), S_OK);
    std::wstring help;
    EXPECT_EQ(Name(info, MEMBERID_NIL, &help), row.name);
    // A std::wstring must not be compared with a null pointer, so rows without a help text skip
    // the check.
    if (row.help) {
      EXPECT_EQ(help, row.help);
    }
    TYPEATTR* attributes = nullptr;
    ASSERT_EQ(info->GetTypeAttr(&attributes), S_OK);
    EXPECT_EQ(attributes->typekind, TKIND_INTERFACE);
    std::vector<std::wstring> methods;
    // Indexes follow the order of declaration, which is the vtable order here. The vector keeps
    // it, so two swapped methods fail the comparison even when the set of names is right.
    for (UINT i = 0; i < attributes->cFuncs; ++i) {
      FUNCDESC* function = nullptr;
      ASSERT_EQ(info->GetFuncDesc(i, &function), S_OK);
      methods.push_back(Name(info, function->memid));
      info->ReleaseFuncDesc(function);
    }
    EXPECT_EQ(methods, row.methods);
    // Index 0 below relies on a base being there.
    ASSERT_EQ(attributes->cImplTypes, 1);
    info->ReleaseTypeAttr(attributes);
    HREFTYPE reference = 0;
    ITypeInfo* base = nullptr;
    info->GetRefTypeOfImplType(0, &reference);
    ASSERT_EQ(info->GetRefTypeInfo(reference, &base), S_OK);
    EXPECT_EQ(Name(base), row.base);
    base->Release();
    info->Release();
  }
}

// IUnknown comes from stdole2.tlb; IDispatch, which a coclass lists, is
// described in the library itself (the IDL compiler's way) and must then be
// the whole interface.
TEST_F(TypeLibrary, TakesIUnknownFromTheStandardLibraryAndDescribesIDispatchWhole) {
  ITypeInfo* initDone = nullptr;
  ASSERT_EQ(library->GetTypeInfoOfGuid(Guid(L"{AB634001-F13D-11D0-A459-004095E1DAEA}"),
                                       &initDone), S_OK);
  HREFTYPE reference = 0;
  ITypeInfo* unknown = nullptr;
  initDone->GetRefTypeOfImplType(0, &reference);
  ASSERT_EQ(initDone->GetRefTypeInfo(reference, &unknown), S_OK);
  // The name IUnknown would not tell a local copy from an imported type, so the reference is
  // followed to the library that holds the type, and that library's id is checked.
  ITypeLib* container = nullptr;
  UINT index = 0;
  ASSERT_EQ(unknown->GetContainingTypeLib(&container, &index), S_OK);
  TLIBATTR* attributes = nullptr;
  container->GetLibAttr(&attributes);
  EXPECT_TRUE(IsEqualGUID(attributes->guid, Guid(L"{00020430-0000-0000-C000-000000000046}")));
  container->ReleaseTLibAttr(attributes);
  container->Release();
  unknown->Release();
  initDone->Release();

  ITypeInfo* dispatch = nullptr;
  ASSERT_EQ(library->GetTypeInfoOfGuid(IID_IDispatch, &dispatch), S_OK);
  std::vector<std::wstring> methods;
  TYPEATTR* dispatchAttributes = nullptr;
  ASSERT_EQ(dispatch->GetTypeAttr(&dispatchAttributes), S_OK);
  for (UINT i = 0; i < dispatchAttributes->cFuncs; ++i) {
    FUNCDESC* function = nullptr;
    dispatch->GetFuncDesc(i, &function);
    methods.push_back(Name(dispatch, function->memid));
    dispatch->ReleaseFuncDesc(function);
  }
  dispatch->ReleaseTypeAttr(dispatchAttributes);
  dispatch->Release();
  // Four names, because the three IUnknown methods are inherited and not counted in cFuncs.
  EXPECT_EQ(methods, (std::vector<std::wstring>{L"GetTypeInfoCount", L"GetTypeInfo",
                                                L"GetIDsOfNames", L"Invoke"}));
}

TEST_F(TypeLibrary, HoldsThePageStructures) {
  // Names are gathered in a set, so neither the order of the records nor further ones in the
  // library affect the result.
  std::set<std::wstring> records;
  for (UINT i = 0; i < library->GetTypeInfoCount(); ++i) {
    TYPEKIND kind{};
    library->GetTypeInfoType(i, &kind);
    if (kind != TKIND_RECORD) continue;
    BSTR name = nullptr;
    library->GetDocumentation(static_cast<INT>(i), &name, nullptr, nullptr, nullptr);
    records.insert(name);
    SysFreeString(name);
  }
  for (const wchar_t* name : {L"MSG", L"POINT", L"RECT", L"SIZE", L"PROPPAGEINFO"})
    EXPECT_TRUE(records.count(name)) << testing::PrintToString(std::wstring(name));
}

// The library lists the script's members under their numbers, with the
// catalogue's English names, the later properties included.
TEST_F(TypeLibrary, ListsTheMembersByNumber) {
  struct Listing {
    const wchar_t* name;
    const char* prefix;
    std::int32_t count;
    bool properties;
  };
  for (const Listing& l : {Listing{L"AddInProperty", "prop", host::kPropertyCount, true},
                           Listing{L"AddInMethod", "meth", host::kMethodCount, false}}) {
    ITypeInfo* info = nullptr;
    // Stops at the first enum with the wanted name and keeps that reference until the end of the
    // pass; other candidates are released at once. GetTypeInfo runs only after the kind test has
    // passed, so the continue leaves nothing to release.
    for (UINT i = 0; i < library->GetTypeInfoCount() && info == nullptr; ++i) {
      TYPEKIND kind{};
      library->GetTypeInfoType(i, &kind);
      ITypeInfo* candidate = nullptr;
      if (kind != TKIND_ENUM || library->GetTypeInfo(i, &candidate) != S_OK) continue;
      if (Name(candidate) == l.name) info = candidate;
      else candidate->Release();
    }
    ASSERT_NE(info, nullptr) << "no enum " << testing::PrintToString(std::wstring(l.name));
    TYPEATTR* attr = nullptr;
    ASSERT_EQ(info->GetTypeAttr(&attr), S_OK);
    EXPECT_EQ(attr->cVars, l.count);
    for (UINT k = 0; k < attr->cVars; ++k) {
      VARDESC* var = nullptr;
      ASSERT_EQ(info->GetVarDesc(k, &var), S_OK);
      // The constant's value is the member's number, which leads through the catalogue to a string
      // id and its entry. The text before the comma is the English name: an entry "Abc,Def" under
      // the prefix "prop" must be listed as propAbc. Without a comma, find gives npos and the
      // whole entry is taken.
      const std::int32_t number = var->lpvarValue->lVal;
      const std::int32_t id = l.properties ? host::FindPropertyInfo(number)->stringId
                                           : host::FindMethodInfo(number)->stringId;
      const std::string_view entry = host::MemberEntry(id);
      const std::string english(entry.substr(0, entry.find(',')));
      const std::wstring name = Name(info, var->memid);
      EXPECT_EQ(std::string(name.begin(), name.end()), l.prefix + english) << number;
      info->ReleaseVarDesc(var);
    }
    info->ReleaseTypeAttr(attr);
    info->Release();
  }
}

TEST_F(Module, StringTableMatchesTheCatalogue) {
  for (UINT id = 106; id <= 130; ++id) {
    wchar_t buffer[256] = {};
    // The length comes back without the terminator and is 0 for a missing string, which then fails
    // against any entry that is not empty.
    const int length = LoadStringW(module_, id, buffer, 256);
    // wchar_t has 16 bits on Windows, so the buffer can be read as char16_t. The catalogue keeps
    // its entries as code page 1251 bytes, so the resource text is converted before comparing.
    const std::u16string wide(reinterpret_cast<const char16_t*>(buffer),
                              static_cast<std::size_t>(length));
    EXPECT_EQ(charset::Utf16ToCp1251(wide), host::MemberEntry(static_cast<std::int32_t>(id)))
        << id;
  }
  wchar_t title[64] = {};
  LoadStringW(module_, 103, title, 64);
  EXPECT_EQ(std::wstring(title), L"Страница свойств компоненты");
}

TEST_F(Module, EachResourceIsInItsLanguage) {
  const WORD russian = MAKELANGID(LANG_RUSSIAN, SUBLANG_DEFAULT);
  const WORD english = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);
  // Windows stores strings in blocks of 16, and a block's resource id is the string id divided by
  // 16, plus 1: string 103 lies in block 7 (96 to 111), string 126 in block 8 (112 to 127). Types
  // 5, 6 and 16 are dialog, string table and version.
  struct Row {
    LPCWSTR type;
    WORD id;
    WORD language;
  } rows[] = {
      {L"REGISTRY", 103, russian}, {L"TYPELIB", 1, english},
      {MAKEINTRESOURCEW(5), 203, russian},   {MAKEINTRESOURCEW(6), 103 / 16 + 1, russian},
      {MAKEINTRESOURCEW(6), 126 / 16 + 1, russian}, {MAKEINTRESOURCEW(16), 1, russian},
  };
  for (const Row& row : rows)
    EXPECT_NE(FindResourceExW(module_, row.type, MAKEINTRESOURCEW(row.id), row.language), nullptr)
        << row.id;
  const HRSRC script = FindResourceExW(module_, L"REGISTRY", MAKEINTRESOURCEW(103), russian);
  ASSERT_NE(script, nullptr);
  // A resource need not end in a terminator, so the length comes from SizeofResource.
  const std::string text(static_cast<const char*>(LockResource(LoadResource(module_, script))),
                         SizeofResource(module_, script));
  EXPECT_NE(text.find("InprocServer32 = s '%MODULE%'"), std::string::npos) << text;
  // The search is case-sensitive: the script spells this class id with a small d, unlike the type
  // library rows above.
  EXPECT_NE(text.find("ForceRemove {04024C31-0E7B-11d1-A486-004095E1DAEA}"), std::string::npos);
}

TEST_F(Module, AboutDialogTemplate) {
  const HRSRC found = FindResourceW(module_, MAKEINTRESOURCEW(203), MAKEINTRESOURCEW(5));
  ASSERT_NE(found, nullptr);
  const auto* data = static_cast<const BYTE*>(LockResource(LoadResource(module_, found)));
  const DWORD size = SizeofResource(module_, found);
  DWORD style = 0;
  // The style is the first DWORD of a classic template, while an extended one starts with a
  // version word and 0xFFFF, so this value also settles the format. 0x40000000 is WS_CHILD; 0x40
  // is DS_SETFONT, which says that a point size and a face name follow.
  memcpy(&style, data, sizeof style);
  EXPECT_EQ(style, 0x40000040u);
  platform::DialogTemplateFacts facts;
  ASSERT_TRUE(platform::ReadDialogTemplate(data, size, facts));
  EXPECT_EQ(facts.cx, 260);
  EXPECT_EQ(facts.cy, 154);
  EXPECT_EQ(facts.pointSize, 8);
  EXPECT_EQ(facts.faceName, u"MS Sans Serif");
}

TEST_F(Module, VersionIs1001InRussianUnicode) {
  const std::wstring path = ModulePath();
  DWORD ignored = 0;
  // The size is 0 on failure, for instance when the file has no version block, so an empty vector
  // stands for that.
  std::vector<BYTE> block(GetFileVersionInfoSizeW(path.c_str(), &ignored));
  ASSERT_FALSE(block.empty());
  ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, static_cast<DWORD>(block.size()), block.data()));
  // VerQueryValueW sets pointers into block, so nothing is freed here and block must outlive them.
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
  // Each DWORD packs two 16-bit parts, the high one first: 0x00010000 is 1.0 and 0x00000001 is
  // 0.1, together 1.0.0.1.
  EXPECT_EQ(fixed->dwFileVersionMS, 0x00010000u);
  EXPECT_EQ(fixed->dwFileVersionLS, 0x00000001u);
  EXPECT_EQ(fixed->dwProductVersionMS, 0x00010000u);
  EXPECT_EQ(fixed->dwProductVersionLS, 0x00000001u);
  WORD* translation = nullptr;
  ASSERT_TRUE(VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation",
                             reinterpret_cast<void**>(&translation), &length));
  // Language, then code page: 1200 is 0x04B0, so the pair spells the 041904B0 in the string path
  // below, and the two must change together.
  EXPECT_EQ(translation[0], 0x0419);
  EXPECT_EQ(translation[1], 1200);
  wchar_t* description = nullptr;
  ASSERT_TRUE(VerQueryValueW(block.data(), L"\\StringFileInfo\\041904B0\\FileDescription",
                             reinterpret_cast<void**>(&description), &length));
  EXPECT_STREQ(description, L"Компонента электронной почты");
}

}  // namespace
}  // namespace tavrel::about_test
