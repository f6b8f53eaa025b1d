// Files and folders on POSIX systems. windows-1251 paths become UTF-8 names
// and names found in a folder come back as windows-1251. Temporary files are
// mode 0600 and folders 0700, since received mail is private to its user.
// Bad input (a path of kMaxPath bytes or more, a missing folder, a name
// clash) gives a false or -1 result; nothing is truncated and nothing throws.
#define _FILE_OFFSET_BITS 64
#ifndef _GNU_SOURCE
#define _GNU_SOURCE  // getdents64
#endif

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <utility>

#include "charset/cp1251.h"
#include "platform/files.h"
#include "platform/files_system.h"

namespace tavrel::platform {
namespace {

bool Fits(const std::string& path) { return path.size() < kMaxPath; }

// The UTF-8 name of a windows-1251 path; false when the path is too long.
bool NativePath(const std::string& path, std::string& native) {
  if (path.empty() || !Fits(path)) return false;
  native = charset::Cp1251ToUtf8(path);
  return true;
}

// A UTF-8 text from the system as windows-1251; false when it has characters
// the code page lacks, since such a path would name some other file.
bool FromNative(const std::string& native, std::string& text) {
  text = charset::Utf8ToCp1251(native);
  return charset::Cp1251ToUtf8(text) == native;
}

bool HasWildcard(const std::string& s) { return s.find_first_of("*?") != std::string::npos; }

}  // namespace

// Temporary numbers are four hex digits, as GetTempFileName makes them. The
// start differs between processes and the counter walks on from there, so a
// process rarely meets its own or another's names.
namespace {
std::atomic<std::uint64_t> tempStart{0};
std::atomic<std::uint32_t> tempCounter{0};
}  // namespace

std::uint16_t detail::NextTempNumber() {
  return static_cast<std::uint16_t>(ProcessStart(tempStart) + tempCounter.fetch_add(1));
}

bool detail::TempFileBase(const std::string& dir, const std::string& prefix, std::string& base) {
  base = dir;
  if (!base.empty() && base.back() != kPathSeparator) base += kPathSeparator;
  base += prefix.substr(0, 3);
  return Fits(base + "FFFF.tmp");
}

bool detail::LastFailureWasNameTaken() { return errno == EEXIST; }

namespace {

struct Search {
  DIR* dir = nullptr;
  std::string pattern;  // the name part, windows-1251
  bool literalPending = false;
  DirEntry literal;
};

bool IsDirectoryAt(DIR* dir, const dirent* e) {
#ifdef DT_DIR
  if (e->d_type == DT_DIR) return true;
  if (e->d_type != DT_UNKNOWN && e->d_type != DT_LNK) return false;
#endif
  // A link to a folder is not a folder here: a tree removal must unlink it,
  // never descend into what it points to.
  struct stat st;
  return fstatat(dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
}

bool ReadMatching(Search& s, DirEntry& entry) {
  if (s.literalPending) {
    s.literalPending = false;
    entry = s.literal;
    return true;
  }
  if (!s.dir) return false;
  while (dirent* e = readdir(s.dir)) {
    std::string name = charset::Utf8ToCp1251(e->d_name);
    if (!WildcardMatch(s.pattern, name)) continue;
    entry.name = std::move(name);
    entry.isDirectory = IsDirectoryAt(s.dir, e);
    return true;
  }
  return false;
}

}  // namespace

bool TempDirectory(std::string& path) {
  const char* env = std::getenv("TMPDIR");
  std::string native = (env && *env) ? env : "/tmp";
  if (native.back() != '/') native += '/';
  struct stat st;
  if (stat(native.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  std::string text;
  if (!FromNative(native, text) || !Fits(text)) return false;
  path = std::move(text);
  return true;
}

bool MakeFolder(const std::string& path) {
  std::string native;
  return NativePath(path, native) && mkdir(native.c_str(), 0700) == 0;
}

namespace {

// The UTF-8 name of a windows-1251 path in a buffer on the stack. Removal
// runs in clean-up and destructors, where it must work even when memory
// has run out.
struct StackNative {
  char text[kMaxPath * 3 + 1];
  bool ok = false;
  explicit StackNative(const std::string& path) {
    if (path.empty() || !Fits(path)) return;
    std::size_t n = 0;
    for (const char c : path) {
      const char16_t u = charset::Cp1251ToUnicode(static_cast<unsigned char>(c));
      if (u < 0x80) {
        text[n++] = static_cast<char>(u);
      } else if (u < 0x800) {
        text[n++] = static_cast<char>(0xC0 | (u >> 6));
        text[n++] = static_cast<char>(0x80 | (u & 0x3F));
      } else {
        text[n++] = static_cast<char>(0xE0 | (u >> 12));
        text[n++] = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
        text[n++] = static_cast<char>(0x80 | (u & 0x3F));
      }
    }
    text[n] = '\0';
    ok = true;
  }
};

}  // namespace

bool RemoveFolder(const std::string& path) {
  const StackNative native(path);
  return native.ok && rmdir(native.text) == 0;
}

bool RemoveFile(const std::string& path) {
  const StackNative native(path);
  return native.ok && unlink(native.text) == 0;
}

bool RenameReplacing(const std::string& from, const std::string& to) {
  const StackNative source(from);
  const StackNative target(to);
  return source.ok && target.ok && rename(source.text, target.text) == 0;
}

// Entries come in batches of getdents64 into a buffer on the stack, each is
// removed relative to its folder's descriptor (no path is looked up twice,
// no stat: the entry's type says which call to make), and nothing needs the
// heap.
namespace {

constexpr int kMaxTreeDepth = 16;  // the component's own trees are a few levels deep
constexpr int kMaxPasses = 4;
// The largest record getdents64 gives: its header and a name of 255 bytes.
constexpr std::size_t kLargestEntry = (offsetof(dirent64, d_name) + 256 + 7) / 8 * 8;

bool RemoveChildFolder(int parent, const char* name, int depth);

// Removes what the open folder holds. quick: a batch with room for one more
// entry is taken for the folder's end, as the kernel fills a batch while
// the next entry fits; that spares the read that would give nothing, and
// the folder's own removal tells when it was wrong. A folder is read again
// when a pass left something (an entry added meanwhile, or passed over).
void EmptyFolder(int folder, int depth, bool quick) {
  if (depth > kMaxTreeDepth) return;
  alignas(8) char buffer[4096];
  for (int pass = 0; pass < kMaxPasses; ++pass) {
    if (pass > 0 && lseek(folder, 0, SEEK_SET) != 0) return;
    bool removedAll = true;
    for (;;) {
      const ssize_t got = getdents64(folder, buffer, sizeof buffer);
      if (got <= 0) break;
      for (ssize_t at = 0; at < got;) {
        const auto* e = reinterpret_cast<const dirent64*>(buffer + at);
        at += e->d_reclen;
        const char* name = e->d_name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
        // A link is unlinked, never followed.
        if (e->d_type != DT_DIR && unlinkat(folder, name, 0) == 0) continue;
        if (e->d_type != DT_DIR && e->d_type != DT_UNKNOWN && errno != EISDIR) {
          removedAll = false;
          continue;
        }
        if (!RemoveChildFolder(folder, name, depth + 1)) removedAll = false;
      }
      if (quick && static_cast<std::size_t>(got) + kLargestEntry <= sizeof buffer) break;
    }
    if (removedAll) return;
  }
}

// Quickly first, then reading every folder to its end.
bool RemoveChildFolder(int parent, const char* name, int depth) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    const int child = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (child < 0) return false;
    EmptyFolder(child, depth, attempt == 0);
    close(child);
    if (unlinkat(parent, name, AT_REMOVEDIR) == 0) return true;
    if (errno != ENOTEMPTY && errno != EEXIST) return false;
  }
  return false;
}

}  // namespace

void detail::RemoveContentsAt(int folder, int depth) { EmptyFolder(folder, depth, false); }

bool RemoveFolderTree(const std::string& path) {
  const StackNative native(path);
  if (!native.ok) return false;
  for (int attempt = 0; attempt < 2; ++attempt) {
    const int folder = open(native.text, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0) return false;
    EmptyFolder(folder, 0, attempt == 0);
    close(folder);
    if (rmdir(native.text) == 0) return true;
    if (errno != ENOTEMPTY && errno != EEXIST) return false;
  }
  return false;
}

// ---- DirSearch ----

bool DirSearch::First(const std::string& pattern, DirEntry& entry) {
  Close();
  if (pattern.empty() || !Fits(pattern)) return false;
  std::size_t cut = pattern.rfind(kPathSeparator);
  std::string folder = cut == std::string::npos ? std::string() : pattern.substr(0, cut + 1);
  std::string name = cut == std::string::npos ? pattern : pattern.substr(cut + 1);
  if (name.empty()) return false;  // "folder/" names no entry, as on Windows

  auto* s = new (std::nothrow) Search;
  if (!s) return false;
  s->pattern = name;
  if (HasWildcard(name)) {
    // A doubled separator ("folder//*.*") is harmless to opendir.
    std::string native = folder.empty() ? std::string(".") : charset::Cp1251ToUtf8(folder);
    s->dir = opendir(native.c_str());
  } else {
    // A plain name is looked up as it is: the file system tells letter case
    // apart here, and the caller opens the file under this very name.
    struct stat st;
    if (stat(charset::Cp1251ToUtf8(pattern).c_str(), &st) == 0) {
      s->literal.name = name;
      s->literal.isDirectory = S_ISDIR(st.st_mode);
      s->literalPending = true;
    }
  }
  handle_ = s;
  if (ReadMatching(*s, entry)) return true;
  Close();
  return false;
}

bool DirSearch::Next(DirEntry& entry) {
  return handle_ && ReadMatching(*static_cast<Search*>(handle_), entry);
}

void DirSearch::Close() {
  if (!handle_) return;
  auto* s = static_cast<Search*>(handle_);
  if (s->dir) closedir(s->dir);
  delete s;
  handle_ = nullptr;
}


// ---- File ----

bool File::Open(const std::string& path, Mode mode) {
  Close();
  std::string native;
  if (!NativePath(path, native)) return false;
  // Write mode empties the file itself below: O_TRUNC on a file that is
  // already empty (one just reserved by MakeTempFile) makes ext4 write its
  // new data out at close, several times the cost of the write.
  int flags = O_CLOEXEC;
  switch (mode) {
    case Mode::Read: flags |= O_RDONLY; break;
    case Mode::Write: flags |= O_WRONLY | O_CREAT; break;
    case Mode::Append: flags |= O_WRONLY | O_CREAT | O_APPEND; break;
    case Mode::ReadWrite: flags |= O_RDWR; break;
    case Mode::CreateNew: flags |= O_WRONLY | O_CREAT | O_EXCL; break;
    // A file that open() creates is not truncated, so a new one costs nothing.
    case Mode::Replace: flags |= O_WRONLY | O_CREAT | O_TRUNC; break;
  }
  int fd;
  do {
    fd = open(native.c_str(), flags, 0600);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
  // Only a read-only open succeeds on a folder (Windows opens no folder as a
  // file), and only Write mode needs the size; the other modes skip fstat.
  if (mode == Mode::Read || mode == Mode::Write) {
    struct stat st;
    bool usable = fstat(fd, &st) == 0 && !S_ISDIR(st.st_mode);
    if (usable && mode == Mode::Write && st.st_size != 0) {
      int rc;
      do {
        rc = ftruncate(fd, 0);
      } while (rc != 0 && errno == EINTR);
      usable = rc == 0;
    }
    if (!usable) {
      close(fd);
      return false;
    }
  }
  fd_ = fd;
  buffering_ = mode != Mode::Read && mode != Mode::Append;
  return true;
}

bool File::IsOpen() const { return fd_ >= 0; }

long long File::Read(void* buffer, std::size_t size) {
  if (fd_ < 0 || (buffered_ > 0 && !FlushBuffer())) return -1;
  if (size > static_cast<std::size_t>(SSIZE_MAX)) size = SSIZE_MAX;
  ssize_t n;
  do {
    n = read(static_cast<int>(fd_), buffer, size);
  } while (n < 0 && errno == EINTR);
  return n;
}

bool File::WriteOut(const char* p, std::size_t size) {
  while (size > 0) {
    std::size_t chunk = size > static_cast<std::size_t>(SSIZE_MAX) ? SSIZE_MAX : size;
    ssize_t n = write(static_cast<int>(fd_), p, chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool File::Seek(std::int64_t offset) {
  if (fd_ < 0 || offset < 0 || (buffered_ > 0 && !FlushBuffer())) return false;
  return lseek(static_cast<int>(fd_), static_cast<off_t>(offset), SEEK_SET) >= 0;
}

std::int64_t File::SystemPosition() const { return lseek(static_cast<int>(fd_), 0, SEEK_CUR); }

std::int64_t File::SystemSize() const {
  struct stat st;
  if (fstat(static_cast<int>(fd_), &st) != 0) return -1;
  return st.st_size;
}

// The descriptor is gone after close() even when it reports an error.
bool File::ReleaseHandle() { return close(static_cast<int>(fd_)) == 0 || errno == EINTR; }

bool File::SystemSync() { return fsync(static_cast<int>(fd_)) == 0; }

bool LastFailureWasDiskFull() { return errno == ENOSPC || errno == EDQUOT; }

std::size_t NameUnits(std::string_view name) {
  std::size_t units = 0;
  for (unsigned char c : name) {
    const char16_t u = charset::Cp1251ToUnicode(c);
    units += u < 0x80 ? 1 : u < 0x800 ? 2 : 3;
  }
  return units;
}

}  // namespace tavrel::platform
