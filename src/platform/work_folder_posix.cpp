// Work folders on POSIX systems: mkdtemp for the folder; the owner holds
// flock both on the folder itself and on its mark. flock belongs to the open
// file, not to the process, so a second object of the same process sees the
// first one's folder as taken too, and a killed process's locks go with its
// descriptors. The lock on the mark is what a sweep asks for; the one on the
// folder keeps systemd-tmpfiles, which skips a folder so locked when it ages
// /tmp, from taking a live object's folder. The mark is locked under a
// temporary name and only then given its own, so a sweep never finds it
// unlocked while its owner starts. Folders of other users, links and
// anything not named as ours are passed over.
#define _FILE_OFFSET_BITS 64
#ifndef _GNU_SOURCE
#define _GNU_SOURCE  // renameat2
#endif

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "charset/cp1251.h"
#include "platform/files.h"
#include "platform/files_system.h"
#include "platform/work_folder.h"

namespace tavrel::platform {
namespace {

constexpr char kPrefix[] = "tavrel-";
constexpr std::size_t kPrefixLength = sizeof kPrefix - 1;
constexpr std::size_t kRandomLength = 6;  // mkdtemp's XXXXXX

bool IsOurName(const char* name) {
  if (std::strncmp(name, kPrefix, kPrefixLength) != 0) return false;
  return std::strlen(name) == kPrefixLength + kRandomLength;
}

// The UTF-8 name of a folder path without its final separators.
std::string NativeFolder(const std::string& path) {
  std::string native = charset::Cp1251ToUtf8(path);
  while (native.size() > 1 && native.back() == '/') native.pop_back();
  return native;
}

constexpr char kPendingMark[] = "owner.new";

// Takes the mark of an open work folder: true when nobody held it, and then
// mark holds it.
bool TakeMark(int folder, int& mark) {
  mark = openat(folder, kFolderMarkName, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (mark < 0) return false;
  if (flock(mark, LOCK_EX | LOCK_NB) == 0) return true;
  close(mark);
  mark = -1;
  return false;
}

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
  if (file_ != -1) close(static_cast<int>(file_));
  if (handle_ != -1) close(static_cast<int>(handle_));
  file_ = -1;
  handle_ = -1;
}

bool MarkFolder(const std::string& path, FolderMark& mark) {
  const std::string native = NativeFolder(path);
  if (native.empty() || native.size() >= kMaxPath) return false;
  const int folder = open(native.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (folder < 0) return false;
  int fd = -1;
  bool ok = flock(folder, LOCK_EX | LOCK_NB) == 0;
  if (ok) {
    fd = openat(folder, kPendingMark, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    ok = fd >= 0;
  }
  if (ok) {
    char pid[32];
    const int n = std::snprintf(pid, sizeof pid, "%ld\n", static_cast<long>(getpid()));
    // The lock comes before the name: a sweep can only ever see the mark held.
    ok = flock(fd, LOCK_EX | LOCK_NB) == 0 && write(fd, pid, static_cast<std::size_t>(n)) == n &&
         renameat2(folder, kPendingMark, folder, kFolderMarkName, RENAME_NOREPLACE) == 0;
    if (!ok) {
      unlinkat(folder, kPendingMark, 0);
      close(fd);
    }
  }
  if (!ok) {
    close(folder);
    return false;
  }
  mark.Release();
  mark.handle_ = folder;
  mark.file_ = fd;
  return true;
}

bool MakeWorkFolder(std::string& path, FolderMark& mark) {
  std::string temp;
  if (!TempDirectory(temp)) return false;
  std::string native = charset::Cp1251ToUtf8(temp + kPrefix + "XXXXXX");
  // mkdtemp makes the folder 0700 and picks a name nobody can hold ready.
  if (native.size() >= kMaxPath || mkdtemp(native.data()) == nullptr) return false;
  const std::string text = charset::Utf8ToCp1251(native);
  if (charset::Cp1251ToUtf8(text) != native || !MarkFolder(text, mark)) {
    RemoveFolderTree(text);
    return false;
  }
  path = text + kPathSeparator;
  return true;
}

void RemoveWorkFolder(const std::string& path, FolderMark& mark) {
  if (!path.empty()) RemoveFolderTree(path);
  mark.Release();
}

bool FolderExists(const std::string& path) {
  const std::string native = NativeFolder(path);
  struct stat st;
  return !native.empty() && lstat(native.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool WorkFolderHeld(const std::string& path, const FolderMark& mark) {
  if (!mark.Held()) return false;
  // The very folder the mark holds, not one made under its name since.
  const std::string native = NativeFolder(path);
  struct stat named, held;
  return !native.empty() && lstat(native.c_str(), &named) == 0 &&
         fstat(static_cast<int>(mark.handle_), &held) == 0 && named.st_dev == held.st_dev &&
         named.st_ino == held.st_ino;
}

int RemoveAbandonedWorkFolders(const std::string& dir) {
  std::string temp = dir;
  if (temp.empty() && !TempDirectory(temp)) return 0;
  const std::string native = charset::Cp1251ToUtf8(temp);
  const int base = open(native.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (base < 0) return 0;
  DIR* listing = fdopendir(dup(base));
  if (!listing) {
    close(base);
    return 0;
  }
  const uid_t self = geteuid();
  int removed = 0;
  int looked = 0;
  while (removed < kMaxSweptFolders && looked < kMaxSweepEntries) {
    const dirent* e = readdir(listing);
    if (!e) break;
    if (!IsOurName(e->d_name)) continue;
    ++looked;
    const int folder = openat(base, e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0) continue;
    struct stat st;
    int mark = -1;
    if (fstat(folder, &st) == 0 && st.st_uid == self && TakeMark(folder, mark)) {
      // Held now by this sweep: no other sweep takes it, and its owner is gone.
      detail::RemoveContentsAt(folder, 0);
      if (unlinkat(base, e->d_name, AT_REMOVEDIR) == 0) ++removed;
      close(mark);
    }
    close(folder);
  }
  closedir(listing);
  close(base);
  return removed;
}

}  // namespace tavrel::platform
