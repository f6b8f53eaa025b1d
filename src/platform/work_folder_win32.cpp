// Work folders on Windows: a folder made exclusively under the user's
// temporary directory, and a mark held open without sharing, created in
// the same call that opens it, so no other open of it succeeds while the
// owner's process lives; the system closes it when that process ends. A
// sweep opens a mark for deletion on close and without sharing: it gets it
// only when nobody holds it. Links and junctions are passed over.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "charset/cp1251.h"
#include "platform/files.h"
#include "platform/sysinfo.h"
#include "platform/work_folder.h"

namespace tavrel::platform {
namespace {

constexpr char kPrefix[] = "tavrel-";
constexpr std::size_t kPrefixLength = sizeof kPrefix - 1;
constexpr std::size_t kRandomLength = 6;
// Letter case does not tell names apart here.
constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
constexpr int kNameAttempts = 64;

std::wstring Wide(const std::string& text) {
  const std::u16string u = charset::Cp1251ToUtf16(text);
  return std::wstring(u.begin(), u.end());
}

bool RandomName(std::string& name) {
  unsigned char bytes[kRandomLength];
  if (!SystemRandom(bytes, sizeof bytes)) return false;
  name = kPrefix;
  for (const unsigned char b : bytes) name += kAlphabet[b % (sizeof kAlphabet - 1)];
  return true;
}

bool IsOurName(const wchar_t* name) {
  for (std::size_t i = 0; i < kPrefixLength; ++i)
    if (name[i] != static_cast<wchar_t>(kPrefix[i])) return false;
  return wcslen(name) == kPrefixLength + kRandomLength;
}

HANDLE Handle(std::intptr_t value) { return reinterpret_cast<HANDLE>(value); }

}  // namespace

FolderMark& FolderMark::operator=(FolderMark&& other) noexcept {
  if (this != &other) {
    Release();
    handle_ = other.handle_;
    file_ = other.file_;
    other.handle_ = -1;
    other.file_ = -1;
  }
  return *this;
}

void FolderMark::Release() {
  if (handle_ == -1) return;
  CloseHandle(Handle(handle_));
  handle_ = -1;
}

bool MarkFolder(const std::string& path, FolderMark& mark) {
  std::string folder = path;
  if (folder.empty()) return false;
  if (folder.back() != kPathSeparator) folder += kPathSeparator;
  if (folder.size() + sizeof kFolderMarkName >= kMaxPath) return false;
  // Readers may look at the owner's number; nobody else may open it.
  // DELETE: its owner removes it through this very handle.
  const HANDLE h = CreateFileW(Wide(folder + kFolderMarkName).c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_READ,
                               nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  char pid[32];
  const int n = std::snprintf(pid, sizeof pid, "%lu\r\n", static_cast<unsigned long>(GetCurrentProcessId()));
  DWORD written = 0;
  WriteFile(h, pid, static_cast<DWORD>(n), &written, nullptr);
  mark.Release();
  mark.handle_ = reinterpret_cast<std::intptr_t>(h);
  return true;
}

bool MakeWorkFolder(std::string& path, FolderMark& mark) {
  std::string temp;
  if (!TempDirectory(temp)) return false;
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    std::string name;
    if (!RandomName(name)) return false;
    const std::string folder = temp + name;
    if (folder.size() + 1 + sizeof kFolderMarkName >= kMaxPath) return false;
    if (!CreateDirectoryW(Wide(folder).c_str(), nullptr)) {
      if (GetLastError() == ERROR_ALREADY_EXISTS) continue;
      return false;
    }
    if (!MarkFolder(folder + kPathSeparator, mark)) {
      RemoveFolderTree(folder);
      return false;
    }
    path = folder + kPathSeparator;
    return true;
  }
  return false;
}

void RemoveWorkFolder(const std::string& path, FolderMark& mark) {
  // The mark is deleted as it is let go, so no sweep can take it between
  // letting go and removing; the folder goes once the mark has.
  if (mark.Held()) {
    FILE_DISPOSITION_INFO dispose{};
    dispose.DeleteFile = TRUE;
    SetFileInformationByHandle(Handle(mark.handle_), FileDispositionInfo, &dispose, sizeof dispose);
  }
  if (!path.empty()) RemoveFolderTree(path);
  mark.Release();
  if (!path.empty() && FolderExists(path)) RemoveFolderTree(path);
}

bool FolderExists(const std::string& path) {
  std::string folder = path;
  while (!folder.empty() && folder.back() == kPathSeparator) folder.pop_back();
  if (folder.empty() || folder.size() >= kMaxPath) return false;
  const DWORD attributes = GetFileAttributesW(Wide(folder).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// The open mark keeps its folder from being removed or replaced; the mark
// at path must be the very file held.
bool WorkFolderHeld(const std::string& path, const FolderMark& mark) {
  if (!mark.Held() || !FolderExists(path)) return false;
  std::string folder = path;
  if (folder.back() != kPathSeparator) folder += kPathSeparator;
  const HANDLE named = CreateFileW(Wide(folder + kFolderMarkName).c_str(), FILE_READ_ATTRIBUTES,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (named == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION a{}, b{};
  const bool same = GetFileInformationByHandle(named, &a) && GetFileInformationByHandle(Handle(mark.handle_), &b) &&
                    a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
                    a.nFileIndexLow == b.nFileIndexLow;
  CloseHandle(named);
  return same;
}

int RemoveAbandonedWorkFolders(const std::string& dir) {
  std::string temp = dir;
  if (temp.empty() && !TempDirectory(temp)) return 0;
  if (temp.back() != kPathSeparator) temp += kPathSeparator;
  if (temp.size() + kPrefixLength + kRandomLength + 2 + sizeof kFolderMarkName >= kMaxPath) return 0;
  WIN32_FIND_DATAW data;
  // Only names of ours come back, so a directory full of others' costs nothing.
  const HANDLE find = FindFirstFileExW(Wide(temp + kPrefix + "*").c_str(), FindExInfoBasic, &data,
                                       FindExSearchLimitToDirectories, nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (find == INVALID_HANDLE_VALUE) return 0;
  int removed = 0;
  int looked = 0;
  do {
    const DWORD attributes = data.dwFileAttributes;
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ||
        !IsOurName(data.cFileName))
      continue;
    ++looked;
    std::u16string name;
    for (const wchar_t* p = data.cFileName; *p; ++p) name += static_cast<char16_t>(*p);
    const std::string folder = temp + charset::Utf16ToCp1251(name);
    // Held without sharing by this sweep from here on, and deleted when let go.
    const HANDLE mark = CreateFileW(Wide(folder + kPathSeparator + kFolderMarkName).c_str(), DELETE, 0, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_DELETE_ON_CLOSE | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (mark == INVALID_HANDLE_VALUE) continue;  // its owner lives, or it has no mark
    // Everything but the mark goes while it is held; letting go deletes it.
    RemoveFolderTree(folder);
    CloseHandle(mark);
    if (RemoveDirectoryW(Wide(folder).c_str())) ++removed;
  } while (removed < kMaxSweptFolders && looked < kMaxSweepEntries && FindNextFileW(find, &data));
  FindClose(find);
  return removed;
}

}  // namespace tavrel::platform
