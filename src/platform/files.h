// Files and folders, the only place that knows how the operating system names
// and opens them. Paths are windows-1251 byte strings like every other text of
// the component; this layer converts them (UTF-16 on Windows, UTF-8 on Linux).
// Every function reports failure by its result and never throws. A path longer
// than kMaxPath - 1 bytes is refused, never truncated.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace tavrel::platform {

#ifdef _WIN32
inline constexpr char kPathSeparator = '\\';
#else
inline constexpr char kPathSeparator = '/';
#endif

// The component's path buffers hold this many bytes, the terminator included.
inline constexpr std::size_t kMaxPath = 1024;

// The temporary directory with a final separator (Windows: GetTempPath;
// Linux: $TMPDIR or /tmp). False when it cannot be found or is too long.
bool TempDirectory(std::string& path);

// A new, empty, exclusively created file "<dir><pfx><hex>.tmp", where pfx is
// the first three characters of prefix (GetTempFileName with number 0).
// Linux: mode 0600. The full path goes to path. False on any failure.
bool MakeTempFile(const std::string& dir, const std::string& prefix, std::string& path);

class File;
// As above, and the file stays open in out as CreateNew mode opens it, so a
// caller that writes it at once opens it once. On failure nothing is made,
// out is closed and path unchanged; a write that fails later leaves the
// file to the caller, as a reopened one would be.
bool MakeTempFile(const std::string& dir, const std::string& prefix, std::string& path, File& out);

// A new folder "<dir><pfx><hex>" (pfx: the first three characters of
// prefix), created exclusively, so a name already taken by a file or a
// folder left from another run is passed over for the next. The numbers are
// four hex digits at first and grow a digit past FFFF, so no count of
// folders runs the name space out. path gets the folder with a final
// separator. False when the folder cannot be made for any other reason, or
// when kTempFolderAttempts names in a row are taken.
bool MakeTempFolder(const std::string& dir, const std::string& prefix, std::string& path);
inline constexpr std::uint32_t kTempFolderAttempts = 0x20000;

// Folder creation (Linux mode 0700) and removal of an empty folder.
bool MakeFolder(const std::string& path);
bool RemoveFolder(const std::string& path);
bool RemoveFile(const std::string& path);
// Renames from to to, replacing a file already called to. False on failure,
// with from left where it was.
bool RenameReplacing(const std::string& from, const std::string& to);
// Removes a folder (with or without a final separator) and everything in
// it, with as few system calls as the system allows; links are removed,
// never followed. True when the folder itself went.
bool RemoveFolderTree(const std::string& path);

struct DirEntry {
  std::string name;  // the entry's own name, no folder part
  bool isDirectory = false;
};

// A directory search in the manner of FindFirstFile/FindNextFile. The pattern
// is a folder path followed by a name pattern with "*" and "?"; "*.*" matches
// every name. "." and ".." are delivered on Windows and are delivered on Linux
// too, so callers skip them the same way everywhere. A doubled separator
// before the name pattern ("folder//*.*") is accepted. On Linux wildcard
// patterns match as WildcardMatch does, and a pattern without wildcards names
// one entry, looked up in its exact letter case. Movable, not copyable.
class DirSearch {
 public:
  DirSearch() = default;
  ~DirSearch();
  DirSearch(DirSearch&& other) noexcept;
  DirSearch& operator=(DirSearch&& other) noexcept;
  DirSearch(const DirSearch&) = delete;
  DirSearch& operator=(const DirSearch&) = delete;

  // Starts the search and delivers the first entry; false when nothing matches.
  bool First(const std::string& pattern, DirEntry& entry);
  // Delivers the next entry; false when there is none left.
  bool Next(DirEntry& entry);
  void Close();

 private:
  void* handle_ = nullptr;
};

// True when a search for pattern finds any entry (a file, a folder, or any
// match of a wildcard pattern).
bool PathExists(const std::string& pattern);

// Whether a name matches a pattern of "*" and "?" the way FindFirstFile does
// ("*.*" matches every name, also names without a dot). Letter case is
// ignored for ASCII letters, as on Windows.
bool WildcardMatch(const std::string& pattern, const std::string& name);

// Writes to a file gather in a buffer of this size, so writing line by line
// costs one system call per buffer rather than one per line.
inline constexpr std::size_t kFileWriteBuffer = 65536;

// A file opened for binary reading or writing. RAII: closes in the destructor.
// In Write, CreateNew, Replace and ReadWrite mode writes are buffered: Tell and Size count the
// buffered bytes, and Read, Seek, Flush and Close write them out first. A
// failed write-out fails that call and every later Write, Flush and Close, so
// a caller learns of it by checking Flush or Close after its last Write.
// Append mode writes through, so each Write lands whole at the then end.
class File {
 public:
  // CreateNew writes like Write but only into a file it creates itself: it
  // fails when the name exists, so no separate look-up is needed first.
  // Replace writes like Write without asking the file's size first: for a
  // file that is normally new, since emptying one that is already empty
  // (a reserved name) costs a write-out at close on some file systems.
  enum class Mode { Read, Write /* create or truncate */, Append, ReadWrite, CreateNew, Replace };

  File() = default;
  ~File();
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  bool Open(const std::string& path, Mode mode);
  bool IsOpen() const;
  // Bytes read, 0 at the end of the file, -1 on an error.
  long long Read(void* buffer, std::size_t size);
  // False when the bytes, or any written before since Open, could not be
  // written; true may mean buffered, not yet written.
  bool Write(const void* data, std::size_t size);
  bool Write(const std::string& data) { return Write(data.data(), data.size()); }
  bool Seek(std::int64_t offset);  // from the start
  std::int64_t Tell() const;
  std::int64_t Size() const;  // -1 on an error
  // True when every byte written since Open has reached the file, where
  // every reader sees it; a flush to the disk itself is not what callers need.
  bool Flush();
  // As Flush, and then to the disk itself, for a file that must survive a
  // crash of the machine once it is renamed into place.
  bool SyncToDisk();
  // As Flush, and closes in any case; true when nothing was open.
  bool Close();

 private:
  // The system's side, one version per system.
  bool WriteOut(const char* data, std::size_t size);  // every byte or false
  bool ReleaseHandle();
  bool SystemSync();
  std::int64_t SystemPosition() const;
  std::int64_t SystemSize() const;

  bool FlushBuffer();

  std::intptr_t fd_ = -1;
  std::unique_ptr<char[]> buffer_;  // kFileWriteBuffer bytes once first needed
  std::size_t buffered_ = 0;
  bool buffering_ = false;
  bool failed_ = false;  // a write-out failed since Open
};

// True when the last file call that failed on this thread failed for want of
// space (a full disk or quota), not for the name or the folder. Ask at once:
// any later system call may change the answer.
bool LastFailureWasDiskFull();

// The length of a windows-1251 file name in what the file system counts
// against its limit of 255 per name: UTF-8 bytes on Linux, UTF-16 units on
// Windows.
std::size_t NameUnits(std::string_view name);

}  // namespace tavrel::platform
