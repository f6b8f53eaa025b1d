// The DLL loaded, used and freed again and again in one process, as a host
// does that creates the component per task: each cycle must give back every
// handle and thread it took, or a long-running host runs out of them.
// Handles are counted from the system's handle table (GetProcessHandleCount
// answers 0 under Wine), threads from a tool-help snapshot.
#include <gtest/gtest.h>
#include <windows.h>
#include <tlhelp32.h>

#include <cstdint>
#include <string>
#include <vector>

#include "host/host_interfaces.h"
#include "server/module.h"

namespace {

std::string dllPath;

// The layout NtQuerySystemInformation gives for its handle table (class 16):
// a count, then one entry per open handle in the system.
struct HandleEntry {
  USHORT processId;
  USHORT creatorBackTraceIndex;
  UCHAR objectTypeIndex;
  UCHAR attributes;
  USHORT handleValue;
  PVOID object;
  ULONG grantedAccess;
};
struct HandleTable {
  ULONG count;
  HandleEntry entries[1];
};
using QuerySystemInformation = LONG(WINAPI*)(ULONG, PVOID, ULONG, PULONG);
constexpr ULONG kSystemHandleInformation = 16;
constexpr LONG kInfoLengthMismatch = static_cast<LONG>(0xC0000004L);

// Open handles of this process; -1 when the table cannot be read.
long OwnHandles() {
  const auto query = reinterpret_cast<QuerySystemInformation>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQuerySystemInformation")));
  if (!query) return -1;
  std::vector<unsigned char> buffer(1 << 16);
  for (int attempt = 0; attempt < 16; ++attempt) {
    ULONG needed = 0;
    const LONG status = query(kSystemHandleInformation, buffer.data(),
                              static_cast<ULONG>(buffer.size()), &needed);
    if (status == kInfoLengthMismatch) {
      buffer.resize(std::max<std::size_t>(buffer.size() * 2, needed + 4096));
      continue;
    }
    if (status < 0) return -1;
    const auto* table = reinterpret_cast<const HandleTable*>(buffer.data());
    const DWORD self = GetCurrentProcessId();
    long own = 0;
    for (ULONG i = 0; i < table->count; ++i)
      if (table->entries[i].processId == static_cast<USHORT>(self)) ++own;
    return own;
  }
  return -1;
}

long OwnThreads() {
  const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return -1;
  THREADENTRY32 entry{};
  entry.dwSize = sizeof entry;
  long own = 0;
  for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry))
    if (entry.th32OwnerProcessID == GetCurrentProcessId()) ++own;
  CloseHandle(snapshot);
  return own;
}

using GetClassObject = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);
using CanUnloadNow = HRESULT(STDAPICALLTYPE*)();

// A message made and its string members written and read back, by name,
// as a script does: the first use of the members' code, where the runtime
// would make its locks.
void UseStringMembers(ILanguageExtender* extender) {
  auto number = [&](bool method, const wchar_t* name) {
    BSTR text = SysAllocString(name);
    LONG found = -1;
    if (method)
      extender->FindMethod(text, &found);
    else
      extender->FindProp(text, &found);
    SysFreeString(text);
    return found;
  };
  SAFEARRAY* params = SafeArrayCreateVector(VT_VARIANT, 0, 2);
  for (LONG i = 0; i < 2; ++i) {
    VARIANT zero;
    VariantInit(&zero);
    zero.vt = VT_I4;
    zero.lVal = 0;
    SafeArrayPutElement(params, &i, &zero);
  }
  extender->CallAsProc(number(true, L"CreateMessage"), &params);
  SafeArrayDestroy(params);
  for (const wchar_t* name : {L"SubjectMessage", L"TextMessage", L"Client", L"From", L"HtmlMessage"}) {
    const LONG prop = number(false, name);
    VARIANT text;
    VariantInit(&text);
    text.vt = VT_BSTR;
    text.bstrVal = SysAllocString(L"\x0418\x0442\x043e\x0433\x043e <a@example.org>");
    extender->SetPropVal(prop, &text);
    VariantClear(&text);
    extender->GetPropVal(prop, &text);
    VariantClear(&text);
    BSTR shown = nullptr;
    extender->GetPropName(prop, 1, &shown);
    SysFreeString(shown);
  }
}

// One cycle as a host runs it: load, create, Init, a failing call that
// throws nowhere, string members used, Done, release, and free once the DLL
// says it may go.
::testing::AssertionResult LoadUseAndFree() {
  const HMODULE module = LoadLibraryA(dllPath.c_str());
  if (!module) return ::testing::AssertionFailure() << "LoadLibrary " << dllPath;
  const auto getClassObject = reinterpret_cast<GetClassObject>(
      reinterpret_cast<void*>(GetProcAddress(module, "DllGetClassObject")));
  const auto canUnloadNow = reinterpret_cast<CanUnloadNow>(
      reinterpret_cast<void*>(GetProcAddress(module, "DllCanUnloadNow")));
  if (!getClassObject || !canUnloadNow) return ::testing::AssertionFailure() << "no exports";
  IClassFactory* factory = nullptr;
  if (FAILED(getClassObject(tavrel::server::CLSID_AddIn, IID_IClassFactory,
                            reinterpret_cast<void**>(&factory))))
    return ::testing::AssertionFailure() << "DllGetClassObject";
  IInitDone* object = nullptr;
  const HRESULT created =
      factory->CreateInstance(nullptr, IID_IInitDone, reinterpret_cast<void**>(&object));
  factory->Release();
  if (FAILED(created)) return ::testing::AssertionFailure() << "CreateInstance";
  object->Init(nullptr);
  ILanguageExtender* extender = nullptr;
  if (SUCCEEDED(object->QueryInterface(IID_ILanguageExtender, reinterpret_cast<void**>(&extender)))) {
    // SelectMessages without a connection: a reported failure, no network.
    VARIANT value;
    VariantInit(&value);
    extender->CallAsFunc(3, &value, nullptr);
    VariantClear(&value);
    UseStringMembers(extender);
    extender->Release();
  }
  object->Done();
  object->Release();
  if (canUnloadNow() != S_OK) return ::testing::AssertionFailure() << "DllCanUnloadNow";
  if (!FreeLibrary(module)) return ::testing::AssertionFailure() << "FreeLibrary";
  if (GetModuleHandleA(dllPath.c_str())) return ::testing::AssertionFailure() << "still loaded";
  return ::testing::AssertionSuccess();
}

TEST(Unload, TwoHundredCyclesGiveBackTheirHandlesAndThreads) {
  // The first cycles bring in what the process keeps for good (the system
  // DLLs the component imports).
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(LoadUseAndFree());
  const long handles = OwnHandles();
  const long threads = OwnThreads();
  ASSERT_GT(handles, 0) << "the handle table cannot be read";
  ASSERT_GT(threads, 0);
  constexpr int kCycles = 200;
  for (int i = 0; i < kCycles; ++i) ASSERT_TRUE(LoadUseAndFree()) << "cycle " << i;
  // A leak of one handle a cycle would show as 200; a few are the system's.
  EXPECT_LT(OwnHandles() - handles, 10) << "handles after " << kCycles << " cycles";
  EXPECT_EQ(OwnThreads() - threads, 0) << "threads after " << kCycles << " cycles";
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: unload_test AddIn.dll\n");
    return 2;
  }
  // A Unix path from the build reaches the DLL through Wine's drive Z:.
  dllPath = argv[1];
  if (!dllPath.empty() && dllPath[0] == '/') dllPath = "Z:" + dllPath;
  return RUN_ALL_TESTS();
}
