// COM and OLE Automation basics. On Windows this is the system's own headers;
// on Linux it is our stand-in with the same binary layout as 32-bit Windows
// where a host depends on it: interfaces are C++ classes whose virtual methods
// come in the published order (no virtual destructors, which would shift the
// vtable), HRESULTs have the Windows values, BSTR is UTF-16 text preceded by
// its byte length, VARIANT is 16 bytes with the value at offset 8.
#pragma once

#ifdef _WIN32

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <ole2.h>
#include <oleauto.h>
#include <ocidl.h>
#include <olectl.h>

#else  // Linux

#include <cstddef>
#include <cstdint>

#define STDMETHODCALLTYPE
// C linkage keeps the names unmangled, so a host can look them up by the plain Windows name, and
// default visibility keeps them exported even when the library is built with hidden symbols.
#define TAVREL_COM_EXPORT extern "C" __attribute__((visibility("default")))

using HRESULT = std::int32_t;
using SCODE = std::int32_t;
using LONG = std::int32_t;
using ULONG = std::uint32_t;
using BOOL = std::int32_t;
using UINT = std::uint32_t;
using INT = std::int32_t;
using DWORD = std::uint32_t;
using WORD = std::uint16_t;
using USHORT = std::uint16_t;
using BYTE = std::uint8_t;
using VARTYPE = std::uint16_t;
using VARIANT_BOOL = std::int16_t;
using DATE = double;
using LCID = std::uint32_t;
using DISPID = std::int32_t;
using OLECHAR = char16_t;
using BSTR = OLECHAR*;
using LPOLESTR = OLECHAR*;
using LPCOLESTR = const OLECHAR*;
using HWND = void*;
using HINSTANCE = void*;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LPVOID = void*;

inline constexpr BOOL TRUE = 1;
inline constexpr BOOL FALSE = 0;
// All sixteen bits set, unlike TRUE, which is 1. Comparing a VARIANT_BOOL with TRUE therefore
// fails for a true value; test against VARIANT_FALSE instead, as ReadValue does.
inline constexpr VARIANT_BOOL VARIANT_TRUE = -1;
inline constexpr VARIANT_BOOL VARIANT_FALSE = 0;

// The fields add up to 16 bytes (4 + 2 + 2 + 8) with no padding. The first three are integers in
// the machine's byte order, the last eight are plain bytes, so a reordered or widened field would
// break identifiers passed in from a host.
struct GUID {
  std::uint32_t Data1;
  std::uint16_t Data2;
  std::uint16_t Data3;
  std::uint8_t Data4[8];
};
using IID = GUID;
using CLSID = GUID;
using REFIID = const IID&;
using REFCLSID = const CLSID&;
using REFGUID = const GUID&;

inline bool operator==(const GUID& a, const GUID& b) {
  if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
  for (int i = 0; i < 8; ++i)
    if (a.Data4[i] != b.Data4[i]) return false;
  return true;
}
inline bool IsEqualGUID(const GUID& a, const GUID& b) { return a == b; }

// The system interfaces' identifiers (on Windows they come from libuuid).
inline constexpr IID IID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
// This identifier and the next two share their last eight bytes and differ in Data1 alone, so a
// comparison has to include Data1 to tell them apart.
inline constexpr IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID_IClassFactory = {0x00000001, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID_IDispatch = {0x00020400, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID_IErrorLog = {
    0x3127CA40, 0x446E, 0x11CE, {0x81, 0x35, 0x00, 0xAA, 0x00, 0x4B, 0xB8, 0x51}};
inline constexpr IID IID_IPropertyBag = {
    0x55272A00, 0x42CB, 0x11CE, {0x81, 0x35, 0x00, 0xAA, 0x00, 0x4B, 0xB8, 0x51}};
inline constexpr IID IID_IPropertyPage = {
    0xB196B28D, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};
inline constexpr IID IID_IPropertyPageSite = {
    0xB196B28C, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};

// The codes are written as unsigned literals because they exceed the range of a signed 32-bit
// integer. The cast turns 0x80004001 into -2147467263, and that sign is what FAILED tests. The
// macro is undefined after the list so it does not leak into including files.
#define TAVREL_HR(x) static_cast<HRESULT>(static_cast<std::uint32_t>(x))
inline constexpr HRESULT S_OK = 0;
// A success code: SUCCEEDED(S_FALSE) is true. Where a method answers yes or no with S_OK and
// S_FALSE, compare with S_OK itself.
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_NOTIMPL = TAVREL_HR(0x80004001u);
inline constexpr HRESULT E_NOINTERFACE = TAVREL_HR(0x80004002u);
inline constexpr HRESULT E_POINTER = TAVREL_HR(0x80004003u);
inline constexpr HRESULT E_FAIL = TAVREL_HR(0x80004005u);
inline constexpr HRESULT E_UNEXPECTED = TAVREL_HR(0x8000FFFFu);
inline constexpr HRESULT E_OUTOFMEMORY = TAVREL_HR(0x8007000Eu);
inline constexpr HRESULT E_INVALIDARG = TAVREL_HR(0x80070057u);
inline constexpr HRESULT CLASS_E_NOAGGREGATION = TAVREL_HR(0x80040110u);
inline constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = TAVREL_HR(0x80040111u);
inline constexpr HRESULT DISP_E_MEMBERNOTFOUND = TAVREL_HR(0x80020003u);
inline constexpr HRESULT DISP_E_TYPEMISMATCH = TAVREL_HR(0x80020005u);
inline constexpr HRESULT DISP_E_UNKNOWNNAME = TAVREL_HR(0x80020006u);
inline constexpr HRESULT DISP_E_BADVARTYPE = TAVREL_HR(0x80020008u);
inline constexpr HRESULT DISP_E_OVERFLOW = TAVREL_HR(0x8002000Au);
inline constexpr HRESULT DISP_E_BADINDEX = TAVREL_HR(0x8002000Bu);
inline constexpr HRESULT DISP_E_ARRAYISLOCKED = TAVREL_HR(0x8002000Du);
#undef TAVREL_HR
// The top bit of an HRESULT marks failure, so the sign alone decides; positive codes other than
// S_OK still count as success.
inline constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
inline constexpr bool FAILED(HRESULT hr) { return hr < 0; }

// VARTYPE values the component and its hosts use.
enum : VARTYPE {
  // Zero on purpose of the layout: a VARIANT filled with zero bytes is a valid empty one, which
  // VariantInit and freshly created arrays rely on.
  VT_EMPTY = 0,
  VT_NULL = 1,
  VT_I2 = 2,
  VT_I4 = 3,
  VT_R4 = 4,
  VT_R8 = 5,
  VT_DATE = 7,
  VT_BSTR = 8,
  VT_DISPATCH = 9,
  VT_ERROR = 10,
  VT_BOOL = 11,
  // Used here as the element type of a safe array. A VARIANT whose own vt is plain VT_VARIANT is
  // refused by the helpers with DISP_E_BADVARTYPE.
  VT_VARIANT = 12,
  VT_UNKNOWN = 13,
  VT_UI1 = 17,
  VT_UI4 = 19,
  VT_INT = 22,
  VT_UINT = 23,
  // An array of bytes, for example, has vt 0x2000 + 17 = 0x2011, so test for an array with a bit
  // mask and not by equality.
  VT_ARRAY = 0x2000,  // flags combined with an element type
  VT_BYREF = 0x4000,
};

// Declared ahead because VARIANT holds pointers to them, while their own definitions need VARIANT
// or come later.
struct IUnknown;
struct IDispatch;
struct SAFEARRAY;

// Four 16-bit words put the union at offset 8. The owner of a VARIANT also owns the string,
// interface reference or array in it and gives it up through VariantClear; with VT_BYREF set the
// pointer is borrowed.
struct VARIANT {
  VARTYPE vt;
  WORD wReserved1;
  WORD wReserved2;
  WORD wReserved3;
  // All members share the same bytes and vt alone tells which is valid. Reading one that does not
  // match vt reinterprets the bits.
  union {
    LONG lVal;
    BYTE bVal;
    std::int16_t iVal;
    float fltVal;
    double dblVal;
    VARIANT_BOOL boolVal;
    SCODE scode;
    DATE date;
    BSTR bstrVal;
    IUnknown* punkVal;
    IDispatch* pdispVal;
    ULONG ulVal;
    INT intVal;
    UINT uintVal;
    // Eight bytes wide whatever the pointer size, so the union, and with it the whole struct, does
    // not shrink on a 32-bit build.
    std::int64_t llVal;
    SAFEARRAY* parray;
    VARIANT* pvarVal;
    void* byref;
  };
};
// These two checks stop the build if a member or a packing setting moves the value, since a host
// reads the struct by offset.
static_assert(sizeof(VARIANT) == 16, "VARIANT must keep the 16-byte layout");
static_assert(offsetof(VARIANT, lVal) == 8, "VARIANT value sits at offset 8");
using VARIANTARG = VARIANT;

// Valid indices run from lLbound to lLbound + cElements - 1: with lLbound 1 and three elements
// they are 1, 2 and 3.
struct SAFEARRAYBOUND {
  ULONG cElements;
  LONG lLbound;
};
// The descriptor only; the elements lie in a separate block at pvData, cbElements bytes apart.
// fFeatures tells what must be released per element, and a nonzero cLocks makes SafeArrayDestroy
// refuse. There is room for a single bound, hence for one dimension.
struct SAFEARRAY {
  USHORT cDims;
  USHORT fFeatures;
  ULONG cbElements;
  ULONG cLocks;
  void* pvData;
  SAFEARRAYBOUND rgsabound[1];
};

// Filled by a failing Invoke. By the Automation convention the strings then belong to the caller,
// who frees them with SysFreeString.
struct EXCEPINFO {
  WORD wCode;
  WORD wReserved;
  BSTR bstrSource;
  BSTR bstrDescription;
  BSTR bstrHelpFile;
  DWORD dwHelpContext;
  void* pvReserved;
  HRESULT (*pfnDeferredFillIn)(EXCEPINFO*);
  SCODE scode;
};

// Arguments are stored last to first: for f(a, b, c) rgvarg[0] is c and rgvarg[2] is a. Named
// arguments come before the positional ones, with their identifiers in rgdispidNamedArgs in the
// same order.
struct DISPPARAMS {
  VARIANTARG* rgvarg;
  DISPID* rgdispidNamedArgs;
  UINT cArgs;
  UINT cNamedArgs;
};

struct POINT {
  LONG x;
  LONG y;
};
struct SIZE {
  LONG cx;
  LONG cy;
};
// Right and bottom lie just outside the rectangle, so the width is right - left with nothing
// added.
struct RECT {
  LONG left;
  LONG top;
  LONG right;
  LONG bottom;
};
using LPCRECT = const RECT*;
struct MSG {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  DWORD time;
  POINT pt;
};
using LPMSG = MSG*;

// The strings are allocated with CoTaskMemAlloc by the page and freed by the caller with
// CoTaskMemFree, so literals must not be stored here.
struct PROPPAGEINFO {
  ULONG cb;
  LPOLESTR pszTitle;
  SIZE size;
  LPOLESTR pszDocString;
  LPOLESTR pszHelpFile;
  DWORD dwHelpContext;
};

// These three take the first vtable slots of every interface below. Lifetime is governed by AddRef
// and Release alone; never delete through an interface pointer.
struct IUnknown {
  // A pointer handed out in ppv carries a reference that the caller must release.
  virtual HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) = 0;
  virtual ULONG STDMETHODCALLTYPE AddRef() = 0;
  virtual ULONG STDMETHODCALLTYPE Release() = 0;
};

struct ITypeInfo;  // never used by the component; opaque here

// Its four methods fill the slots right after the three inherited ones. Adding, removing or
// reordering one makes a host call the wrong method.
struct IDispatch : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* pctinfo) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count,
                                                  LCID lcid, DISPID* ids) = 0;
  // The flags tell a method call from a property read or write, and result may be null when the
  // caller does not want the value.
  virtual HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags,
                                           DISPPARAMS* params, VARIANT* result,
                                           EXCEPINFO* excepInfo, UINT* argErr) = 0;
};

struct IClassFactory : IUnknown {
  // A non-null outer asks for aggregation; CLASS_E_NOAGGREGATION is the answer of a class that
  // does not support it.
  virtual HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** ppv) = 0;
  virtual HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) = 0;
};

struct IErrorLog : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE AddError(LPCOLESTR pszPropName, EXCEPINFO* pExcepInfo) = 0;
};

struct IPropertyBag : IUnknown {
  // On entry the type in pVar tells what the caller wants to receive, so it must be set before the
  // call.
  virtual HRESULT STDMETHODCALLTYPE Read(LPCOLESTR pszPropName, VARIANT* pVar,
                                         IErrorLog* pErrorLog) = 0;
  virtual HRESULT STDMETHODCALLTYPE Write(LPCOLESTR pszPropName, VARIANT* pVar) = 0;
};

struct IPropertyPageSite : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE OnStatusChange(DWORD dwFlags) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetLocaleID(LCID* pLocaleID) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetPageContainer(IUnknown** ppUnk) = 0;
  virtual HRESULT STDMETHODCALLTYPE TranslateAccelerator(MSG* pMsg) = 0;
};

struct IPropertyPage : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE SetPageSite(IPropertyPageSite* pPageSite) = 0;
  virtual HRESULT STDMETHODCALLTYPE Activate(HWND hWndParent, LPCRECT pRect, BOOL bModal) = 0;
  virtual HRESULT STDMETHODCALLTYPE Deactivate() = 0;
  virtual HRESULT STDMETHODCALLTYPE GetPageInfo(PROPPAGEINFO* pPageInfo) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetObjects(ULONG cObjects, IUnknown** ppUnk) = 0;
  virtual HRESULT STDMETHODCALLTYPE Show(UINT nCmdShow) = 0;
  virtual HRESULT STDMETHODCALLTYPE Move(LPCRECT pRect) = 0;
  // S_OK means dirty and S_FALSE means unchanged. Both pass SUCCEEDED, so the result has to be
  // compared with S_OK.
  virtual HRESULT STDMETHODCALLTYPE IsPageDirty() = 0;
  virtual HRESULT STDMETHODCALLTYPE Apply() = 0;
  virtual HRESULT STDMETHODCALLTYPE Help(LPCOLESTR pszHelpDir) = 0;
  virtual HRESULT STDMETHODCALLTYPE TranslateAccelerator(MSG* pMsg) = 0;
};

// The Automation helpers a host needs. libAddIn.so exports them with C
// linkage; their behaviour follows the Windows functions of the same names.
TAVREL_COM_EXPORT BSTR SysAllocString(const OLECHAR* text);
// The length is in UTF-16 units and may span embedded zeros; null text gives a string of that many
// zero units to fill in later.
TAVREL_COM_EXPORT BSTR SysAllocStringLen(const OLECHAR* text, UINT length);
TAVREL_COM_EXPORT void SysFreeString(BSTR text);
TAVREL_COM_EXPORT UINT SysStringLen(BSTR text);
TAVREL_COM_EXPORT UINT SysStringByteLen(BSTR text);
TAVREL_COM_EXPORT void VariantInit(VARIANT* var);
TAVREL_COM_EXPORT HRESULT VariantClear(VARIANT* var);
TAVREL_COM_EXPORT HRESULT VariantCopy(VARIANT* dest, const VARIANT* src);
// dest may be the same VARIANT as src, for a conversion in place.
TAVREL_COM_EXPORT HRESULT VariantChangeType(VARIANT* dest, const VARIANT* src, USHORT flags,
                                            VARTYPE vt);
TAVREL_COM_EXPORT SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lowerBound, ULONG count);
TAVREL_COM_EXPORT HRESULT SafeArrayDestroy(SAFEARRAY* array);
TAVREL_COM_EXPORT HRESULT SafeArrayGetElement(SAFEARRAY* array, LONG* indices, void* value);
// For strings and interfaces value is the BSTR or interface pointer itself, not its address; for
// other types it points at the value. SafeArrayGetElement in contrast takes an address for each
// type.
TAVREL_COM_EXPORT HRESULT SafeArrayPutElement(SAFEARRAY* array, LONG* indices, void* value);
TAVREL_COM_EXPORT HRESULT SafeArrayGetLBound(SAFEARRAY* array, UINT dim, LONG* bound);
TAVREL_COM_EXPORT HRESULT SafeArrayGetUBound(SAFEARRAY* array, UINT dim, LONG* bound);
TAVREL_COM_EXPORT void* CoTaskMemAlloc(std::size_t size);
TAVREL_COM_EXPORT void CoTaskMemFree(void* block);

#endif  // _WIN32
