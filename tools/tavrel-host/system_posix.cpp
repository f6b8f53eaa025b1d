// The tool's system layer on Linux.
#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netdb.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <stdio.h>  // renameat2
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "tavrel-host/system.h"

namespace tavrel::tools::sys {
namespace {

// Implements the tool's system calls with plain POSIX and Linux functions, reporting failure by a
// return value and, where the caller can show one, a text made from errno. Files and sockets live
// in a Descriptor, so an early return closes them. Functions that create a file claim the name
// exclusively, write, optionally sync, close, and remove the file if one of these steps fails.
// Reading a secret from the terminal shares echoSettings and echoIsOff with a signal handler, and
// the order in which these are set and cleared matters.
std::string Reason(int code) { return std::strerror(code); }

// Owns one descriptor. A negative number means it holds nothing, so the result of open or socket
// can be passed in unchecked and tested afterwards through get(). Copying is off because two
// owners would close the same number twice, and by then it might belong to another file.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  // The close's own result: a full disk may first show there.
  bool Close() {
    // Forgetting the number before closing keeps the destructor from closing it again, also when
    // close reports an error, since Linux has released the number even then.
    const int fd = fd_;
    fd_ = -1;
    return fd < 0 || ::close(fd) == 0;
  }

 private:
  int fd_;
};

}  // namespace

std::vector<std::string> Arguments(int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  return args;
}

void PrepareStreams() {}

bool IsTerminal(Stream stream) { return ::isatty(static_cast<int>(stream)) == 1; }

namespace {

// The terminal's settings while echo is off, for a Ctrl-C to put back.
termios echoSettings{};
// The type a signal handler may share with the code it interrupts. It is raised only after
// echoSettings is filled, so the handler can't apply the zeroed settings.
volatile sig_atomic_t echoIsOff = 0;

// Uses only calls allowed inside a signal handler. Going back to the default action and raising
// the signal again ends the process by that signal, so a parent shell sees an interrupt rather
// than an ordinary exit.
void RestoreEchoAndStop(int signal) {
  if (echoIsOff) ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &echoSettings);
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

}  // namespace

bool ReadSecretLine(const std::string& prompt, std::string& secret) {
  // Standard input is the terminal the user types on; the prompt goes to
  // standard error, so standard output stays the tool's own.
  const int fd = STDIN_FILENO;
  termios saved{};
  if (::isatty(fd) != 1 || ::tcgetattr(fd, &saved) != 0) return false;
  termios quiet = saved;
  quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
  // With echo off, the Enter key would not show either and the next output would continue on the
  // prompt's line; ECHONL echoes just the line break.
  quiet.c_lflag |= ECHONL;
  // Echo goes off before the prompt shows, so nothing typed after it echoes;
  // an interrupt or a hang-up meanwhile turns it on again.
  echoSettings = saved;
  echoIsOff = 1;
  auto* oldInt = ::signal(SIGINT, RestoreEchoAndStop);
  auto* oldTerm = ::signal(SIGTERM, RestoreEchoAndStop);
  auto* oldHup = ::signal(SIGHUP, RestoreEchoAndStop);
  // TCSAFLUSH also discards input typed before the switch, so stray earlier keys don't become part
  // of the secret.
  if (::tcsetattr(fd, TCSAFLUSH, &quiet) != 0) {
    echoIsOff = 0;
    ::signal(SIGINT, oldInt);
    ::signal(SIGTERM, oldTerm);
    ::signal(SIGHUP, oldHup);
    return false;
  }
  std::fputs(prompt.c_str(), stderr);
  std::fflush(stderr);
  secret.clear();
  // A password longer than this is not typed by hand; the room is made
  // first, so growing leaves no partial copy behind.
  constexpr int kLongest = 4096;
  secret.reserve(kLongest);
  bool ended = false;
  char c = 0;
  // Reads the descriptor directly, a byte at a time, so no stream buffer keeps a copy. A bare
  // Enter gives an empty secret and true; end of input with nothing typed gives false; 4096 bytes
  // without a line break are returned as they are.
  for (int i = 0; i < kLongest; ++i) {
    const ssize_t got = ::read(fd, &c, 1);
    if (got <= 0 || c == '\n') {
      ended = got > 0;
      break;
    }
    secret.push_back(c);
  }
  ::tcsetattr(fd, TCSAFLUSH, &saved);
  // Cleared only after the settings are back: the other way round, a Ctrl-C in between would leave
  // the terminal without echo.
  echoIsOff = 0;
  ::signal(SIGINT, oldInt);
  ::signal(SIGTERM, oldTerm);
  ::signal(SIGHUP, oldHup);
  c = 0;
  if (!secret.empty() && secret.back() == '\r') secret.back() = '\0', secret.pop_back();
  return ended || !secret.empty();
}

// Bytes after the line break stay in the descriptor for the next reader. At the limit it stops
// without looking for the break: with limit 4, "abcde" gives "abcd" and leaves "e" unread. An
// empty line returns true, end of input false.
bool ReadInputLine(std::string& line, std::size_t limit) {
  line.clear();
  line.reserve(limit);
  bool any = false;
  char c = 0;
  while (line.size() < limit) {
    const ssize_t got = ::read(STDIN_FILENO, &c, 1);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    any = true;
    if (c == '\n') break;
    line.push_back(c);
  }
  c = 0;
  if (!line.empty() && line.back() == '\r') line.back() = '\0', line.pop_back();
  return any;
}

void KeepSecretsOutOfDumps() {
  ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
  // Both the soft and the hard limit become 0, so an unprivileged process can't raise them again.
  // The limit alone is not enough, because Linux doesn't apply it when dumps are piped to a
  // program; the dumpable flag covers that case.
  const rlimit none{0, 0};
  ::setrlimit(RLIMIT_CORE, &none);
}

// A variable set to nothing still counts as set, and value stays untouched when the variable is
// missing.
bool Environment(const std::string& name, std::string& value) {
  const char* found = std::getenv(name.c_str());
  if (!found) return false;
  value = found;
  return true;
}

std::string HomeFolder() {
  std::string home;
  return Environment("HOME", home) ? home : std::string();
}

bool ReadWholeFile(const std::string& path, std::string& bytes, std::string& error) {
  Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) {
    error = Reason(errno);
    return false;
  }
  bytes.clear();
  char buffer[65536];
  for (;;) {
    // Opening a folder for reading succeeds on Linux; it is this first read that fails for one,
    // with EISDIR.
    const ssize_t got = ::read(file.get(), buffer, sizeof buffer);
    if (got == 0) return true;
    if (got < 0) {
      if (errno == EINTR) continue;
      error = Reason(errno);
      return false;
    }
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
}

SecretFile ReadSecretFile(const std::string& path, std::size_t limit, std::string& bytes,
                          std::string& error) {
  // Without O_NONBLOCK the open of a FIFO would wait for a writer.
  Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (file.get() < 0) {
    // Saved first, because building the text may change errno and the code is needed again below.
    const int code = errno;
    error = Reason(code);
    return code == ENOENT ? SecretFile::kMissing : SecretFile::kCannotRead;
  }
  struct stat info {};
  // Type, owner, mode and size are asked of the open descriptor, not of the path, so they describe
  // the very file that is read even if the name is pointed elsewhere meanwhile.
  if (::fstat(file.get(), &info) != 0) {
    error = Reason(errno);
    return SecretFile::kCannotRead;
  }
  if (!S_ISREG(info.st_mode)) {
    error = S_ISDIR(info.st_mode) ? Reason(EISDIR) : "not a regular file";
    return SecretFile::kCannotRead;
  }
  // 077 selects the rights of group and others: 0640 leaves 040 and is refused, 0600 and 0400
  // leave 0 and pass. The file must also belong to the effective user.
  if ((info.st_mode & 077) != 0 || info.st_uid != ::geteuid()) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
    error = info.st_uid != ::geteuid()
                ? std::string("it belongs to another user")
                : std::string("mode ") + mode + " lets others read it; chmod 600 it";
    return SecretFile::kNotPrivate;
  }
  if (info.st_size < 0 || static_cast<std::size_t>(info.st_size) > limit) {
    error = "larger than " + std::to_string(limit) + " bytes";
    return SecretFile::kCannotRead;
  }
  // One allocation of the final size: growing step by step would leave pieces of the secret in
  // freed memory. Bytes appended to the file after the fstat are not read.
  bytes.assign(static_cast<std::size_t>(info.st_size), '\0');
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t got = ::read(file.get(), bytes.data() + done, bytes.size() - done);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got < 0) {
      error = Reason(errno);
      return SecretFile::kCannotRead;
    }
    if (got == 0) break;  // it shrank meanwhile
    done += static_cast<std::size_t>(got);
  }
  bytes.resize(done);
  return SecretFile::kRead;
}

bool CheckReadable(const std::string& path, std::string& error) {
  Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) {
    error = Reason(errno);
    return false;
  }
  struct stat info {};
  // Needed because the open above also succeeds for a folder.
  if (::fstat(file.get(), &info) == 0 && S_ISDIR(info.st_mode)) {
    error = Reason(EISDIR);
    return false;
  }
  return true;
}

bool WriteNewFile(const std::string& path, const std::string& bytes, bool durable,
                  std::string& error) {
  // O_EXCL makes the open fail if the name exists, so the unlink further down removes only a file
  // created here.
  Descriptor file(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (file.get() < 0) {
    error = Reason(errno);
    return false;
  }
  std::size_t done = 0;
  int failure = 0;
  while (done < bytes.size() && failure == 0) {
    // A write may take fewer bytes than offered, so the loop goes on from done. An interrupted
    // call matches neither test and is simply repeated.
    const ssize_t put = ::write(file.get(), bytes.data() + done, bytes.size() - done);
    if (put < 0 && errno != EINTR) failure = errno;
    if (put > 0) done += static_cast<std::size_t>(put);
  }
  // EINVAL means the file system can't sync this object, which is accepted. The sync covers the
  // contents; the new name needs SyncFolder on the parent folder.
  if (failure == 0 && durable && ::fsync(file.get()) != 0 && errno != EINVAL) failure = errno;
  // Close runs whatever happened before, and its error counts only when no earlier one is
  // recorded.
  if (!file.Close() && failure == 0) failure = errno;
  if (failure == 0) return true;
  ::unlink(path.c_str());
  error = Reason(failure);
  return false;
}

bool CopyToNewFile(const std::string& from, const std::string& to, bool durable,
                   std::string& error) {
  // The source is opened first, so a missing one leaves no empty target behind.
  Descriptor in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
  if (in.get() < 0) {
    error = Reason(errno);
    return false;
  }
  Descriptor out(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (out.get() < 0) {
    error = Reason(errno);
    return false;
  }
  int failure = 0;
  char buffer[65536];
  while (failure == 0) {
    const ssize_t got = ::read(in.get(), buffer, sizeof buffer);
    if (got == 0) break;
    if (got < 0) {
      if (errno != EINTR) failure = errno;
      continue;
    }
    // Drains the buffer before the next read: if 40000 of 65536 bytes are taken, the next write
    // offers the other 25536 from offset 40000.
    for (ssize_t done = 0; done < got && failure == 0;) {
      const ssize_t put = ::write(out.get(), buffer + done, static_cast<std::size_t>(got - done));
      if (put < 0 && errno != EINTR) failure = errno;
      if (put > 0) done += put;
    }
  }
  if (failure == 0 && durable && ::fsync(out.get()) != 0 && errno != EINVAL) failure = errno;
  if (!out.Close() && failure == 0) failure = errno;
  if (failure == 0) return true;
  ::unlink(to.c_str());
  error = Reason(failure);
  return false;
}

bool SyncFolder(const std::string& path, std::string& error) {
  Descriptor folder(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.get() < 0 || (::fsync(folder.get()) != 0 && errno != EINVAL)) {
    error = Reason(errno);
    return false;
  }
  return true;
}

bool RenameToNew(const std::string& from, const std::string& to, bool& taken, std::string& error) {
  taken = false;
  // The kernel tests and claims the name in one step, so no other process can create it in
  // between.
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  int code = errno;
  if (code == EINVAL || code == ENOSYS) {
    // A file system without the flag: rename(2) would replace an empty
    // folder, so the name is claimed by creating it and the move then
    // replaces only that empty folder of ours.
    if (::mkdir(to.c_str(), 0700) != 0) {
      code = errno;
    } else if (::rename(from.c_str(), to.c_str()) == 0) {
      return true;
    } else {
      code = errno;
      ::rmdir(to.c_str());
    }
  }
  // EEXIST comes from a name already there, ENOTEMPTY from something put into the claimed folder
  // before the rename reached it.
  taken = code == EEXIST || code == ENOTEMPTY;
  error = Reason(code);
  return false;
}

bool Remove(const std::string& path) {
  return ::unlink(path.c_str()) == 0 || ::rmdir(path.c_str()) == 0;
}

bool MakeFolder(const std::string& path, bool& existed, std::string& error) {
  existed = false;
  if (::mkdir(path.c_str(), 0700) == 0) return true;
  const int code = errno;
  // mkdir reports EEXIST for a plain file too, so only a real folder, or a link to one, counts as
  // existing.
  if (code == EEXIST && IsFolder(path)) {
    existed = true;
    return true;
  }
  error = Reason(code);
  return false;
}

// Looks at the mode bits by path alone; ReadSecretFile also compares the owner, on the opened
// file.
bool IsPrivateFile(const std::string& path, std::string& error) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    error = Reason(errno);
    return false;
  }
  if ((info.st_mode & 077) == 0) return true;
  char mode[8];
  std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
  error = std::string("mode ") + mode + " lets others read it; chmod 600 it";
  return false;
}

bool ListFolder(const std::string& path, std::vector<std::string>& names, std::string& error) {
  DIR* folder = ::opendir(path.c_str());
  if (!folder) {
    error = Reason(errno);
    return false;
  }
  names.clear();
  // Bounded: a folder of more entries than this is not ours to number.
  for (int i = 0; i < 1000000; ++i) {
    const dirent* entry = ::readdir(folder);
    if (!entry) break;
    const std::string name = entry->d_name;
    // Names come in the file system's order, unsorted. The loop's bound counts the two skipped
    // entries as well.
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(folder);
  return true;
}

bool IsFolder(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

char Separator() { return '/'; }

std::string ConnectFailure(const std::string& host, std::uint16_t port, bool& nameFailed) {
  nameFailed = false;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  const int resolved = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
  if (resolved != 0) {
    nameFailed = true;
    return ::gai_strerror(resolved);
  }
  std::string reason = "no address";
  // Addresses are tried in the resolver's order until one connects, and reason keeps the last
  // failure: "Network is unreachable" for the first and "Connection refused" for the second
  // reports the refusal. The wait applies to each address, so three silent ones can take 90
  // seconds.
  for (addrinfo* a = found; a; a = a->ai_next) {
    Descriptor s(::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol));
    if (s.get() < 0) {
      reason = Reason(errno);
      continue;
    }
    // Bounded like the component's own connect.
    timeval wait{30, 0};
    ::setsockopt(s.get(), SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
    if (::connect(s.get(), a->ai_addr, a->ai_addrlen) == 0) {
      reason.clear();
      break;
    }
    reason = Reason(errno);
  }
  ::freeaddrinfo(found);
  return reason;
}

}  // namespace tavrel::tools::sys
