// The folder a component object keeps all its files in, and the sweep of
// those that a process which ended without cleaning up left behind.
// Each folder is "tavrel-" and six random characters under the user's
// temporary directory (Linux: made 0700 by mkdtemp under $TMPDIR or /tmp;
// Windows: under GetTempPath), and holds a mark file, "owner", with the
// owner's process id. The owner holds the folder for as long as it uses it
// (Linux: flock on the folder itself; Windows: the mark open without
// sharing), and the system lets go when the process ends, however it ends.
// A sweep removes a folder only when it can take the mark itself (Linux:
// flock on the mark, which the owner holds as well): never one whose owner
// lives, never one without a mark, never a link. Nothing here throws.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tavrel::platform {

// The owner's hold on a work folder. Movable, not copyable; lets go when
// destroyed.
class FolderMark {
 public:
  FolderMark() = default;
  ~FolderMark() { Release(); }
  FolderMark(FolderMark&& other) noexcept : handle_(other.handle_), file_(other.file_) {
    other.handle_ = -1;
    other.file_ = -1;
  }
  FolderMark& operator=(FolderMark&& other) noexcept;
  FolderMark(const FolderMark&) = delete;
  FolderMark& operator=(const FolderMark&) = delete;

  bool Held() const { return handle_ != -1; }
  void Release();

 private:
  friend bool MakeWorkFolder(std::string& path, FolderMark& mark);
  friend bool MarkFolder(const std::string& path, FolderMark& mark);
  friend bool WorkFolderHeld(const std::string& path, const FolderMark& mark);
  friend void RemoveWorkFolder(const std::string& path, FolderMark& mark);
  std::intptr_t handle_ = -1;  // Linux: the folder; Windows: the mark
  std::intptr_t file_ = -1;    // Linux: the mark
};

// The mark's name inside a work folder.
inline constexpr char kFolderMarkName[] = "owner";

// A new work folder, marked and held by mark; path gets it with a final
// separator. False, with nothing made, when none can be had.
bool MakeWorkFolder(std::string& path, FolderMark& mark);
// Marks an existing folder (with or without a final separator) as held by
// mark, for tests that play another process's object. False when it has a
// mark already.
bool MarkFolder(const std::string& path, FolderMark& mark);
// Removes a work folder with everything in it and lets go of its mark.
void RemoveWorkFolder(const std::string& path, FolderMark& mark);
// True when the folder (with or without a final separator) is there; a
// link to one is not a folder.
bool FolderExists(const std::string& path);
// True when path is still the folder mark holds: not removed, and not
// replaced by another under its name.
bool WorkFolderHeld(const std::string& path, const FolderMark& mark);

// Removes the work folders in dir (the temporary directory when empty)
// whose mark nobody holds. At most kMaxSweptFolders are removed and
// kMaxSweepEntries names looked at per call, so an object's start stays
// short; the rest wait for the next one. Returns how many went.
int RemoveAbandonedWorkFolders(const std::string& dir = std::string());
// Whether a new object sweeps at its start. Not yet under Windows: there,
// with several processes starting objects at once under Wine, a sweep was
// seen to take folders still in use, for a cause not found yet.
#ifdef _WIN32
inline constexpr bool kSweepAtStart = false;
#else
inline constexpr bool kSweepAtStart = true;
#endif
inline constexpr int kMaxSweptFolders = 32;
inline constexpr int kMaxSweepEntries = 4096;

}  // namespace tavrel::platform
