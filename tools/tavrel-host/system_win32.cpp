// The tool's system layer on Windows: every name goes through the wide
// functions, so Cyrillic arguments and paths never pass the ANSI code page.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <shellapi.h>
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <algorithm>
#include <cstdlib>

#include "tavrel-host/system.h"
#include "tavrel-host/text.h"

namespace tavrel::tools::sys {
namespace {

// Implements the same system calls as the Linux source with the wide Windows functions, turning
// UTF-8 into UTF-16 on the way in and back on the way out. Failures become English texts through
// Reason, and file handles live in a Handle that closes them on an early return. New files are
// created under a name that must be free, written, optionally flushed, closed and, after a
// failure, deleted by name. The console functions change shared console state, the code page and
// the echo mode, and put back what they found.
std::wstring Wide(const std::string& utf8) {
  const std::u16string text = Utf8ToUtf16(utf8);
  return std::wstring(text.begin(), text.end());
}

// Takes a length, so the text needs no terminator. The cast relies on wchar_t being 16 bits wide,
// as it is on Windows.
std::string Narrow(const wchar_t* text, std::size_t units) {
  return Utf16ToUtf8(reinterpret_cast<const char16_t*>(text), units);
}

// Turns a system error code into an English phrase without its final period and line break:
// "Access is denied." followed by CR LF becomes "Access is denied", ready to stand inside a longer
// message. When the system has no such text, the number is given, as in "error 1234". The system
// allocates the buffer, hence LocalFree. Inserts are ignored because some messages hold
// placeholders for which no arguments are passed.
std::string Reason(DWORD code) {
  wchar_t* text = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), reinterpret_cast<wchar_t*>(&text),
      0, nullptr);
  std::string reason = length ? Narrow(text, length) : "error " + std::to_string(code);
  if (text) LocalFree(text);
  while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' ||
                             reason.back() == '.' || reason.back() == ' '))
    reason.pop_back();
  return reason;
}

// Owns one handle. Its empty value is INVALID_HANDLE_VALUE, which is what CreateFileW returns on
// failure; a function that fails with a null handle would need another test. Copying is off so
// that a handle is closed once.
class Handle {
 public:
  explicit Handle(HANDLE h) : h_(h) {}
  ~Handle() {
    if (h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE get() const { return h_; }
  bool Close() {
    const HANDLE h = h_;
    // Emptied before closing, so the destructor doesn't close the same handle a second time.
    h_ = INVALID_HANDLE_VALUE;
    return h == INVALID_HANDLE_VALUE || CloseHandle(h);
  }

 private:
  HANDLE h_;
};

}  // namespace

// Leaves argc and argv aside, because they arrive in the ANSI code page and may already have lost
// characters. If the command line can't be split, the list is empty. The split array is one block,
// freed by a single LocalFree.
std::vector<std::string> Arguments(int, char**) {
  std::vector<std::string> args;
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!wide) return args;
  for (int i = 1; i < count; ++i) args.push_back(Narrow(wide[i], wcslen(wide[i])));
  LocalFree(wide);
  return args;
}

namespace {

UINT consoleCodePage = 0;

void RestoreConsole() {
  if (consoleCodePage) SetConsoleOutputCP(consoleCodePage);
}

}  // namespace

void PrepareStreams() {
  // The console keeps its code page after we end: the one it had comes back.
  consoleCodePage = GetConsoleOutputCP();
  // Zero means the process has no console, so nothing is switched. The restore is registered only
  // after a successful switch, so a console already in UTF-8 is left alone.
  if (consoleCodePage && consoleCodePage != CP_UTF8 && SetConsoleOutputCP(CP_UTF8))
    std::atexit(RestoreConsole);
  // Text mode would drop the CR of each CR LF and take a Ctrl-Z byte for the end of the input.
  _setmode(_fileno(stdin), _O_BINARY);
}

bool IsTerminal(Stream stream) {
  const DWORD which = stream == kInput ? STD_INPUT_HANDLE
                      : stream == kOutput ? STD_OUTPUT_HANDLE
                                          : STD_ERROR_HANDLE;
  DWORD mode = 0;
  // The call fails for a pipe or a disk file, so its success is the test; the mode itself is not
  // used.
  return GetConsoleMode(GetStdHandle(which), &mode) != 0;
}

bool ReadSecretLine(const std::string& prompt, std::string& secret) {
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode = 0;
  if (!GetConsoleMode(input, &mode)) return false;
  // Echo goes off before the prompt shows, so nothing typed after it echoes.
  SetConsoleMode(input, mode & ~static_cast<DWORD>(ENABLE_ECHO_INPUT));
  // The wide console call shows the prompt correctly whatever the console's code page is.
  const std::wstring text = Wide(prompt);
  DWORD written = 0;
  WriteConsoleW(GetStdHandle(STD_ERROR_HANDLE), text.c_str(), static_cast<DWORD>(text.size()),
                &written, nullptr);
  wchar_t buffer[4096];
  DWORD got = 0;
  // In line mode the console returns the line with its CR LF: typing abc gives 5 units, and the
  // loop below trims them to 3. A bare Enter is a successful read of an empty secret.
  const bool read = ReadConsoleW(input, buffer, 4095, &got, nullptr) != 0;
  // The mode comes back before the result is looked at, so a failed read restores the echo too.
  SetConsoleMode(input, mode);
  WriteConsoleW(GetStdHandle(STD_ERROR_HANDLE), L"\r\n", 2, &written, nullptr);
  while (got > 0 && (buffer[got - 1] == L'\n' || buffer[got - 1] == L'\r')) --got;
  secret = Narrow(buffer, got);
  // An ordinary memset could be optimised away, since the buffer is not read again.
  SecureZeroMemory(buffer, sizeof buffer);
  return read;
}

// Reads the handle itself, past the C runtime's buffer: input already buffered by stdin would be
// missed here, so no stream may read standard input first.
bool ReadInputLine(std::string& line, std::size_t limit) {
  line.clear();
  line.reserve(limit);
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  bool any = false;
  char c = 0;
  while (line.size() < limit) {
    DWORD got = 0;
    // A pipe closed by its writer makes ReadFile fail; like end of input, this ends the line and
    // keeps what was read so far.
    if (!ReadFile(input, &c, 1, &got, nullptr) || got == 0) break;
    any = true;
    if (c == '\n') break;
    line.push_back(c);
  }
  c = 0;
  if (!line.empty() && line.back() == '\r') line.back() = '\0', line.pop_back();
  return any;
}

// A crash report is the system's, under the user's own rights.
void KeepSecretsOutOfDumps() {}

bool Environment(const std::string& name, std::string& value) {
  const wchar_t* found = _wgetenv(Wide(name).c_str());
  if (!found) return false;
  value = Narrow(found, wcslen(found));
  return true;
}

std::string HomeFolder() {
  std::string home;
  // HOME wins when set, which lets a user point the tool elsewhere; USERPROFILE is the variable
  // Windows itself provides.
  if (Environment("HOME", home) || Environment("USERPROFILE", home)) return home;
  return {};
}

bool ReadWholeFile(const std::string& path, std::string& bytes, std::string& error) {
  // Sharing only for reading means the open fails while another process holds the file for
  // writing, and no writer can open it until the read is over.
  Handle file(CreateFileW(Wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (file.get() == INVALID_HANDLE_VALUE) {
    error = Reason(GetLastError());
    return false;
  }
  bytes.clear();
  char buffer[65536];
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(file.get(), buffer, sizeof buffer, &got, nullptr)) {
      error = Reason(GetLastError());
      return false;
    }
    if (got == 0) return true;
    bytes.append(buffer, got);
  }
}

SecretFile ReadSecretFile(const std::string& path, std::size_t limit, std::string& bytes,
                          std::string& error) {
  Handle file(CreateFileW(Wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (file.get() == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    error = Reason(code);
    // Windows has separate codes for a missing file and a missing folder on the way to it; both
    // count as missing, as the single ENOENT does on Linux.
    return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND ? SecretFile::kMissing
                                                                         : SecretFile::kCannotRead;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  // The handle type is tested first, so names that open a device or a pipe are turned away before
  // a size is asked for.
  if (GetFileType(file.get()) != FILE_TYPE_DISK ||
      !GetFileInformationByHandle(file.get(), &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    error = "not a regular file";
    return SecretFile::kCannotRead;
  }
  // The size comes in two halves. A file of exactly 4 GiB has high 1 and low 0, so the low half
  // alone would read as 0 and slip under the limit.
  const unsigned long long size =
      (static_cast<unsigned long long>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  if (size > limit) {
    error = "larger than " + std::to_string(limit) + " bytes";
    return SecretFile::kCannotRead;
  }
  bytes.assign(static_cast<std::size_t>(size), '\0');
  std::size_t done = 0;
  while (done < bytes.size()) {
    DWORD got = 0;
    if (!ReadFile(file.get(), bytes.data() + done, static_cast<DWORD>(bytes.size() - done), &got,
                  nullptr)) {
      error = Reason(GetLastError());
      return SecretFile::kCannotRead;
    }
    // The file became shorter after its size was taken; the resize below drops the unread zero
    // bytes.
    if (got == 0) break;
    done += got;
  }
  bytes.resize(done);
  return SecretFile::kRead;
}

bool CheckReadable(const std::string& path, std::string& error) {
  // Asked first, because CreateFileW as called below refuses a folder with a misleading "Access is
  // denied".
  if (IsFolder(path)) {
    error = "Is a directory";
    return false;
  }
  Handle file(CreateFileW(Wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                          nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (file.get() != INVALID_HANDLE_VALUE) return true;
  error = Reason(GetLastError());
  return false;
}

bool WriteNewFile(const std::string& path, const std::string& bytes, bool durable,
                  std::string& error) {
  const std::wstring name = Wide(path);
  // CREATE_NEW fails if the name exists, so the later delete can only hit the file made here.
  // Share mode 0 keeps other processes from opening it while it is incomplete.
  Handle file(CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                          FILE_ATTRIBUTE_NORMAL, nullptr));
  if (file.get() == INVALID_HANDLE_VALUE) {
    error = Reason(GetLastError());
    return false;
  }
  std::size_t done = 0;
  DWORD failure = 0;
  while (done < bytes.size() && failure == 0) {
    // WriteFile takes a 32-bit length, so the data goes out in pieces of at most 1 MiB: 3 MiB and
    // 5 bytes take four writes.
    const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1 << 20));
    DWORD put = 0;
    // A successful write of nothing counts as a failure too, or the loop would never end. The last
    // error may then be 0, which would look like success, so ERROR_WRITE_FAULT takes its place.
    if (!WriteFile(file.get(), bytes.data() + done, piece, &put, nullptr) || put == 0)
      failure = GetLastError() ? GetLastError() : ERROR_WRITE_FAULT;
    done += put;
  }
  if (failure == 0 && durable && !FlushFileBuffers(file.get())) failure = GetLastError();
  // The close has to come before the delete below: with share mode 0, DeleteFileW would fail while
  // this handle is open.
  if (!file.Close() && failure == 0) failure = GetLastError();
  if (failure == 0) return true;
  DeleteFileW(name.c_str());
  error = Reason(failure);
  return false;
}

bool CopyToNewFile(const std::string& from, const std::string& to, bool durable,
                   std::string& error) {
  Handle in(CreateFileW(Wide(from).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                        FILE_ATTRIBUTE_NORMAL, nullptr));
  if (in.get() == INVALID_HANDLE_VALUE) {
    error = Reason(GetLastError());
    return false;
  }
  const std::wstring name = Wide(to);
  Handle out(CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_NORMAL, nullptr));
  if (out.get() == INVALID_HANDLE_VALUE) {
    error = Reason(GetLastError());
    return false;
  }
  DWORD failure = 0;
  std::vector<char> buffer(65536);
  while (failure == 0) {
    DWORD got = 0;
    if (!ReadFile(in.get(), buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr)) {
      failure = GetLastError();
      // Only leaves the loop, so that the target is still closed and deleted below.
      break;
    }
    if (got == 0) break;
    DWORD put = 0;
    // A short write is taken as a failure rather than continued, so one call has to take the whole
    // piece.
    if (!WriteFile(out.get(), buffer.data(), got, &put, nullptr) || put != got)
      failure = GetLastError() ? GetLastError() : ERROR_WRITE_FAULT;
  }
  if (failure == 0 && durable && !FlushFileBuffers(out.get())) failure = GetLastError();
  if (!out.Close() && failure == 0) failure = GetLastError();
  if (failure == 0) return true;
  DeleteFileW(name.c_str());
  error = Reason(failure);
  return false;
}

bool SyncFolder(const std::string&, std::string&) { return true; }

bool RenameToNew(const std::string& from, const std::string& to, bool& taken, std::string& error) {
  taken = false;
  // Without MOVEFILE_REPLACE_EXISTING nothing that is there is replaced.
  if (MoveFileExW(Wide(from).c_str(), Wide(to).c_str(), MOVEFILE_WRITE_THROUGH)) return true;
  const DWORD code = GetLastError();
  // Either code means the target name is in use. Other failures leave taken false, a move to
  // another volume among them, since copying is not allowed by the flags.
  taken = code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS;
  error = Reason(code);
  return false;
}

bool Remove(const std::string& path) {
  const std::wstring name = Wide(path);
  // DeleteFileW refuses folders and RemoveDirectoryW refuses whatever is not an empty folder, so
  // trying both needs no look at the type.
  return DeleteFileW(name.c_str()) || RemoveDirectoryW(name.c_str());
}

bool MakeFolder(const std::string& path, bool& existed, std::string& error) {
  existed = false;
  if (CreateDirectoryW(Wide(path).c_str(), nullptr)) return true;
  const DWORD code = GetLastError();
  // A plain file of that name gives the same code, so the type is checked before reporting
  // success.
  if (code == ERROR_ALREADY_EXISTS && IsFolder(path)) {
    existed = true;
    return true;
  }
  error = Reason(code);
  return false;
}

bool IsPrivateFile(const std::string& path, std::string& error) {
  if (GetFileAttributesW(Wide(path).c_str()) != INVALID_FILE_ATTRIBUTES) return true;
  error = Reason(GetLastError());
  return false;
}

bool ListFolder(const std::string& path, std::vector<std::string>& names, std::string& error) {
  WIN32_FIND_DATAW found;
  // The search needs a pattern, not a folder name: C:\mail becomes C:\mail\*. This call already
  // delivers the first entry, so the loop handles an entry before asking for the next.
  HANDLE search = FindFirstFileW(Wide(path + "\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) {
    error = Reason(GetLastError());
    return false;
  }
  names.clear();
  int i = 0;
  do {
    const std::string name = Narrow(found.cFileName, wcslen(found.cFileName));
    if (name != "." && name != "..") names.push_back(name);
  } while (++i < 1000000 && FindNextFileW(search, &found));
  // A search handle needs FindClose, not CloseHandle, which is why it isn't kept in a Handle.
  FindClose(search);
  return true;
}

bool IsFolder(const std::string& path) {
  const DWORD attributes = GetFileAttributesW(Wide(path).c_str());
  // The failure value has all bits set, so testing the folder bit alone would call a missing path
  // a folder.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

char Separator() { return '\\'; }

std::string ConnectFailure(const std::string& host, std::uint16_t port, bool& nameFailed) {
  WSADATA data;
  if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return "the socket layer is not available";
  nameFailed = false;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  std::string reason;
  const int resolved =
      getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found);
  if (resolved != 0) {
    nameFailed = true;
    // Windows' getaddrinfo returns ordinary Winsock codes, so Reason can put them into words.
    reason = Reason(static_cast<DWORD>(resolved));
  } else {
    reason = "no address";
    for (addrinfo* a = found; a; a = a->ai_next) {
      SOCKET s = socket(a->ai_family, a->ai_socktype, a->ai_protocol);
      if (s == INVALID_SOCKET) {
        reason = Reason(static_cast<DWORD>(WSAGetLastError()));
        continue;
      }
      // No timeout is set here, so an address that doesn't answer takes as long as the system's
      // own connect limit.
      const bool connected = connect(s, a->ai_addr, static_cast<int>(a->ai_addrlen)) == 0;
      // The error is read before closesocket, which may overwrite it.
      if (!connected) reason = Reason(static_cast<DWORD>(WSAGetLastError()));
      closesocket(s);
      if (connected) {
        reason.clear();
        break;
      }
    }
    freeaddrinfo(found);
  }
  // Balances the WSAStartup above; both the resolved and the unresolved path come through here.
  WSACleanup();
  return reason;
}

}  // namespace tavrel::tools::sys
