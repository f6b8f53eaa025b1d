// Temporary directories, the small tmpfs and the host calls of the fault
// tests.
#include "fault_support.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "host/addin.h"

namespace fs = std::filesystem;

namespace tavrel::testing {
namespace {

// mkdtemp creates the folder and writes its final name over the six X's in place. base is joined
// as it is, so it needs its final '/'. An empty result means failure.
std::string MakeFreshFolder(const std::string& base, const char* stem) {
  std::string pattern = base + stem + "XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) return {};
  return pattern;
}

// Named like the component's files; four hex digits as it makes them.
const char* const kSeedFiles[] = {"msgA0A0.tmp", "mesB1B1.tmp", "msgC2C2/Text/tex1.txt"};

}  // namespace

// Ports 25 and 110 are below 1024, which Linux by default reserves for privileged processes.
bool CanBindMailPorts() { return geteuid() == 0; }

TempDirFor::TempDirFor(const std::string& folder) {
  const char* old = std::getenv("TMPDIR");
  // Tells an unset TMPDIR from an empty one, so that the destructor can restore either. The value
  // is copied because setenv may invalidate what getenv returned.
  had_ = old != nullptr;
  if (had_) old_ = old;
  setenv("TMPDIR", folder.c_str(), 1);
}

TempDirFor::~TempDirFor() {
  if (had_)
    setenv("TMPDIR", old_.c_str(), 1);
  else
    unsetenv("TMPDIR");
}

SeededFolder::SeededFolder(const std::string& base) {
  const std::string folder = MakeFreshFolder(base, "tavrel-faults-");
  if (folder.empty()) {
    // GoogleTest's fatal assertions cannot be used in a constructor, so the failure is recorded
    // and path_ stays empty, which makes the destructor do nothing.
    ADD_FAILURE() << "no scratch folder";
    return;
  }
  path_ = folder + "/";
  for (const char* name : kSeedFiles) {
    // An ofstream creates no folders, so "msgC2C2/Text" must exist before its file is written.
    fs::create_directories(fs::path(path_ + name).parent_path());
    WriteFile(path_ + name, std::string("not the component's: ") + name);
  }
}

SeededFolder::~SeededFolder() {
  if (path_.empty()) return;
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

// Paths are relative to path_ and sorted by the set, so listings taken before and after a test
// compare directly. The first seed appears as "msgA0A0.tmp 32". A change of content that keeps the
// size does not show.
std::set<std::string> SeededFolder::Listing() const {
  std::set<std::string> entries;
  std::error_code error;
  for (fs::recursive_directory_iterator it(path_, error), end; !error && it != end;
       it.increment(error)) {
    std::string line = it->path().string().substr(path_.size());
    if (it->is_regular_file()) line += " " + std::to_string(it->file_size());
    entries.insert(line);
  }
  return entries;
}

std::vector<std::string> SeededFolder::Leftovers() const {
  std::vector<std::string> names;
  // On Linux the component's files sit one level down, in its own folder.
  std::vector<std::string> roots{""};
  // The first pass collects the folders to search: path_ itself, as "", and each "tavrel-" entry
  // directly in it.
  std::error_code error;
  for (fs::directory_iterator it(path_, error), end; !error && it != end; it.increment(error))
    if (it->path().filename().string().rfind("tavrel-", 0) == 0) roots.push_back(it->path().filename().string() + "/");
  for (const std::string& root : roots) {
    error.clear();
    for (fs::directory_iterator it(path_ + root, error), end; !error && it != end;
         it.increment(error)) {
      const std::string name = root + it->path().filename().string();
      const std::string own = it->path().filename().string();
      if (own.rfind("msg", 0) != 0 && own.rfind("mes", 0) != 0) continue;
      bool seeded = false;
      // Prefix matching lets the folder "msgC2C2" count as seeded through "msgC2C2/Text/tex1.txt".
      // Names inside a "tavrel-" folder carry that folder as a prefix, so they match no seed.
      for (const char* seed : kSeedFiles) seeded = seeded || std::string(seed).rfind(name, 0) == 0;
      if (!seeded) names.push_back(name);
    }
  }
  return names;
}

SmallTmpfs::SmallTmpfs(const std::string& size) {
  if (geteuid() != 0) {
    why_ = "not root: a tmpfs cannot be mounted";
    return;
  }
  folder_ = MakeFreshFolder("/tmp/", "tavrel-tmpfs-");
  if (folder_.empty()) {
    why_ = "no folder to mount a tmpfs on";
    return;
  }
  const std::string options = "size=" + size;
  if (mount("tavrel-faults", folder_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
    // errno is read before rmdir, which could change it. Clearing folder_ afterwards leaves the
    // destructor nothing to remove.
    why_ = std::string("mount -t tmpfs failed: ") + std::strerror(errno);
    rmdir(folder_.c_str());
    folder_.clear();
    return;
  }
  mounted_ = true;
  path_ = folder_ + "/";
}

SmallTmpfs::~SmallTmpfs() {
  // MNT_DETACH detaches the mount even while files on it are open. It has to come before rmdir,
  // which fails on a mount point.
  if (mounted_ && umount2(folder_.c_str(), MNT_DETACH) != 0)
    ADD_FAILURE() << "could not unmount " << folder_ << ": " << std::strerror(errno);
  if (!folder_.empty()) rmdir(folder_.c_str());
}

void UseShortTimeouts(Component& c) {
  // The host holds IInitDone on the AddIn itself, so this is the object.
  auto* addIn = static_cast<host::AddIn*>(c.initDone);
  addIn->connection.SetTimeouts(transport::Timeouts{2000, 400, 400});
}

// The -999 keeps a missing integer result apart from values such as 0 and 1 that tests compare
// with.
Outcome Call(Component& c, const std::string& method, const std::vector<std::string>& args) {
  Var result;
  const HRESULT hr = c.Call(method, args, result);
  return {hr, result.v.vt == VT_I4 ? result.v.lVal : -999};
}

bool CreateMessage(Component& c, const std::string& subject, const std::string& text,
                   const std::vector<std::string>& attachments) {
  if (c.Call("CreateMessage", {"0", "0"}) != S_OK) return false;
  bool ok = c.Set("From", Var::Text(kFrom).v) == S_OK && c.Set("Client", Var::Text(kTo).v) == S_OK &&
            c.Set("SubjectMessage", Var::Text(subject).v) == S_OK &&
            c.Set("TextMessage", Var::Text(text).v) == S_OK;
  // After the first failure the remaining steps are skipped; the record already made is not taken
  // back.
  for (const std::string& path : attachments) ok = ok && c.Call("AddAttachment", {path}) == S_OK;
  return ok;
}

// Ends with Disconnect and discards pending reports, so check reports before calling this and
// connect again afterwards.
std::int32_t ModeOf(Component& c) {
  std::int32_t mode = -1;
  if (c.Call("CreateMessage", {"0", "0"}) == S_OK) {
    Var value;
    c.Get("Mode", value);
    mode = value.v.vt == VT_I4 ? value.v.lVal : -999;
  }
  c.TakeReports();
  c.Call("Disconnect");
  return mode;
}

std::string TextOf(Component& c, const char* property) {
  Var value;
  // Keeps a refused property distinct from one that is readable but empty.
  if (c.Get(property, value) != S_OK) return "<refused>";
  return value.Utf8Text();
}

std::string Quoted(const std::string& bytes) {
  std::string out;
  for (const char ch : bytes) {
    // char may be signed; without the cast, bytes from 0x80 up would be negative and miss the
    // range test. Line ends are escaped as well, CR LF becoming "\x0D\x0A", so quoted bytes stay
    // within one script line.
    const unsigned char u = static_cast<unsigned char>(ch);
    if (ch == '\\') {
      out += "\\\\";
    } else if (u < 0x20 || u >= 0x7f) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", u);
      out += hex;
    } else {
      out += ch;
    }
  }
  return out;
}

// "\\r\\n" reaches the script as an escape, while the plain "\n" ends a step. The message must end
// in CR LF and be dot-stuffed already, since only the closing dot is added here. STAT gives the
// size before quoting.
std::string Pop3Serving(const std::string& message) {
  return "send +OK ready\\r\\n\nrecv\nsend +OK user\\r\\n\nrecv\nsend +OK pass\\r\\n\n"
         "recv\nsend +OK 1 " + std::to_string(message.size()) + "\\r\\n\n"
         "recv\nsend +OK message\\r\\n" + Quoted(message) + ".\\r\\n\n"
         "recv\nsend +OK bye\\r\\n\n";
}

// Covers the greeting and the answer to one command; a caller appends the steps that follow.
std::string SmtpReady() { return "send 220 scripted\\r\\n\nrecv\nsend 250 hello\\r\\n\n"; }

std::string Repeat(const std::string& piece, std::size_t times) {
  std::string out;
  out.reserve(piece.size() * times);
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// Replaces an existing file; binary mode keeps the bytes as given.
bool WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

}  // namespace tavrel::testing
