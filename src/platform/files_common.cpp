// The parts of the file layer that are the same on every system: File's
// write buffer and the ownership of a DirSearch. Only the system calls behind
// them (WriteOut, ReleaseHandle, SystemPosition, SystemSize, First, Next,
// Close) differ; they live in files_posix.cpp and files_win32.cpp.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <utility>

#include "platform/files.h"
#include "platform/files_system.h"
#include "platform/sysinfo.h"

namespace tavrel::platform {

DirSearch::~DirSearch() { Close(); }

DirSearch::DirSearch(DirSearch&& other) noexcept : handle_(other.handle_) { other.handle_ = nullptr; }

DirSearch& DirSearch::operator=(DirSearch&& other) noexcept {
  if (this != &other) {
    Close();
    handle_ = other.handle_;
    other.handle_ = nullptr;
  }
  return *this;
}

bool PathExists(const std::string& pattern) {
  DirSearch search;
  DirEntry entry;
  return search.First(pattern, entry);
}

namespace {

std::atomic<std::uint64_t> folderStart{0};
std::atomic<std::uint32_t> folderCounter{0};

// Folder numbers walk on from a start that differs between processes and
// never repeat within one, so a process meets only names others left.
std::uint32_t NextFolderNumber() {
  return (detail::ProcessStart(folderStart) & 0xFFFFu) + folderCounter.fetch_add(1);
}

}  // namespace

std::uint32_t detail::ProcessStart(std::atomic<std::uint64_t>& slot) {
  constexpr std::uint64_t kDrawn = std::uint64_t{1} << 32;
  std::uint64_t held = slot.load(std::memory_order_acquire);
  if (held & kDrawn) return static_cast<std::uint32_t>(held);
  std::uint32_t start = 0;
  if (!SystemRandom(&start, sizeof start)) {
    const std::uint64_t t = HighResolutionTicks() ^ (std::uint64_t{ProcessId()} * 0x9E3779B97F4A7C15ull);
    start = static_cast<std::uint32_t>(t ^ (t >> 29) ^ (t >> 47));
  }
  // Two first calls at once: the one stored first holds for both.
  if (slot.compare_exchange_strong(held, kDrawn | start, std::memory_order_acq_rel)) return start;
  return static_cast<std::uint32_t>(held);
}

bool MakeTempFolder(const std::string& dir, const std::string& prefix, std::string& path) {
  std::string base = dir;
  if (!base.empty() && base.back() != kPathSeparator) base += kPathSeparator;
  base += prefix.substr(0, 3);
  for (std::uint32_t attempt = 0; attempt < kTempFolderAttempts; ++attempt) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%04X", static_cast<unsigned>(NextFolderNumber()));
    const std::string candidate = base + digits;
    // Everything that allocates comes before the folder exists, so nothing
    // can stop the caller learning of a folder that was made.
    std::string made = candidate + kPathSeparator;
    if (MakeFolder(candidate)) {
      path.swap(made);
      return true;
    }
    // Only a name in use is worth another try; a full disk or a missing
    // folder fails the same way for every name.
    if (!PathExists(candidate)) return false;
  }
  return false;
}

bool MakeTempFile(const std::string& dir, const std::string& prefix, std::string& path, File& out) {
  out.Close();
  std::string base;
  if (!detail::TempFileBase(dir, prefix, base)) return false;
  static const char kHex[] = "0123456789ABCDEF";
  // Every number is tried at most once; a full folder is a failure, not a hang.
  for (std::uint32_t attempt = 0; attempt < 0x10000u; ++attempt) {
    const std::uint16_t number = detail::NextTempNumber();
    if (number == 0) continue;  // GetTempFileName never hands out 0
    std::string candidate = base;
    for (int shift = 12; shift >= 0; shift -= 4) candidate += kHex[(number >> shift) & 0xF];
    candidate += ".tmp";
    if (out.Open(candidate, File::Mode::CreateNew)) {
      path.swap(candidate);
      return true;
    }
    if (!detail::LastFailureWasNameTaken()) return false;
  }
  return false;
}

bool MakeTempFile(const std::string& dir, const std::string& prefix, std::string& path) {
  File file;
  if (!MakeTempFile(dir, prefix, path, file)) return false;
  // Nothing was written, so closing it cannot lose anything.
  file.Close();
  return true;
}

File::~File() { Close(); }

File::File(File&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      buffer_(std::move(other.buffer_)),
      buffered_(std::exchange(other.buffered_, 0)),
      buffering_(std::exchange(other.buffering_, false)),
      failed_(std::exchange(other.failed_, false)) {}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = std::exchange(other.fd_, -1);
    buffer_ = std::move(other.buffer_);
    buffered_ = std::exchange(other.buffered_, 0);
    buffering_ = std::exchange(other.buffering_, false);
    failed_ = std::exchange(other.failed_, false);
  }
  return *this;
}

bool File::Write(const void* data, std::size_t size) {
  if (!IsOpen()) return false;
  const char* bytes = static_cast<const char*>(data);
  // A file opened for reading fails here as before, at the system call.
  if (!buffering_) return WriteOut(bytes, size);
  if (failed_) return false;
  if (size == 0) return true;
  if (size > kFileWriteBuffer - buffered_) {
    if (!FlushBuffer()) return false;
    // A block at least as large as the buffer gains nothing from a copy.
    if (size >= kFileWriteBuffer) {
      if (!WriteOut(bytes, size)) failed_ = true;
      return !failed_;
    }
  }
  if (!buffer_) {
    buffer_.reset(new (std::nothrow) char[kFileWriteBuffer]);
    if (!buffer_) {
      if (!WriteOut(bytes, size)) failed_ = true;
      return !failed_;
    }
  }
  std::memcpy(buffer_.get() + buffered_, bytes, size);
  buffered_ += size;
  return true;
}

bool File::FlushBuffer() {
  if (failed_) return false;
  if (buffered_ == 0) return true;
  const std::size_t size = buffered_;
  buffered_ = 0;
  if (!WriteOut(buffer_.get(), size)) failed_ = true;
  return !failed_;
}

// Buffered bytes always continue at the system's position: Read and Seek
// write them out before they move it.
std::int64_t File::Tell() const {
  if (!IsOpen()) return -1;
  const std::int64_t at = SystemPosition();
  return at < 0 ? -1 : at + static_cast<std::int64_t>(buffered_);
}

std::int64_t File::Size() const {
  if (!IsOpen()) return -1;
  const std::int64_t size = SystemSize();
  if (size < 0 || buffered_ == 0) return size;
  const std::int64_t end = Tell();
  if (end < 0) return -1;
  return end > size ? end : size;
}

bool File::Flush() { return IsOpen() && FlushBuffer(); }

bool File::SyncToDisk() { return Flush() && SystemSync(); }

bool File::Close() {
  if (!IsOpen()) return true;
  const bool written = FlushBuffer();
  const bool released = ReleaseHandle();
  fd_ = -1;
  buffered_ = 0;
  buffering_ = false;
  failed_ = false;
  return written && released;
}

}  // namespace tavrel::platform
