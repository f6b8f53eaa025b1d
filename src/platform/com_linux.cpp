// The Automation helpers of com.h for Linux, following the Windows functions
// of the same names where hosts can tell the difference: BSTR memory layout,
// which VARIANT conversions fail and with which code, banker's rounding of
// reals to integers, bounds checks on safe arrays. Only one-dimensional safe
// arrays exist here. Text is formatted and parsed without locale (".").
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <string>

#include "platform/com.h"

namespace {

// ---- BSTR: [uint32 byte length][UTF-16 text][zero unit], pointer at the text.

BSTR AllocBstr(const OLECHAR* text, std::size_t units) {
  // Keeps prefix, text and terminator together within 32 bits. The largest length let through,
  // 2147483644 units, needs 4294967288 + 6 bytes, so neither the stored length nor the allocation
  // size can wrap.
  if (units > (std::numeric_limits<std::uint32_t>::max() - 6) / 2) return nullptr;
  const std::uint32_t bytes = static_cast<std::uint32_t>(units * 2);
  // For "abc" this is 4 + 6 + 2 = 12 bytes.
  auto* block = static_cast<unsigned char*>(std::malloc(sizeof(std::uint32_t) + bytes + 2));
  if (!block) return nullptr;
  // The stored length leaves out the terminator, so "abc" records 6.
  std::memcpy(block, &bytes, sizeof bytes);
  auto* out = reinterpret_cast<OLECHAR*>(block + sizeof bytes);
  // Null text is a request for an empty buffer of the given size, and zeros keep it from exposing
  // old heap contents.
  if (text)
    std::memcpy(out, text, bytes);
  else
    std::memset(out, 0, bytes);
  out[units] = 0;
  // The result points 4 bytes into the block, so free() on it would corrupt the heap;
  // SysFreeString steps back first.
  return out;
}

// A null BSTR counts as an empty string throughout Automation, so it has length 0 here and callers
// need no check of their own.
std::uint32_t BstrBytes(BSTR text) {
  if (!text) return 0;
  std::uint32_t bytes;
  std::memcpy(&bytes, reinterpret_cast<unsigned char*>(text) - sizeof bytes, sizeof bytes);
  return bytes;
}

// Widens char by char, which is right for ASCII only: where char is signed, a byte from 0x80 up
// would turn into a unit of the form 0xFFxx. ToText passes only digits, signs, exponents and fixed
// words.
BSTR AsciiBstr(const std::string& ascii) {
  std::u16string wide(ascii.begin(), ascii.end());
  return AllocBstr(wide.data(), wide.size());
}

// ---- SAFEARRAY: the element type sits just before the descriptor, as on
// Windows (FADF_HAVEVARTYPE), so copies and destruction know the elements.

constexpr USHORT kFadfHaveVartype = 0x0080;
// This flag and the next three mark elements that own something. An array with none of them holds
// plain values that are copied as bytes and need no release.
constexpr USHORT kFadfBstr = 0x0100;
constexpr USHORT kFadfUnknown = 0x0200;
constexpr USHORT kFadfDispatch = 0x0400;
constexpr USHORT kFadfVariant = 0x0800;

// The prefix and the two small fields take 12 + 2 + 2 = 16 bytes, so vt ends up 4 bytes before the
// descriptor and the descriptor itself stays aligned to 16. Callers see just the address of the
// descriptor.
struct ArrayBlock {
  alignas(16) unsigned char prefix[12];
  VARTYPE vt;
  USHORT pad;
  SAFEARRAY descriptor;
};

// Valid only for an array made by SafeArrayCreateVector; a descriptor built elsewhere has no such
// block around it, and both vt and the delete in SafeArrayDestroy would touch foreign memory.
ArrayBlock* BlockOf(SAFEARRAY* array) {
  return reinterpret_cast<ArrayBlock*>(reinterpret_cast<unsigned char*>(array) -
                                       offsetof(ArrayBlock, descriptor));
}

// The size in bytes of one element, or 0 for a type that cannot be stored in an array, which makes
// SafeArrayCreateVector return null. A new type needs a line here and, if it owns something, a
// feature flag too.
ULONG ElementSize(VARTYPE vt) {
  switch (vt) {
    case VT_UI1: return 1;
    case VT_I2: case VT_BOOL: return 2;
    case VT_I4: case VT_UI4: case VT_INT: case VT_UINT: case VT_R4: case VT_ERROR: return 4;
    case VT_R8: case VT_DATE: return 8;
    case VT_BSTR: return sizeof(BSTR);
    case VT_UNKNOWN: case VT_DISPATCH: return sizeof(IUnknown*);
    case VT_VARIANT: return sizeof(VARIANT);
    default: return 0;
  }
}

void* ElementAt(SAFEARRAY* array, ULONG offset) {
  // The offset counts from zero and is not checked here; callers get it from OffsetOf or a loop
  // over cElements. It is widened before multiplying so the product is not cut to 32 bits on a
  // 64-bit build.
  return static_cast<unsigned char*>(array->pvData) + std::size_t{offset} * array->cbElements;
}

// The element offset of indices, or -1 when it lies outside the bounds.
long long OffsetOf(SAFEARRAY* array, const LONG* indices) {
  // Subtracted in 64 bits because index 2147483647 with lower bound -1 gives 2147483648, which no
  // LONG holds. With lower bound 1, index 3 gives offset 2, and index 0 gives -1 and is refused.
  const long long offset =
      static_cast<long long>(indices[0]) - static_cast<long long>(array->rgsabound[0].lLbound);
  if (offset < 0 || offset >= static_cast<long long>(array->rgsabound[0].cElements)) return -1;
  return offset;
}

// Releases what an element owns and leaves it empty or null, so clearing it again does no harm.
// Plain values are left as they are.
void ClearElement(SAFEARRAY* array, void* element) {
  if (array->fFeatures & kFadfVariant) {
    VariantClear(static_cast<VARIANT*>(element));
  } else if (array->fFeatures & kFadfBstr) {
    BSTR* text = static_cast<BSTR*>(element);
    SysFreeString(*text);
    *text = nullptr;
  } else if (array->fFeatures & (kFadfUnknown | kFadfDispatch)) {
    IUnknown** object = static_cast<IUnknown**>(element);
    if (*object) (*object)->Release();
    *object = nullptr;
  }
}

// A deep copy: strings are duplicated, interfaces gain a reference and variants are copied
// recursively through VariantCopy. The copy starts unlocked even if the source is locked. Null
// stands for any failure, which VariantCopy reports as E_OUTOFMEMORY.
SAFEARRAY* CopyArray(SAFEARRAY* source) {
  if (!source || source->cDims != 1) return nullptr;
  SAFEARRAY* copy = SafeArrayCreateVector(BlockOf(source)->vt, source->rgsabound[0].lLbound,
                                          source->rgsabound[0].cElements);
  if (!copy) return nullptr;
  for (ULONG i = 0; i < source->rgsabound[0].cElements; ++i) {
    // SafeArrayPutElement expects an index in the array's own numbering, so the lower bound is
    // added back.
    LONG index = source->rgsabound[0].lLbound + static_cast<LONG>(i);
    void* from = ElementAt(source, i);
    void* value = from;
    if (source->fFeatures & (kFadfBstr | kFadfUnknown | kFadfDispatch))
      value = *static_cast<void**>(from);  // PutElement takes these by value
    if (FAILED(SafeArrayPutElement(copy, &index, value))) {
      // Elements not reached yet are still zero, so destroying a half-filled copy releases just
      // what was copied.
      SafeArrayDestroy(copy);
      return nullptr;
    }
  }
  return copy;
}

// ---- VARIANT conversion through one neutral value.

struct Value {
  // kind tells which one of the fields below is meaningful; the rest keep their defaults.
  enum Kind { Empty, Integer, Real, Text, Boolean } kind = Empty;
  long long integer = 0;
  double real = 0;
  BSTR text = nullptr;  // borrowed
  bool boolean = false;
};

// Reduces the many source types to five kinds, so each target needs one converter instead of one
// per pair of types. False for types with no such value, among them VT_NULL, VT_DATE, interfaces,
// arrays and VT_BYREF; VariantChangeType turns that into DISP_E_TYPEMISMATCH.
bool ReadValue(const VARIANT& v, Value& out) {
  switch (v.vt) {
    case VT_EMPTY: out.kind = Value::Empty; return true;
    case VT_I2: out.kind = Value::Integer; out.integer = v.iVal; return true;
    case VT_I4: out.kind = Value::Integer; out.integer = v.lVal; return true;
    case VT_INT: out.kind = Value::Integer; out.integer = v.intVal; return true;
    // Unsigned values are widened to 64 bits, so 4294967295 stays positive and the range check in
    // ToInteger sees its true size.
    case VT_UI4: out.kind = Value::Integer; out.integer = v.ulVal; return true;
    case VT_UINT: out.kind = Value::Integer; out.integer = v.uintVal; return true;
    case VT_UI1: out.kind = Value::Integer; out.integer = v.bVal; return true;
    case VT_R4: out.kind = Value::Real; out.real = v.fltVal; return true;
    case VT_R8: out.kind = Value::Real; out.real = v.dblVal; return true;
    case VT_BSTR: out.kind = Value::Text; out.text = v.bstrVal; return true;
    // Any nonzero value counts as true, not just VARIANT_TRUE, since some callers store 1.
    case VT_BOOL: out.kind = Value::Boolean; out.boolean = v.boolVal != VARIANT_FALSE; return true;
    default: return false;
  }
}

bool IsSpace(char16_t c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Folds a to z alone, so the result does not depend on the process locale.
bool EqualsIgnoringCase(const std::string& a, const char* b) {
  if (a.size() != std::strlen(b)) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
    char y = b[i];
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
    if (x != y) return false;
  }
  return true;
}

// Text trimmed of white space, as ASCII; false when a character is not ASCII.
bool TrimmedAscii(BSTR text, std::string& out) {
  // The length comes from the BSTR prefix and not from a terminator, so an embedded zero is
  // carried along and later makes the text fail as a number.
  const std::uint32_t units = BstrBytes(text) / 2;
  std::uint32_t first = 0, last = units;
  while (first < last && IsSpace(text[first])) ++first;
  while (last > first && IsSpace(text[last - 1])) --last;
  out.clear();
  for (std::uint32_t i = first; i < last; ++i) {
    if (text[i] >= 0x80) return false;
    out.push_back(static_cast<char>(text[i]));
  }
  return true;
}

// A number in text: optional sign, digits with an optional "." and exponent.
// Names such as "inf" or "nan", which from_chars would take, are refused.
bool LooksNumeric(const std::string& ascii) {
  // Digits on both sides of the point are counted together: "5." and ".5" pass, while "." and "+"
  // have none and are refused. An exponent needs digits of its own, so "1e" is refused as well.
  std::size_t i = 0, digits = 0;
  if (i < ascii.size() && (ascii[i] == '+' || ascii[i] == '-')) ++i;
  for (; i < ascii.size() && ascii[i] >= '0' && ascii[i] <= '9'; ++i) ++digits;
  if (i < ascii.size() && ascii[i] == '.')
    for (++i; i < ascii.size() && ascii[i] >= '0' && ascii[i] <= '9'; ++i) ++digits;
  if (digits == 0) return false;
  if (i < ascii.size() && (ascii[i] == 'e' || ascii[i] == 'E')) {
    ++i;
    if (i < ascii.size() && (ascii[i] == '+' || ascii[i] == '-')) ++i;
    std::size_t exponent = 0;
    for (; i < ascii.size() && ascii[i] >= '0' && ascii[i] <= '9'; ++i) ++exponent;
    if (exponent == 0) return false;
  }
  // The whole text must be used up: "1,5" stops at the comma and is refused instead of being read
  // as 1.
  return i == ascii.size();
}

HRESULT ParseNumber(BSTR text, double& out) {
  std::string ascii;
  // Empty or blank text fails LooksNumeric, so there is at least one character behind begin when
  // it is read below.
  if (!TrimmedAscii(text, ascii) || !LooksNumeric(ascii)) return DISP_E_TYPEMISMATCH;
  const char* begin = ascii.data();
  const char* end = begin + ascii.size();
  if (*begin == '+') ++begin;  // from_chars takes only "-"
  const auto [stop, error] = std::from_chars(begin, end, out, std::chars_format::general);
  // Text that is a proper number but too large for a double, such as "1e400", gets its own code,
  // apart from text that is no number at all.
  if (error == std::errc::result_out_of_range) return DISP_E_OVERFLOW;
  if (error != std::errc() || stop != end) return DISP_E_TYPEMISMATCH;
  return S_OK;
}

// Converts to a whole number within low and high, both included. On failure out may already hold a
// value outside the range, so use it only after checking the result.
HRESULT ToInteger(const Value& in, long long low, long long high, long long& out) {
  switch (in.kind) {
    case Value::Empty: out = 0; return S_OK;
    // True is -1, the numeric value of VARIANT_TRUE.
    case Value::Boolean: out = in.boolean ? -1 : 0; break;
    case Value::Integer: out = in.integer; break;
    case Value::Real:
    case Value::Text: {
      double real = in.real;
      if (in.kind == Value::Text) {
        const HRESULT parsed = ParseNumber(in.text, real);
        if (FAILED(parsed)) return parsed;
      }
      // NaN compares false with both limits, so it would slip through the range check and reach a
      // cast with undefined behaviour.
      if (std::isnan(real)) return DISP_E_OVERFLOW;
      // Ties go to the even neighbour, as the Windows conversions do.
      const double rounded = std::nearbyint(real);
      // The limits apply after rounding: for VT_I2, 32767.4 becomes 32767 and fits, while 32767.5
      // becomes 32768 and overflows. Infinity is caught here too. The limits in use fit in 32 bits
      // and are exact as doubles.
      if (rounded < static_cast<double>(low) || rounded > static_cast<double>(high))
        return DISP_E_OVERFLOW;
      out = static_cast<long long>(rounded);
      return S_OK;
    }
  }
  // Reached by booleans and integers only; the other kinds have returned above.
  return out < low || out > high ? DISP_E_OVERFLOW : S_OK;
}

HRESULT ToReal(const Value& in, double& out) {
  switch (in.kind) {
    case Value::Empty: out = 0; return S_OK;
    case Value::Boolean: out = in.boolean ? -1 : 0; return S_OK;
    case Value::Integer: out = static_cast<double>(in.integer); return S_OK;
    case Value::Real: out = in.real; return S_OK;
    case Value::Text: return ParseNumber(in.text, out);
  }
  return DISP_E_TYPEMISMATCH;
}

// The words are tried first, then the text is read as a number: "false" and "0.0" give false, "2"
// gives true, and "yes" or empty text gives DISP_E_TYPEMISMATCH.
HRESULT ToBoolean(const Value& in, bool& out) {
  if (in.kind == Value::Text) {
    std::string ascii;
    if (TrimmedAscii(in.text, ascii)) {
      if (EqualsIgnoringCase(ascii, "True")) return out = true, S_OK;
      if (EqualsIgnoringCase(ascii, "False")) return out = false, S_OK;
    }
  }
  if (in.kind == Value::Boolean) return out = in.boolean, S_OK;
  double real = 0;
  const HRESULT hr = ToReal(in, real);
  if (FAILED(hr)) return hr;
  out = real != 0;
  return S_OK;
}

// On success out is a new BSTR that the caller owns. An empty value gives a string of length zero,
// not a null pointer.
HRESULT ToText(const Value& in, USHORT flags, BSTR& out) {
  constexpr USHORT kAlphaBool = 0x02;  // VARIANT_ALPHABOOL
  std::string ascii;
  switch (in.kind) {
    case Value::Empty: break;
    case Value::Integer: ascii = std::to_string(in.integer); break;
    case Value::Boolean:
      // Without the flag a boolean is written as its number, "-1" or "0".
      ascii = (flags & kAlphaBool) ? (in.boolean ? "True" : "False") : (in.boolean ? "-1" : "0");
      break;
    case Value::Real: {
      char buffer[64];
      // Fifteen significant digits hide the noise of binary fractions: 0.1 + 0.2 prints as 0.3.
      // Large values take an exponent, 1e20 giving 1E+20. The longest result is far below the 64
      // bytes of the buffer.
      std::snprintf(buffer, sizeof buffer, "%.15G", in.real);
      ascii = buffer;
      break;
    }
    case Value::Text:
      out = AllocBstr(in.text, BstrBytes(in.text) / 2);
      return out ? S_OK : E_OUTOFMEMORY;
  }
  out = AsciiBstr(ascii);
  return out ? S_OK : E_OUTOFMEMORY;
}

bool IsKnownType(VARTYPE vt) {
  // With a flag set the element type is not examined, so this tells whether the helpers can handle
  // the VARIANT's ownership, not whether its element type makes sense.
  if (vt & (VT_ARRAY | VT_BYREF)) return true;
  switch (vt) {
    case VT_EMPTY: case VT_NULL: case VT_I2: case VT_I4: case VT_R4: case VT_R8: case VT_DATE:
    case VT_BSTR: case VT_DISPATCH: case VT_ERROR: case VT_BOOL: case VT_UNKNOWN: case VT_UI1:
    case VT_UI4: case VT_INT: case VT_UINT:
      return true;
    default:
      return false;
  }
}

}  // namespace

BSTR SysAllocString(const OLECHAR* text) {
  // Null stays null here, whereas SysAllocStringLen turns null text into a zero-filled string.
  if (!text) return nullptr;
  std::size_t units = 0;
  while (text[units]) ++units;
  return AllocBstr(text, units);
}

BSTR SysAllocStringLen(const OLECHAR* text, UINT length) { return AllocBstr(text, length); }

void SysFreeString(BSTR text) {
  // Steps back over the length prefix to the address malloc returned.
  if (text) std::free(reinterpret_cast<unsigned char*>(text) - sizeof(std::uint32_t));
}

UINT SysStringLen(BSTR text) { return BstrBytes(text) / 2; }
UINT SysStringByteLen(BSTR text) { return BstrBytes(text); }

void VariantInit(VARIANT* var) {
  // Overwrites without releasing anything. Use it on raw memory; on a VARIANT that owns something
  // it leaks, and VariantClear is the one to call.
  if (var) std::memset(var, 0, sizeof *var);
}

// The VARIANT must have been initialised, since vt decides what is released. When it returns an
// error the VARIANT is left as it was.
HRESULT VariantClear(VARIANT* var) {
  if (!var) return E_INVALIDARG;
  if (!IsKnownType(var->vt)) return DISP_E_BADVARTYPE;
  // A reference points at storage owned by someone else, so it is just forgotten.
  if (!(var->vt & VT_BYREF)) {
    if (var->vt & VT_ARRAY) {
      const HRESULT hr = SafeArrayDestroy(var->parray);
      // A locked array is still in use: the VARIANT keeps it, and the clear can be repeated after
      // unlocking.
      if (FAILED(hr)) return hr;
    } else if (var->vt == VT_BSTR) {
      SysFreeString(var->bstrVal);
    } else if ((var->vt == VT_UNKNOWN || var->vt == VT_DISPATCH) && var->punkVal) {
      // punkVal serves VT_DISPATCH as well, because both pointers share the slot and IDispatch
      // begins with the methods of IUnknown.
      var->punkVal->Release();
    }
  }
  // Back to VT_EMPTY, so a second clear finds nothing to release.
  VariantInit(var);
  return S_OK;
}

// dest must be initialised, as its old contents are released first. If the copy then runs out of
// memory, dest is left empty and src is untouched.
HRESULT VariantCopy(VARIANT* dest, const VARIANT* src) {
  if (!dest || !src) return E_INVALIDARG;
  if (!IsKnownType(src->vt)) return DISP_E_BADVARTYPE;
  // Without this, clearing dest would destroy the very value about to be copied.
  if (dest == src) return S_OK;
  const HRESULT cleared = VariantClear(dest);
  if (FAILED(cleared)) return cleared;
  // Starts as a bitwise copy, enough for plain values and references. Owned contents are replaced
  // or given a further reference below before dest receives it, so both sides can be cleared
  // independently.
  VARIANT copy = *src;
  if (!(src->vt & VT_BYREF)) {
    if (src->vt & VT_ARRAY) {
      copy.parray = src->parray ? CopyArray(src->parray) : nullptr;
      if (src->parray && !copy.parray) return E_OUTOFMEMORY;
    } else if (src->vt == VT_BSTR && src->bstrVal) {
      // Copied by stored length, so zeros inside the text survive.
      copy.bstrVal = AllocBstr(src->bstrVal, BstrBytes(src->bstrVal) / 2);
      if (!copy.bstrVal) return E_OUTOFMEMORY;
    } else if ((src->vt == VT_UNKNOWN || src->vt == VT_DISPATCH) && src->punkVal) {
      src->punkVal->AddRef();
    }
  }
  *dest = copy;
  return S_OK;
}

HRESULT VariantChangeType(VARIANT* dest, const VARIANT* src, USHORT flags, VARTYPE vt) {
  if (!dest || !src) return E_INVALIDARG;
  if (!IsKnownType(src->vt) || !IsKnownType(vt)) return DISP_E_BADVARTYPE;
  // Equal types need no conversion, which also lets types that ReadValue refuses, such as VT_DATE
  // and VT_NULL, be copied to themselves.
  if (src->vt == vt) return VariantCopy(dest, src);
  if (vt == VT_EMPTY) return VariantClear(dest);
  Value in;
  if (!ReadValue(*src, in)) return DISP_E_TYPEMISMATCH;

  // The result is built apart, so a failed conversion leaves dest unchanged.
  VARIANT result;
  VariantInit(&result);
  result.vt = vt;
  HRESULT hr = S_OK;
  long long integer = 0;
  switch (vt) {
    case VT_I2:
      // ToInteger has checked the range before the narrowing cast, so no bits are lost; the text
      // "3.5" arrives here as 4.
      if (SUCCEEDED(hr = ToInteger(in, -32768, 32767, integer)))
        result.iVal = static_cast<std::int16_t>(integer);
      break;
    case VT_I4:
    // VT_INT shares this branch because intVal and lVal are the same four bytes; VT_UINT and
    // VT_UI4 below do likewise.
    case VT_INT:
      if (SUCCEEDED(hr = ToInteger(in, std::numeric_limits<std::int32_t>::min(),
                                   std::numeric_limits<std::int32_t>::max(), integer)))
        result.lVal = static_cast<LONG>(integer);
      break;
    case VT_UI4:
    case VT_UINT:
      if (SUCCEEDED(hr = ToInteger(in, 0, std::numeric_limits<std::uint32_t>::max(), integer)))
        result.ulVal = static_cast<ULONG>(integer);
      break;
    case VT_UI1:
      if (SUCCEEDED(hr = ToInteger(in, 0, 255, integer))) result.bVal = static_cast<BYTE>(integer);
      break;
    case VT_R8:
      hr = ToReal(in, result.dblVal);
      break;
    case VT_R4: {
      double real = 0;
      if (SUCCEEDED(hr = ToReal(in, real))) {
        // A finite double beyond the range of float, such as 1e39, is refused, since casting it is
        // undefined. Infinity is let through and stays infinite.
        if (std::fabs(real) > std::numeric_limits<float>::max() && !std::isinf(real))
          hr = DISP_E_OVERFLOW;
        else
          result.fltVal = static_cast<float>(real);
      }
      break;
    }
    case VT_BOOL: {
      bool flag = false;
      if (SUCCEEDED(hr = ToBoolean(in, flag))) result.boolVal = flag ? VARIANT_TRUE : VARIANT_FALSE;
      break;
    }
    case VT_BSTR:
      hr = ToText(in, flags, result.bstrVal);
      break;
    // Types that are known but have no conversion from a neutral value, such as VT_DATE or
    // VT_DISPATCH.
    default:
      hr = DISP_E_TYPEMISMATCH;
  }
  if (FAILED(hr)) return hr;
  // Cleared only now: dest may be src itself.
  const HRESULT cleared = VariantClear(dest);
  if (FAILED(cleared)) {
    // dest could not be cleared, for instance because it holds a locked array, so a string made
    // for the result has to be freed here.
    VariantClear(&result);
    return cleared;
  }
  *dest = result;
  return S_OK;
}

SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lowerBound, ULONG count) {
  const ULONG size = ElementSize(vt);
  if (size == 0) return nullptr;
  // The braces zero the whole block, which leaves the array unlocked and its padding clean;
  // nothrow turns lack of memory into a null result instead of an exception across a C interface.
  auto* block = new (std::nothrow) ArrayBlock{};
  if (!block) return nullptr;
  block->vt = vt;
  SAFEARRAY& array = block->descriptor;
  array.cDims = 1;
  array.fFeatures = kFadfHaveVartype;
  // At most one of these four applies; ClearElement, SafeArrayGetElement and SafeArrayPutElement
  // choose by it how an element is handled.
  if (vt == VT_VARIANT) array.fFeatures |= kFadfVariant;
  if (vt == VT_BSTR) array.fFeatures |= kFadfBstr;
  if (vt == VT_UNKNOWN) array.fFeatures |= kFadfUnknown;
  if (vt == VT_DISPATCH) array.fFeatures |= kFadfDispatch;
  array.cbElements = size;
  array.rgsabound[0].cElements = count;
  array.rgsabound[0].lLbound = lowerBound;
  array.pvData = count ? std::calloc(count, size) : nullptr;  // zero is VT_EMPTY, null, 0
  // A null pvData is an error only when elements were asked for. An array of count 0 is valid and
  // has no valid index.
  if (count && !array.pvData) {
    delete block;
    return nullptr;
  }
  return &array;
}

HRESULT SafeArrayDestroy(SAFEARRAY* array) {
  if (!array) return S_OK;
  // Checked before anything is touched, so a refused call leaves the array whole.
  if (array->cLocks) return DISP_E_ARRAYISLOCKED;
  // The elements go first, since releasing what they own needs pvData and the feature flags, both
  // of which are gone after the next two steps.
  for (ULONG i = 0; i < array->rgsabound[0].cElements; ++i) ClearElement(array, ElementAt(array, i));
  std::free(array->pvData);
  // The descriptor sits inside an ArrayBlock, so the block and not the descriptor is what new
  // returned.
  delete BlockOf(array);
  return S_OK;
}

// The caller receives its own copy or reference and must free or release it; the array keeps the
// original.
HRESULT SafeArrayGetElement(SAFEARRAY* array, LONG* indices, void* value) {
  if (!array || !indices || !value) return E_INVALIDARG;
  const long long offset = OffsetOf(array, indices);
  if (offset < 0) return DISP_E_BADINDEX;
  void* element = ElementAt(array, static_cast<ULONG>(offset));
  if (array->fFeatures & kFadfVariant) {
    auto* out = static_cast<VARIANT*>(value);
    VariantInit(out);  // the caller's VARIANT is taken as holding nothing
    return VariantCopy(out, static_cast<VARIANT*>(element));
  }
  if (array->fFeatures & kFadfBstr) {
    BSTR source = *static_cast<BSTR*>(element);
    // A null string stays null and is not an allocation failure, hence the double test on the next
    // line.
    BSTR copy = source ? AllocBstr(source, BstrBytes(source) / 2) : nullptr;
    if (source && !copy) return E_OUTOFMEMORY;
    *static_cast<BSTR*>(value) = copy;
    return S_OK;
  }
  if (array->fFeatures & (kFadfUnknown | kFadfDispatch)) {
    IUnknown* object = *static_cast<IUnknown**>(element);
    if (object) object->AddRef();
    *static_cast<IUnknown**>(value) = object;
    return S_OK;
  }
  // Writes cbElements bytes, so value must point at a variable of exactly the element type.
  std::memcpy(value, element, array->cbElements);
  return S_OK;
}

// Stores a copy or a further reference; the caller keeps and still has to release what it passed
// in.
HRESULT SafeArrayPutElement(SAFEARRAY* array, LONG* indices, void* value) {
  if (!array || !indices) return E_INVALIDARG;
  const long long offset = OffsetOf(array, indices);
  if (offset < 0) return DISP_E_BADINDEX;
  void* element = ElementAt(array, static_cast<ULONG>(offset));
  if (array->fFeatures & kFadfVariant) {
    if (!value) return E_INVALIDARG;
    // VariantCopy releases the old element itself, so no ClearElement is needed.
    return VariantCopy(static_cast<VARIANT*>(element), static_cast<VARIANT*>(value));
  }
  if (array->fFeatures & kFadfBstr) {  // value is the BSTR itself
    BSTR source = static_cast<BSTR>(value);
    // Copied before the old string is freed, so running out of memory keeps the old element, and
    // passing the element's own string works.
    BSTR copy = source ? AllocBstr(source, BstrBytes(source) / 2) : nullptr;
    if (source && !copy) return E_OUTOFMEMORY;
    ClearElement(array, element);
    *static_cast<BSTR*>(element) = copy;
    return S_OK;
  }
  if (array->fFeatures & (kFadfUnknown | kFadfDispatch)) {  // value is the interface
    auto* object = static_cast<IUnknown*>(value);
    // The new reference is taken before the old one is dropped: if both are the same object and
    // the array held its last reference, the other order would destroy it.
    if (object) object->AddRef();
    ClearElement(array, element);
    *static_cast<IUnknown**>(element) = object;
    return S_OK;
  }
  // Tested this late because null is a legal value for a string or an interface, but not an
  // address to copy plain bytes from.
  if (!value) return E_INVALIDARG;
  std::memcpy(element, value, array->cbElements);
  return S_OK;
}

HRESULT SafeArrayGetLBound(SAFEARRAY* array, UINT dim, LONG* bound) {
  if (!array || !bound) return E_INVALIDARG;
  // Dimensions are numbered from 1, so 1 is the one accepted value for these arrays.
  if (dim < 1 || dim > array->cDims) return DISP_E_BADINDEX;
  *bound = array->rgsabound[0].lLbound;
  return S_OK;
}

HRESULT SafeArrayGetUBound(SAFEARRAY* array, UINT dim, LONG* bound) {
  if (!array || !bound) return E_INVALIDARG;
  // The upper bound returned below is the last valid index: lower bound 1 with three elements
  // gives 3, and an empty array with lower bound 0 gives -1, so a loop from lower to upper bound
  // runs zero times.
  if (dim < 1 || dim > array->cDims) return DISP_E_BADINDEX;
  *bound = array->rgsabound[0].lLbound + static_cast<LONG>(array->rgsabound[0].cElements) - 1;
  return S_OK;
}

// malloc(0) may return null, which a caller would take for lack of memory, so at least one byte is
// requested.
void* CoTaskMemAlloc(std::size_t size) { return std::malloc(size ? size : 1); }
void CoTaskMemFree(void* block) { std::free(block); }
