// Files and folders on Windows through the wide (W) functions. windows-1251
// paths are converted with the component's own table, so a Cyrillic name is
// the same file whatever the system's ANSI code page. Bad input (a path of
// kMaxPath bytes or more, a missing folder, a name clash) gives a false or -1
// result; nothing is truncated and nothing throws.
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <new>
#include <string>
#include <utility>

#include "charset/cp1251.h"
#include "platform/files.h"
#include "platform/files_system.h"

namespace tavrel::platform {
namespace {

bool Fits(const std::string& path) { return path.size() < kMaxPath; }

std::wstring Wide(const std::string& text) {
  std::u16string u = charset::Cp1251ToUtf16(text);
  return std::wstring(u.begin(), u.end());
}

// The wide form of a windows-1251 path; false when the path is too long.
bool NativePath(const std::string& path, std::wstring& native) {
  if (path.empty() || !Fits(path)) return false;
  native = Wide(path);
  return true;
}

// A wide text from the system as windows-1251; false when it has characters
// the code page lacks, since such a path would name some other file.
std::u16string Utf16(const wchar_t* native) {
  std::u16string u;
  for (const wchar_t* p = native; *p; ++p) u += static_cast<char16_t>(*p);
  return u;
}

bool FromNative(const wchar_t* native, std::string& text) {
  std::u16string u = Utf16(native);
  text = charset::Utf16ToCp1251(u);
  return charset::Cp1251ToUtf16(text) == u;
}

void Deliver(const WIN32_FIND_DATAW& data, DirEntry& entry) {
  entry.name = charset::Utf16ToCp1251(Utf16(data.cFileName));
  entry.isDirectory = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

HANDLE Handle(std::intptr_t fd) { return reinterpret_cast<HANDLE>(fd); }

}  // namespace

bool TempDirectory(std::string& path) {
  wchar_t buffer[kMaxPath];
  DWORD n = GetTempPathW(kMaxPath, buffer);
  if (n == 0 || n >= kMaxPath) return false;
  std::string text;
  if (!FromNative(buffer, text)) return false;
  if (text.empty()) return false;
  if (text.back() != kPathSeparator) text += kPathSeparator;
  if (!Fits(text)) return false;
  path = std::move(text);
  return true;
}

// Names as GetTempFileName makes them with number 0, but created here, so
// the handle of the exclusive create is kept: it takes the same folders (at
// most MAX_PATH - 14 characters, "." for none) and adds the separator.
namespace {
std::atomic<std::uint64_t> tempStart{0};
std::atomic<std::uint32_t> tempCounter{0};
}  // namespace

std::uint16_t detail::NextTempNumber() {
  return static_cast<std::uint16_t>(ProcessStart(tempStart) + tempCounter.fetch_add(1));
}

bool detail::TempFileBase(const std::string& dir, const std::string& prefix, std::string& base) {
  base = dir.empty() ? std::string(".") : dir;
  if (base.size() > MAX_PATH - 14) return false;
  if (base.back() != kPathSeparator) base += kPathSeparator;
  base += prefix.substr(0, 3);
  return Fits(base + "FFFF.tmp");
}

bool detail::LastFailureWasNameTaken() {
  const DWORD error = GetLastError();
  return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS || error == ERROR_SHARING_VIOLATION;
}

bool MakeFolder(const std::string& path) {
  std::wstring native;
  return NativePath(path, native) && CreateDirectoryW(native.c_str(), nullptr) != 0;
}

namespace {

// The wide name of a windows-1251 path in a buffer on the stack. Removal
// runs in clean-up and destructors, where it must work even when memory
// has run out.
struct StackNative {
  wchar_t text[kMaxPath];
  bool ok = false;
  explicit StackNative(const std::string& path) {
    if (path.empty() || !Fits(path)) return;
    std::size_t n = 0;
    for (const char c : path) text[n++] = static_cast<wchar_t>(charset::Cp1251ToUnicode(static_cast<unsigned char>(c)));
    text[n] = L'\0';
    ok = true;
  }
};

}  // namespace

bool RemoveFolder(const std::string& path) {
  const StackNative native(path);
  return native.ok && RemoveDirectoryW(native.text) != 0;
}

bool RemoveFile(const std::string& path) {
  const StackNative native(path);
  return native.ok && DeleteFileW(native.text) != 0;
}

bool RenameReplacing(const std::string& from, const std::string& to) {
  const StackNative source(from);
  const StackNative target(to);
  return source.ok && target.ok &&
         MoveFileExW(source.text, target.text, MOVEFILE_REPLACE_EXISTING) != 0;
}

namespace {

// Empties the folder whose wide path fills path[0, length), growing the
// path in place for each entry, so nothing needs the heap. Read-only files
// lose that attribute first; links and junctions are removed, never entered.
void RemoveContents(wchar_t* path, std::size_t length, int depth) {
  constexpr int kMaxDepth = 16;  // the component's own trees are a few levels deep
  if (depth > kMaxDepth || length + 3 >= kMaxPath) return;
  path[length] = L'\\';
  path[length + 1] = L'*';
  path[length + 2] = L'\0';
  WIN32_FIND_DATAW data;
  const HANDLE find = FindFirstFileExW(path, FindExInfoBasic, &data, FindExSearchNameMatch, nullptr,
                                       FIND_FIRST_EX_LARGE_FETCH);
  if (find == INVALID_HANDLE_VALUE) return;
  do {
    const wchar_t* name = data.cFileName;
    if (name[0] == L'.' && (name[1] == L'\0' || (name[1] == L'.' && name[2] == L'\0'))) continue;
    const std::size_t nameLength = wcslen(name);
    if (length + 1 + nameLength >= kMaxPath) continue;
    std::memcpy(path + length + 1, name, (nameLength + 1) * sizeof(wchar_t));
    const DWORD attributes = data.dwFileAttributes;
    if (attributes & FILE_ATTRIBUTE_READONLY)
      SetFileAttributesW(path, attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) RemoveContents(path, length + 1 + nameLength, depth + 1);
      path[length + 1 + nameLength] = L'\0';
      RemoveDirectoryW(path);
    } else {
      DeleteFileW(path);
    }
  } while (FindNextFileW(find, &data));
  FindClose(find);
  path[length] = L'\0';
}

}  // namespace

bool RemoveFolderTree(const std::string& path) {
  StackNative native(path);
  if (!native.ok) return false;
  std::size_t length = wcslen(native.text);
  while (length > 0 && native.text[length - 1] == L'\\') native.text[--length] = L'\0';
  if (length == 0) return false;
  const DWORD attributes = GetFileAttributesW(native.text);
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return false;
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) RemoveContents(native.text, length, 0);
  return RemoveDirectoryW(native.text) != 0;
}

// ---- DirSearch ----

bool DirSearch::First(const std::string& pattern, DirEntry& entry) {
  Close();
  std::wstring native;
  if (!NativePath(pattern, native)) return false;
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW(native.c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return false;
  handle_ = find;
  Deliver(data, entry);
  return true;
}

bool DirSearch::Next(DirEntry& entry) {
  if (!handle_) return false;
  WIN32_FIND_DATAW data;
  if (!FindNextFileW(handle_, &data)) return false;
  Deliver(data, entry);
  return true;
}

void DirSearch::Close() {
  if (!handle_) return;
  FindClose(handle_);
  handle_ = nullptr;
}


// ---- File ----

bool File::Open(const std::string& path, Mode mode) {
  Close();
  std::wstring native;
  if (!NativePath(path, native)) return false;
  DWORD access = 0, disposition = 0;
  switch (mode) {
    case Mode::Read: access = GENERIC_READ; disposition = OPEN_EXISTING; break;
    // Emptied below only when not empty: a file just reserved by
    // MakeTempFile is then opened as it is, with no truncation.
    case Mode::Write: access = GENERIC_WRITE; disposition = OPEN_ALWAYS; break;
    // Append-only access puts every write at the end, as O_APPEND does.
    case Mode::Append: access = FILE_APPEND_DATA | FILE_READ_ATTRIBUTES | SYNCHRONIZE; disposition = OPEN_ALWAYS; break;
    case Mode::ReadWrite: access = GENERIC_READ | GENERIC_WRITE; disposition = OPEN_EXISTING; break;
    case Mode::CreateNew: access = GENERIC_WRITE; disposition = CREATE_NEW; break;
    case Mode::Replace: access = GENERIC_WRITE; disposition = CREATE_ALWAYS; break;
  }
  HANDLE h = CreateFileW(native.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, disposition,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  if (mode == Mode::Write) {
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(h, &size) || (size.QuadPart != 0 && !SetEndOfFile(h))) {
      CloseHandle(h);
      return false;
    }
  }
  if (mode == Mode::Append) {
    LARGE_INTEGER zero{};
    SetFilePointerEx(h, zero, nullptr, FILE_END);  // Tell shows the end from the start
  }
  fd_ = reinterpret_cast<std::intptr_t>(h);
  buffering_ = mode != Mode::Read && mode != Mode::Append;
  return true;
}

bool File::IsOpen() const { return fd_ != -1; }

long long File::Read(void* buffer, std::size_t size) {
  if (fd_ == -1 || (buffered_ > 0 && !FlushBuffer())) return -1;
  DWORD chunk = size > 0x40000000u ? 0x40000000u : static_cast<DWORD>(size);
  DWORD got = 0;
  if (!ReadFile(Handle(fd_), buffer, chunk, &got, nullptr)) return -1;
  return got;
}

bool File::WriteOut(const char* p, std::size_t size) {
  while (size > 0) {
    DWORD chunk = size > 0x40000000u ? 0x40000000u : static_cast<DWORD>(size);
    DWORD put = 0;
    if (!WriteFile(Handle(fd_), p, chunk, &put, nullptr) || put == 0) return false;
    p += put;
    size -= put;
  }
  return true;
}

bool File::Seek(std::int64_t offset) {
  if (fd_ == -1 || offset < 0 || (buffered_ > 0 && !FlushBuffer())) return false;
  LARGE_INTEGER to;
  to.QuadPart = offset;
  return SetFilePointerEx(Handle(fd_), to, nullptr, FILE_BEGIN) != 0;
}

std::int64_t File::SystemPosition() const {
  LARGE_INTEGER zero{}, at{};
  if (!SetFilePointerEx(Handle(fd_), zero, &at, FILE_CURRENT)) return -1;
  return at.QuadPart;
}

std::int64_t File::SystemSize() const {
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(Handle(fd_), &size)) return -1;
  return size.QuadPart;
}

bool File::ReleaseHandle() { return CloseHandle(Handle(fd_)) != 0; }

bool File::SystemSync() { return FlushFileBuffers(Handle(fd_)) != 0; }

bool LastFailureWasDiskFull() {
  const DWORD error = GetLastError();
  return error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL;
}

// Every windows-1251 character is one UTF-16 unit.
std::size_t NameUnits(std::string_view name) { return name.size(); }

}  // namespace tavrel::platform
