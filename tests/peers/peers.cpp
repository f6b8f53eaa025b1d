// Test peers as child processes. Start failures come back as false with the
// peer's own output kept in its folder for the test to print.
#include "peers/peers.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace tavrel::peers {
namespace {

// Runs the servers that the tests talk to as child processes and reads back what they recorded.
// Each server's Start puts its input files into its own folder, launches a program through
// PeerProcess::Start with the output going to server.log there, and returns true once
// WaitForListener sees the port open. The other methods then read the files which the peer leaves
// in that folder: messages, logs, Maildirs. A folder that could not be made has an empty path, and
// every Start that needs one gives up on it at once. On Windows no process is started, so these
// calls return false.
const char kPython[] = "/usr/bin/python3";

void Pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

#ifndef _WIN32
// Looks for the listener in the kernel's table instead of connecting, because the peer would see a
// trial connection as a client.
bool ListensOn(const std::string& address, std::uint16_t port) {
  unsigned b[4] = {};
  // Dotted IPv4 only. A host name or an IPv6 address gives false each time, so a wait on one runs
  // until its timeout.
  if (std::sscanf(address.c_str(), "%u.%u.%u.%u", &b[0], &b[1], &b[2], &b[3]) != 4) return false;
  // The kernel prints the address as the host-order value of network bytes.
  const unsigned long wanted = b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<unsigned long>(b[3]) << 24);
  std::ifstream table("/proc/net/tcp");
  std::string line;
  // The first line holds the column titles.
  std::getline(table, line);
  while (std::getline(table, line)) {
    unsigned long ip = 0;
    unsigned localPort = 0, state = 0;
    char rest[64];
    // The slot number is read but not stored, so a full match counts four: local address, local
    // port, remote address as text, and state. The width 63 leaves room for the final zero in
    // rest.
    if (std::sscanf(line.c_str(), " %*d: %lx:%x %63s %x", &ip, &localPort, rest, &state) != 4) continue;
    // State 0A is a listening socket; connections of the same port have other states. A local
    // address of zero is a listener on all addresses, which also serves the one wanted.
    if (state == 0x0A && localPort == port && (ip == wanted || ip == 0)) return true;
  }
  return false;
}
#endif

}  // namespace

TempFolder::TempFolder() {
  std::random_device seed;
  std::mt19937_64 random(seed());
  // Ends at the first folder made. After 100 failures path_ stays empty, which callers must check
  // before they build paths from it.
  for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
    const fs::path candidate = fs::temp_directory_path() / ("tavrel-peer-" + std::to_string(random()));
    std::error_code error;
    // True only when the folder is new. One that already exists gives false, so two test runs
    // never share a folder and the destructor never deletes one it did not make.
    if (fs::create_directory(candidate, error)) path_ = candidate.string();
  }
}

TempFolder::~TempFolder() {
  std::error_code error;
  // The error code form does not throw on a file system error, which matters in a destructor.
  if (!path_.empty()) fs::remove_all(path_, error);
}

std::string PeersDir() {
  // Without the variable, the tests must be run from the root of the source tree.
  const char* root = std::getenv("TAVREL_SOURCE_DIR");
  return std::string(root ? root : ".") + "/tests/peers";
}

// A missing file gives an empty string, the same as an empty file. Log readers rely on this when a
// peer has not written anything yet.
std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool WriteWholeFile(const std::string& path, const std::string& data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
  // A failed open leaves the stream in a failed state through the write, so this one test covers
  // both.
  return static_cast<bool>(out);
}

// Looks once before the first pause, so a timeout of 0 is a plain check. A timeout of 100 gives
// six looks, at 0, 20 and so on to 100. Only the pauses are counted, so the real wait is a little
// longer.
bool WaitForFile(const std::string& path, int timeoutMs) {
  for (int waited = 0; waited <= timeoutMs; waited += 20) {
    if (fs::exists(path)) return true;
    Pause(20);
  }
  return false;
}

#ifdef _WIN32

// Nothing is launched on Windows. Returning false makes each server's Start fail before it waits
// for a port.
bool PeerProcess::Start(const std::vector<std::string>&, const std::vector<std::string>&,
                        const std::string&) {
  return false;
}
bool PeerProcess::Running() { return false; }
void PeerProcess::Stop() {}
bool WaitForListener(PeerProcess&, const std::string&, std::uint16_t, int) { return false; }

#else

bool PeerProcess::Start(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                        const std::string& outputPath) {
  // Ends the earlier child first; once pid_ is overwritten, nothing here could stop or reap it.
  Stop();
  if (argv.empty()) return false;
  const pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    // Opened in the child, so the test's own output stays where it was. If the open fails, the
    // peer writes to the output it inherited.
    const int out = open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out >= 0) {
      dup2(out, 1);
      dup2(out, 2);
      close(out);
    }
    // putenv keeps the pointer and does not copy. The strings live in the child's copy of env,
    // which lasts until execvp. Each entry has the form NAME=value.
    for (const std::string& entry : env) putenv(const_cast<char*>(entry.c_str()));
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    // execvp finds the end of the arguments by this null pointer.
    args.push_back(nullptr);
    execvp(args[0], args.data());
    // Reached only if execvp failed. _exit skips the exit handlers and the buffered output copied
    // from the test process, which would otherwise run or be printed twice.
    _exit(127);
  }
  pid_ = pid;
  // Means only that the fork worked. A program that cannot be run ends with 127 and shows up as a
  // false Running.
  return true;
}

bool PeerProcess::Running() {
  if (pid_ <= 0) return false;
  int status = 0;
  // Zero means the child is still alive. Any other result means it has ended, and this call has
  // then reaped it and dropped its exit status.
  if (waitpid(static_cast<pid_t>(pid_), &status, WNOHANG) == 0) return true;
  // The system may give the number to another process once the child is reaped, so it must not be
  // signalled again.
  pid_ = -1;
  return false;
}

void PeerProcess::Stop() {
  // Running also reaps a child that has already ended, so this return leaves nothing behind.
  if (!Running()) return;
  const auto pid = static_cast<pid_t>(pid_);
  kill(pid, SIGTERM);
  // Gives the peer about five seconds, 250 looks of 20 ms, to close down by itself after SIGTERM.
  for (int waited = 0; waited < 5000; waited += 20) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) {
      pid_ = -1;
      return;
    }
    Pause(20);
  }
  kill(pid, SIGKILL);
  // Waits without a time limit, since SIGKILL cannot be ignored, and leaves no zombie process.
  waitpid(pid, nullptr, 0);
  pid_ = -1;
}

bool WaitForListener(PeerProcess& process, const std::string& address, std::uint16_t port,
                     int timeoutMs) {
  for (int waited = 0; waited <= timeoutMs; waited += 20) {
    // The table does not say which process listens, so the port must be free before the peer is
    // started.
    if (ListensOn(address, port)) return true;
    // A peer that has died will never listen; returning now saves the rest of the timeout.
    if (!process.Running()) return false;
    Pause(20);
  }
  return false;
}

#endif

bool SmtpSink::Start(const std::string& address, std::uint16_t port) {
  if (folder_.Path().empty()) return false;
  const std::string listen = address + ":" + std::to_string(port);
  // The handler class is loaded by name from the peers folder, so PYTHONPATH must point there. The
  // other variable keeps Python from writing cache files into the source tree.
  const bool started = process_.Start(
      {kPython, "-m", "aiosmtpd", "-n", "-l", listen, "-c", "smtp_sink.StoreHandler",
       folder_.Path() + "/mail"},
      {"PYTHONPATH=" + PeersDir(), "PYTHONDONTWRITEBYTECODE=1"}, folder_.Path() + "/server.log");
  return started && WaitForListener(process_, address, port, 10000);
}

// Messages are numbered from 1 and the count stops at the first gap: with 1, 2 and 4 present it is
// 2.
int SmtpSink::MessageCount() const {
  int count = 0;
  while (fs::exists(folder_.Path() + "/mail/" + std::to_string(count + 1) + ".json")) ++count;
  return count;
}

// Here n starts at 1. A number not yet stored gives an empty string.
std::string SmtpSink::Data(int n) const {
  return ReadWholeFile(folder_.Path() + "/mail/" + std::to_string(n) + ".eml");
}

std::string SmtpSink::Envelope(int n) const {
  return ReadWholeFile(folder_.Path() + "/mail/" + std::to_string(n) + ".json");
}

std::string SmtpSink::HeloLog() const { return ReadWholeFile(folder_.Path() + "/mail/helo.log"); }
std::string SmtpSink::ServerLog() const { return ReadWholeFile(folder_.Path() + "/server.log"); }

bool Pop3Server::Start(const std::string& address, std::uint16_t port, const std::string& user,
                       const std::string& password, const std::vector<std::string>& messages) {
  return StartWith(address, port, user, password, messages, {});
}

bool Pop3Server::StartTls(const std::string& address, std::uint16_t port, std::uint16_t pop3sPort,
                          const std::string& cert, const std::string& key,
                          const std::string& user, const std::string& password,
                          const std::vector<std::string>& messages) {
  std::vector<std::string> extra = {"--cert", cert, "--key", key};
  // Port 0 means no separate POP3S listener; the certificate is still passed for the plain port.
  if (pop3sPort != 0) {
    extra.push_back("--pop3s-port");
    extra.push_back(std::to_string(pop3sPort));
  }
  if (!StartWith(address, port, user, password, messages, extra)) return false;
  // StartWith has waited for the first port only, and the second may open later.
  return pop3sPort == 0 || WaitForListener(process_, address, pop3sPort, 10000);
}

bool Pop3Server::StartWith(const std::string& address, std::uint16_t port, const std::string& user,
                           const std::string& password, const std::vector<std::string>& messages,
                           const std::vector<std::string>& extra) {
  if (folder_.Path().empty()) return false;
  const std::string base = folder_.Path() + "/dovecot";
  std::error_code error;
  fs::create_directory(base, error);
  std::vector<std::string> argv = {kPython,  PeersDir() + "/dovecot.py", "--dir", base,
                                   "--listen", address, "--port", std::to_string(port),
                                   "--user", user, "--password", password};
  argv.insert(argv.end(), extra.begin(), extra.end());
  // Written before the launch, because the script gets paths and not contents. The arguments keep
  // the order of the vector.
  for (std::size_t i = 0; i < messages.size(); ++i) {
    const std::string path = folder_.Path() + "/message" + std::to_string(i + 1);
    if (!WriteWholeFile(path, messages[i])) return false;
    argv.push_back("--message");
    argv.push_back(path);
  }
  // Must match the layout that dovecot.py creates under its --dir; MaildirFileCount reads from
  // here.
  maildir_ = base + "/home/" + user + "/Maildir";
  // The folder and its parents must be open to the dovecot users.
  fs::permissions(folder_.Path(), fs::perms(0755), error);
  return process_.Start(argv, {"PYTHONDONTWRITEBYTECODE=1"}, folder_.Path() + "/server.log") &&
         WaitForListener(process_, address, port, 10000);
}

int Pop3Server::MaildirFileCount() const {
  int count = 0;
  // A Maildir also has tmp, where messages still being delivered lie; leaving it out means only
  // finished ones are counted.
  for (const char* sub : {"/cur", "/new"}) {
    std::error_code error;
    // The error code forms turn a folder that does not exist into a count of zero instead of an
    // exception.
    for (fs::directory_iterator it(maildir_ + sub, error), end; !error && it != end; it.increment(error)) {
      if (it->is_regular_file()) ++count;
    }
  }
  return count;
}

// What the script printed, then dovecot's own log. Either may be missing if the start failed
// early.
std::string Pop3Server::ServerLog() const {
  return ReadWholeFile(folder_.Path() + "/server.log") +
         ReadWholeFile(folder_.Path() + "/dovecot/dovecot.log");
}

bool ImapServer::Start(const std::string& address, std::uint16_t imapPort, std::uint16_t imapsPort,
                       const std::string& cert, const std::string& key, const std::string& user,
                       const std::string& password, const std::vector<Put>& messages,
                       const std::vector<std::string>& extra) {
  if (folder_.Path().empty()) return false;
  const std::string base = folder_.Path() + "/dovecot";
  std::error_code error;
  fs::create_directory(base, error);
  std::vector<std::string> argv = {kPython, PeersDir() + "/dovecot.py", "--dir", base, "--listen",
                                   address, "--port", "0", "--user", user, "--password", password,
                                   "--cert", cert, "--key", key,
                                   "--imap-port", std::to_string(imapPort),
                                   "--imaps-port", std::to_string(imapsPort)};
  argv.insert(argv.end(), extra.begin(), extra.end());
  for (std::size_t i = 0; i < messages.size(); ++i) {
    const std::string path = folder_.Path() + "/message" + std::to_string(i + 1);
    if (!WriteWholeFile(path, messages[i].message)) return false;
    // Each message takes one --put with exactly three values after it: folder, flags, path.
    argv.insert(argv.end(), {"--put", messages[i].folder, messages[i].flags, path});
  }
  maildir_ = base + "/home/" + user + "/Maildir";
  fs::permissions(folder_.Path(), fs::perms(0755), error);
  if (!process_.Start(argv, {"PYTHONDONTWRITEBYTECODE=1"}, folder_.Path() + "/server.log"))
    return false;
  // A port of 0 is not waited for.
  return (imapPort == 0 || WaitForListener(process_, address, imapPort, 10000)) &&
         (imapsPort == 0 || WaitForListener(process_, address, imapsPort, 10000));
}

// Levels are joined by dots after a leading dot: Work/Old becomes .Work.Old beside cur and new,
// while INBOX is the Maildir itself. Must stay in step with dovecot.py, or Files looks in a folder
// that does not exist.
std::string ImapServer::FolderPath(const std::string& folder) const {
  if (folder.empty() || folder == "INBOX") return maildir_;
  // The same spelling as dovecot.py's: Maildir++ levels in modified UTF-7.
  std::string out = maildir_ + "/.";
  // Turns UTF-8 into UTF-16 units, one for each character, so folder names must stay within
  // U+FFFF. The letter Ж is D0 96: D0 & 1F is 10, and 10 shifted by six bits with 16 added gives
  // 0416, all in hexadecimal.
  const auto units = [](const std::string& utf8) {
    std::u16string u;
    for (std::size_t i = 0; i < utf8.size();) {
      const auto b = static_cast<unsigned char>(utf8[i]);
      char32_t c = b;
      int extra = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : 0;
      if (extra) c = b & (0x3F >> extra);
      for (int k = 1; k <= extra && i + k < utf8.size(); ++k) c = (c << 6) | (utf8[i + k] & 0x3F);
      i += 1 + extra;
      u.push_back(static_cast<char16_t>(c));
    }
    return u;
  };
  // The last character is a comma where ordinary Base64 has a slash, because the slash separates
  // folder levels.
  static const char kB64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+,";
  std::size_t start = 0;
  for (;;) {
    const std::size_t slash = folder.find('/', start);
    const std::u16string level = units(folder.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
    for (std::size_t i = 0; i < level.size();) {
      if (level[i] >= 0x20 && level[i] <= 0x7E) {
        out += static_cast<char>(level[i]);
        // The ampersand opens an encoded run, so a literal one is written as &-.
        if (level[i] == '&') out += '-';
        ++i;
        continue;
      }
      out += '&';
      std::uint32_t bits = 0;
      int count = 0;
      // One run takes all neighbouring characters outside printable ASCII. For Ж, 0416 splits into
      // 000001, 000001 and 0110; the rest is padded to 011000, giving &BBY-.
      for (; i < level.size() && !(level[i] >= 0x20 && level[i] <= 0x7E); ++i) {
        bits = (bits << 16) | level[i];
        count += 16;
        while (count >= 6) {
          count -= 6;
          out += kB64[(bits >> count) & 63];
        }
        // Keeps just the bits not yet written, which are 0, 2 or 4, so the next 16 always fit.
        bits &= (1u << count) - 1;
      }
      if (count > 0) out += kB64[(bits << (6 - count)) & 63];
      out += '-';
    }
    if (slash == std::string::npos) break;
    out += '.';
    start = slash + 1;
  }
  return out;
}

std::vector<std::string> ImapServer::Files(const std::string& folder) const {
  std::vector<std::string> names;
  for (const char* sub : {"/cur", "/new"}) {
    std::error_code error;
    for (fs::directory_iterator it(FolderPath(folder) + sub, error), end; !error && it != end;
         it.increment(error)) {
      if (it->is_regular_file()) names.push_back(it->path().filename().string());
    }
  }
  // Directory order is not defined; sorting lets tests compare lists directly.
  std::sort(names.begin(), names.end());
  return names;
}

std::string ImapServer::ServerLog() const {
  return ReadWholeFile(folder_.Path() + "/server.log") +
         ReadWholeFile(folder_.Path() + "/dovecot/dovecot.log");
}

bool TestPki::Make() {
  if (folder_.Path().empty()) return false;
  PeerProcess maker;
  if (!maker.Start({"bash", PeersDir() + "/make_pki.sh", folder_.Path()}, {},
                   folder_.Path() + "/make.log"))
    return false;
  // make_pki.sh takes about 1.5 s; the last file it writes is ca.der.
  for (int i = 0; i < 600 && maker.Running(); ++i) Pause(50);
  return fs::exists(folder_.Path() + "/ca.der") && fs::exists(Cert("selfsigned"));
}

bool TokenEndpoint::Start(const std::string& address, std::uint16_t port, const std::string& cert,
                          const std::string& key) {
  if (folder_.Path().empty()) return false;
  const std::vector<std::string> argv = {kPython, PeersDir() + "/token_endpoint.py",
                                         "--listen", address + ":" + std::to_string(port),
                                         "--cert", cert, "--key", key,
                                         "--log", folder_.Path() + "/requests.log"};
  return process_.Start(argv, {"PYTHONPATH=" + PeersDir(), "PYTHONDONTWRITEBYTECODE=1"},
                        folder_.Path() + "/server.log") &&
         WaitForListener(process_, address, port, 10000);
}

std::string TokenEndpoint::Requests() const { return ReadWholeFile(folder_.Path() + "/requests.log"); }
std::string TokenEndpoint::ServerLog() const { return ReadWholeFile(folder_.Path() + "/server.log"); }

// The mode and the extra arguments go to the script unchecked; one that it rejects shows as a
// failed start, with the reason in ServerLog.
bool TlsSmtpServer::Start(const std::string& address, std::uint16_t port, const std::string& mode,
                          const std::string& cert, const std::string& key,
                          const std::vector<std::string>& extra) {
  if (folder_.Path().empty()) return false;
  std::vector<std::string> argv = {kPython,  PeersDir() + "/tls_smtp.py",
                                   "--listen", address + ":" + std::to_string(port),
                                   "--mode",   mode,
                                   "--cert",   cert,
                                   "--key",    key,
                                   "--outdir", folder_.Path() + "/mail"};
  argv.insert(argv.end(), extra.begin(), extra.end());
  return process_.Start(argv, {"PYTHONPATH=" + PeersDir(), "PYTHONDONTWRITEBYTECODE=1"},
                        folder_.Path() + "/server.log") &&
         WaitForListener(process_, address, port, 10000);
}

int TlsSmtpServer::MessageCount() const {
  int count = 0;
  while (fs::exists(folder_.Path() + "/mail/" + std::to_string(count + 1) + ".json")) ++count;
  return count;
}

std::string TlsSmtpServer::Data(int n) const {
  return ReadWholeFile(folder_.Path() + "/mail/" + std::to_string(n) + ".eml");
}

std::string TlsSmtpServer::AuthLog() const {
  return ReadWholeFile(folder_.Path() + "/mail/auth.log");
}

std::string TlsSmtpServer::ServerLog() const {
  return ReadWholeFile(folder_.Path() + "/server.log");
}

bool FaultServer::Start(const std::string& address, std::uint16_t port, const std::string& script) {
  if (folder_.Path().empty()) return false;
  // The script reaches the peer as a file, so its text needs no quoting and has no argument length
  // limit.
  const std::string scriptPath = folder_.Path() + "/script";
  if (!WriteWholeFile(scriptPath, script)) return false;
  return process_.Start({kPython, PeersDir() + "/fault_server.py", "--listen",
                         address + ":" + std::to_string(port), "--script", scriptPath, "--log",
                         folder_.Path() + "/received"},
                        {"PYTHONDONTWRITEBYTECODE=1"}, folder_.Path() + "/server.log") &&
         WaitForListener(process_, address, port, 10000);
}

bool FaultServer::StartTls(const std::string& address, std::uint16_t port, const std::string& script,
                           const std::string& cert, const std::string& key) {
  if (folder_.Path().empty()) return false;
  const std::string scriptPath = folder_.Path() + "/script";
  if (!WriteWholeFile(scriptPath, script)) return false;
  return process_.Start({kPython, PeersDir() + "/fault_server.py", "--listen",
                         address + ":" + std::to_string(port), "--script", scriptPath, "--log",
                         folder_.Path() + "/received", "--cert", cert, "--key", key},
                        {"PYTHONDONTWRITEBYTECODE=1"}, folder_.Path() + "/server.log") &&
         WaitForListener(process_, address, port, 10000);
}

// Returns an empty string both on timeout and for a connection that sent nothing; ended tells the
// two apart.
std::string FaultServer::Received(int n, int timeoutMs, bool* ended) const {
  const std::string path = folder_.Path() + "/received." + std::to_string(n);
  const bool done = WaitForFile(path, timeoutMs);
  if (ended) *ended = done;
  return done ? ReadWholeFile(path) : std::string();
}

// Also true while only the .part file exists, when Received would still be waiting.
bool FaultServer::Accepted(int n) const {
  const std::string path = folder_.Path() + "/received." + std::to_string(n);
  return fs::exists(path) || fs::exists(path + ".part");
}

}  // namespace tavrel::peers
