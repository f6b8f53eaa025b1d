// The component's side of the benchmarks: each subcommand does one job the
// way the component does it in use, over files given on the command line,
// so bench.py can time it as a child process beside the peers.
//   split OUTDIR MSG...                 ParseMessageFile per message
//   compose OUT TEXTFILE ATTACH...      compose as Send does (in memory when small), windows-1251, quoted-printable
//   compose-html OUT HTMLFILE           the same with an HTML body (its plain text rendered from it) in KOI8-R
//   convert MODE IN OUT                 charset and codec passes over a whole file
//   smtp SERVER COUNT MSGFILE           SubmitMessage of a ready message COUNT times
//   smtp-compose SERVER COUNT TEXTFILE [ATTACH]  compose + submit each time, as Send does
//   pop3 SERVER USER PASS OUTDIR [LIMIT]  each message split as it arrives, as the host does
//   remove OUTDIR                       each message folder in OUTDIR removed as Disconnect does
//   remove-by-search OUTDIR             the same by a folder search and whole paths (the old way)
// Every subcommand prints one line "ok N" (messages or bytes done) or fails
// with a non-zero exit code.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"
#include "platform/sysinfo.h"
#include "charset/body.h"
#include "charset/charset.h"
#include "charset/codecs.h"
#include "charset/decoders.h"
#include "host/limits.h"
#include "host/wire_source.h"
#include "mime/compose_output.h"
#include "mime/composer.h"
#include "mime/mime_engine.h"
#include "mime/parse_received.h"
#include "transport/mail_connection.h"

#ifdef _WIN32
// The Windows C library has no memrchr.
static const void* memrchr(const void* data, int c, std::size_t size) {
  const auto* p = static_cast<const unsigned char*>(data);
  while (size > 0)
    if (p[--size] == static_cast<unsigned char>(c)) return p + size;
  return nullptr;
}
#endif

namespace fs = std::filesystem;
using namespace tavrel;

namespace {

constexpr std::size_t kBlock = 1 << 20;

int Fail(const char* what, const std::string& detail = {}) {
  std::fprintf(stderr, "tavrel-bench: %s %s\n", what, detail.c_str());
  return 1;
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The folder of message n, made the way the host makes a message folder:
// one mkdir, the base looked at only when that fails.
std::string Folder(const std::string& base, std::size_t n) {
  std::string folder = (fs::path(base) / std::to_string(n)).string();
  if (!platform::MakeFolder(folder)) fs::create_directories(folder);
  return folder + "/";
}

int Split(const std::vector<std::string>& args) {
  if (args.size() < 2) return Fail("usage: split OUTDIR MSG...");
  for (std::size_t i = 1; i < args.size(); ++i) {
    std::string folder = Folder(args[0], i);
    mime::MimeEngine engine;
    if (!engine.ParseMessageFile(args[i], folder)) return Fail("ParseMessageFile failed on", args[i]);
  }
  std::printf("ok %zu\n", args.size() - 1);
  return 0;
}

mime::OutgoingFields BenchMessage(std::string to, std::string from, std::string subject,
                                  std::vector<std::string> attachments, std::string text) {
  mime::OutgoingFields m;
  m.to = std::move(to);
  m.from = std::move(from);
  m.subject = std::move(subject);
  m.attachments = std::move(attachments);
  m.text = std::move(text);
  m.charset = charset::kWindows1251;
  m.transferEncoding = 0;
  return m;
}

// Composes into memory when Send would; false on any failure.
bool ComposeInMemory(const mime::MessageComposer& composer, std::string& message) {
  message.clear();
  message.reserve(static_cast<std::size_t>(composer.ComposedSize()));
  mime::ComposeOutput out(message, host::limits::kMaxComposedInMemory);
  return composer.Write(out);
}

int Compose(const std::vector<std::string>& args, bool html) {
  if (args.size() < 2) return Fail(html ? "usage: compose-html OUT HTMLFILE" : "usage: compose OUT TEXTFILE ATTACH...");
  const std::vector<std::string> attachments(args.begin() + 2, args.end());
  mime::MessageComposer composer;
  mime::OutgoingFields m = BenchMessage("\xCF\xEE\xEB\xF3\xF7\xE0\xF2\xE5\xEB\xFC <to@bench.test>",
                                        "\xCE\xF2\xEF\xF0\xE0\xE2\xE8\xF2\xE5\xEB\xFC <from@bench.test>",
                                        "\xD2\xE5\xF1\xF2 bench", attachments, html ? "" : ReadAll(args[1]));
  if (html) {
    m.html = ReadAll(args[1]);
    m.charset = charset::kKoi8R;  // its META label is rewritten to koi8-r
  }
  if (!composer.Prepare(m, mime::ComposeContext{})) return Fail("Prepare failed");
  if (composer.ComposedSize() > host::limits::kMaxComposedInMemory) {
    if (!composer.WriteFile(args[0])) return Fail("ComposeMessage failed");
  } else {
    std::string message;
    platform::File out;
    if (!ComposeInMemory(composer, message)) return Fail("composing in memory failed");
    if (!out.Open(args[0], platform::File::Mode::Write) || !out.Write(message) || !out.Close())
      return Fail("cannot write", args[0]);
  }
  std::printf("ok 1\n");
  return 0;
}

// A large block from malloc starts 16 bytes past a page boundary, where
// reads into it are several times slower on some processors: every row gets
// its buffer on a 64-byte line, so no codec is measured against a misplaced
// buffer.
class AlignedBlock {
 public:
  // Over-allocated and rounded up by hand: mingw's runtime has no
  // std::aligned_alloc.
  explicit AlignedBlock(std::size_t size) : raw_(new char[size + 63]) {
    const auto at = reinterpret_cast<std::uintptr_t>(raw_.get());
    data_ = raw_.get() + ((64 - at % 64) % 64);
  }
  char* get() const { return data_; }

 private:
  std::unique_ptr<char[]> raw_;
  char* data_;
};

// Reads IN in blocks cut at line ends (codecs that work on lines see whole
// lines, as the parser hands them over) and writes what fn makes of each.
// One buffer serves the whole run: each block is read in behind the line
// left unfinished by the last one, so no block is copied or reallocated and
// the figures are the codec's own. fn appends to the output it is given,
// or, when replaces, overwrites it: then the output keeps its size from
// block to block and is never filled with zeros first.
template <typename Fn>
int Stream(const std::string& in, const std::string& out, bool byLines, Fn fn, bool replaces = false) {
  std::FILE* src = std::fopen(in.c_str(), "rb");
  std::FILE* dst = std::fopen(out.c_str(), "wb");
  if (!src || !dst) return Fail("cannot open", in + " / " + out);
  AlignedBlock buffer(2 * kBlock);
  std::size_t capacity = 2 * kBlock, have = 0, total = 0;
  std::string result;
  for (;;) {
    if (capacity - have < kBlock) {  // a line longer than a block
      AlignedBlock larger(2 * capacity);
      std::memcpy(larger.get(), buffer.get(), have);
      buffer = std::move(larger);
      capacity *= 2;
    }
    const std::size_t got = std::fread(buffer.get() + have, 1, kBlock, src);
    if (got == 0) break;
    total += got;
    have += got;
    std::size_t cut = have;
    if (byLines) {
      const void* nl = memrchr(buffer.get(), '\n', have);
      if (nl == nullptr) continue;
      cut = static_cast<std::size_t>(static_cast<const char*>(nl) - buffer.get()) + 1;
    }
    if (!replaces) result.clear();
    fn(std::string_view(buffer.get(), cut), result);
    std::fwrite(result.data(), 1, result.size(), dst);
    std::memmove(buffer.get(), buffer.get() + cut, have - cut);
    have -= cut;
  }
  result.clear();
  if (have > 0) fn(std::string_view(buffer.get(), have), result);
  fn(std::string_view(), result);  // empty view: the end
  std::fwrite(result.data(), 1, result.size(), dst);
  std::fclose(src);
  if (std::fclose(dst) != 0) return Fail("write failed", out);
  std::printf("ok %zu\n", total);
  return 0;
}

int Convert(const std::vector<std::string>& args) {
  if (args.size() != 3) return Fail("usage: convert MODE IN OUT");
  const std::string& mode = args[0];
  if (mode == "1251-koi8") {
    // The converter overwrites the output block, which Stream hands over
    // as the last block left it.
    return Stream(
        args[1], args[2], false,
        [](std::string_view in, std::string& out) {
          if (!in.empty()) charset::CharsetConverter::ConvertBytes(charset::kWindows1251, in, charset::kKoi8R, out);
        },
        true);
  }
  if (mode == "utf8-1251") {
    charset::TextDecoder decoder(charset::kUtf8);
    return Stream(args[1], args[2], false, [&](std::string_view in, std::string& out) {
      if (in.empty()) decoder.Finish(out); else decoder.Feed(in, out);
    });
  }
  if (mode == "b64enc") {
    // 57-byte groups make whole 76-character lines; the remainder waits.
    // Only the remainder of a block waits in pending; the rest is encoded
    // where it was read.
    std::string pending;
    return Stream(args[1], args[2], false, [&](std::string_view in, std::string& out) {
      if (in.empty()) {
        out += charset::EncodeBase64Lines(pending);
        return;
      }
      if (!pending.empty()) {
        const std::size_t fill = std::min(in.size(), 57 - pending.size());
        pending.append(in.substr(0, fill));
        in.remove_prefix(fill);
        if (pending.size() < 57) return;
        out += charset::EncodeBase64Lines(pending);
        pending.clear();
      }
      const std::size_t whole = in.size() / 57 * 57;
      out += charset::EncodeBase64Lines(in.substr(0, whole));
      pending.assign(in.substr(whole));
    });
  }
  if (mode == "b64dec" || mode == "qpdec") {
    charset::TransferDecoder decoder(mode == "b64dec" ? 1 : 2);
    std::string line;
    return Stream(args[1], args[2], true, [&](std::string_view in, std::string& out) {
      if (in.empty()) { decoder.Finish(out); return; }
      std::size_t start = 0;
      while (start < in.size()) {
        std::size_t end = in.find('\n', start);
        end = end == std::string_view::npos ? in.size() : end + 1;
        charset::DecodeBodyLine(decoder, in.substr(start, end - start), line);
        out += line;
        start = end;
      }
    });
  }
  if (mode == "qpenc") {
    return Stream(args[1], args[2], true, [](std::string_view in, std::string& out) {
      if (!in.empty()) out += charset::EncodeQuotedPrintable(in);
    });
  }
  return Fail("unknown mode", mode);
}

// The ready message goes out with SubmitMessage; a composed one the way
// Send sends it: from memory when small, else through a new msg*.tmp.
int Smtp(const std::vector<std::string>& args, bool composing) {
  if (args.size() < 3) return Fail("usage: smtp SERVER COUNT FILE [ATTACH]");
  const long count = std::atol(args[1].c_str());
  transport::MailConnection connection;
  if (!connection.ConnectServer(args[0], "", "", 0)) return Fail("connect failed", connection.replyLine);
  const std::string text = composing ? ReadAll(args[2]) : std::string();
  std::vector<std::string> attachments;
  if (composing && args.size() > 3) attachments.push_back(args[3]);
  std::string tempDir;
  if (composing && !platform::TempDirectory(tempDir)) return Fail("no temporary directory");
  const std::vector<std::string> recipients = {"<to@bench.test>"};
  mime::ComposeContext context;  // the computer name looked up once, as Send does
  if (composing && !platform::ComputerName(context.computerName)) context.computerName.clear();
  std::string composed;  // a file made for the message before, removed before the next
  std::string message;   // the message in memory, its room kept
  long sent = 0;
  for (long i = 0; i < count; ++i) {
    if (!composing) {
      if (!connection.SubmitMessage(args[2], "<from@bench.test>", "<to@bench.test>"))
        return Fail("SubmitMessage failed:", connection.replyLine);
      ++sent;
      continue;
    }
    mime::MessageComposer composer;
    if (!composer.Prepare(BenchMessage("<to@bench.test>", "<from@bench.test>",
                                       "\xD2\xE5\xF1\xF2 " + std::to_string(i + 1), attachments, text),
                          context))
      return Fail("Prepare failed");
    std::size_t refused = 0;
    transport::MailConnection::Submission outcome;
    if (composer.ComposedSize() <= host::limits::kMaxComposedInMemory) {
      if (!ComposeInMemory(composer, message)) return Fail("composing in memory failed");
      outcome = connection.SubmitMemoryMessageTo(message, "<from@bench.test>", recipients, refused);
    } else {
      // A new msg*.tmp per message, as Send makes it: rewriting one file
      // would measure the file system's handling of truncation instead.
      if (!composed.empty()) std::remove(composed.c_str());
      if (!platform::MakeTempFile(tempDir, "msg", composed)) return Fail("MakeTempFile failed");
      if (!composer.WriteFile(composed)) return Fail("ComposeMessage failed");
      outcome = connection.SubmitMessageTo(composed, "<from@bench.test>", recipients, refused);
    }
    if (outcome != transport::MailConnection::Submission::kSent) {
      if (!composed.empty()) std::remove(composed.c_str());
      return Fail("submission failed:", connection.replyLine);
    }
    ++sent;
  }
  if (!composed.empty()) std::remove(composed.c_str());
  connection.Quit();
  std::printf("ok %ld\n", sent);
  return 0;
}

int Pop3(const std::vector<std::string>& args) {
  if (args.size() < 4) return Fail("usage: pop3 SERVER USER PASS OUTDIR [LIMIT]");
  transport::MailConnection connection;
  if (!connection.ConnectServer(args[0], args[1], args[2], 1)) return Fail("login failed", connection.replyLine);
  int count = connection.MessageCount();
  if (count < 0) return Fail("STAT failed");
  if (args.size() > 4) count = std::min(count, std::atoi(args[4].c_str()));
  // One pass, as SelectMessages does it: each message split as it arrives,
  // the next RETR sent once the end line is in.
  for (int i = 1; i <= count; ++i) {
    if (!connection.StartRetrieval(static_cast<std::uint32_t>(i))) return Fail("RETR failed", std::to_string(i));
    if (i < count) connection.SendNextRetrievalEarly(static_cast<std::uint32_t>(i + 1));
    host::WireSource source(connection);
    mime::ReceivedMessageFiles files;
    const bool ok = mime::ReadReceivedMessage(source, Folder(args[3], i), files);
    if (!ok || !connection.FinishRetrieval()) return Fail("split failed", std::to_string(i));
  }
  connection.Quit();
  std::printf("ok %d\n", count);
  return 0;
}

// Retrieval alone: each message as it came, OUTDIR/N.eml, for the TLS rows
// that compare the transport with clients that do not split.
int Pop3Raw(const std::vector<std::string>& args) {
  if (args.size() < 4) return Fail("usage: pop3-raw SERVER USER PASS OUTDIR");
  transport::MailConnection connection;
  if (!connection.ConnectServer(args[0], args[1], args[2], 1)) return Fail("login failed", connection.replyLine);
  const int count = connection.MessageCount();
  if (count < 0) return Fail("STAT failed");
  for (int i = 1; i <= count; ++i) {
    const auto message = connection.RetrieveMessage(static_cast<std::uint32_t>(i));
    if (!message) return Fail("RETR failed", std::to_string(i));
    std::error_code error;
    fs::copy_file(*message, fs::path(args[3]) / (std::to_string(i) + ".eml"),
                  fs::copy_options::overwrite_existing, error);
    std::remove(message->c_str());
    if (error) return Fail("copy failed", error.message());
  }
  connection.Quit();
  std::printf("ok %d\n", count);
  return 0;
}

// The entries of a folder split into, each with its full path.
std::vector<std::string> Entries(const std::string& folder, bool& ok) {
  std::vector<std::string> paths;
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
    paths.push_back(it->path().string());
  ok = !error;
  return paths;
}

int Remove(const std::vector<std::string>& args) {
  if (args.size() != 1) return Fail("usage: remove OUTDIR");
  bool ok = false;
  const std::vector<std::string> folders = Entries(args[0], ok);
  if (!ok) return Fail("cannot list", args[0]);
  for (const std::string& folder : folders)
    if (!platform::RemoveFolderTree(folder)) return Fail("RemoveFolderTree failed on", folder);
  std::printf("ok %zu\n", folders.size());
  return 0;
}

// Disconnect's removal before it worked relative to open folders: a search
// per folder, then each entry by its whole path.
void RemoveBySearch(const std::string& folder) {
  std::vector<platform::DirEntry> entries;
  {
    platform::DirSearch search;
    platform::DirEntry entry;
    for (bool found = search.First(folder + "*.*", entry); found; found = search.Next(entry))
      if (entry.name != "." && entry.name != "..") entries.push_back(entry);
  }
  for (const platform::DirEntry& entry : entries) {
    const std::string path = folder + entry.name;
    if (entry.isDirectory) {
      RemoveBySearch(path + platform::kPathSeparator);
      platform::RemoveFolder(path);
    } else {
      platform::RemoveFile(path);
    }
  }
}

int RemoveOld(const std::vector<std::string>& args) {
  if (args.size() != 1) return Fail("usage: remove-by-search OUTDIR");
  bool ok = false;
  const std::vector<std::string> folders = Entries(args[0], ok);
  if (!ok) return Fail("cannot list", args[0]);
  for (const std::string& folder : folders) {
    RemoveBySearch(folder + platform::kPathSeparator);
    if (!platform::RemoveFolder(folder)) return Fail("RemoveFolder failed on", folder);
  }
  std::printf("ok %zu\n", folders.size());
  return 0;
}

// With TAVREL_BENCH_SECONDS set, the run's own time goes to stderr at exit,
// for runs whose process start is not the program's (Wine's).
std::chrono::steady_clock::time_point started;

void PrintSeconds() {
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
  std::fprintf(stderr, "tavrel-bench: %.6f s\n", took.count());
}

}  // namespace

int main(int argc, char** argv) {
  if (std::getenv("TAVREL_BENCH_SECONDS")) {
    started = std::chrono::steady_clock::now();
    std::atexit(PrintSeconds);
  }
  if (argc < 2) return Fail("usage: tavrel-bench split|compose|convert|smtp|smtp-compose|pop3|remove ...");
  const std::string command = argv[1];
  const std::vector<std::string> args(argv + 2, argv + argc);
  if (command == "split") return Split(args);
  if (command == "compose") return Compose(args, false);
  if (command == "compose-html") return Compose(args, true);
  if (command == "convert") return Convert(args);
  if (command == "smtp") return Smtp(args, false);
  if (command == "smtp-compose") return Smtp(args, true);
  if (command == "pop3") return Pop3(args);
  if (command == "pop3-raw") return Pop3Raw(args);
  if (command == "remove") return Remove(args);
  if (command == "remove-by-search") return RemoveOld(args);
  return Fail("unknown subcommand", command);
}
