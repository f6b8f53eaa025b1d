// A message split as it arrives over POP3, in pieces of any size, against
// the same message split from its file: the two folders must hold the same
// files with the same bytes (Text and Html files, named by the temporary
// names, by content), the outcomes the same anomalies, and the retrieval
// must end in step.
// Input: one byte choosing the cutting, then the message.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <utility>

#include "platform/files.h"
#include "mime/mime_engine.h"
#include "host/wire_source.h"
#include "fake_server.h"

namespace fs = std::filesystem;
using namespace tavrel;
using tavrel::fuzz::FakeServer;

namespace {

fs::path g_base;

// What the server sends for the message: lines that begin with a period
// stuffed, the last line completed, the end line.
std::string WireForm(const std::string& message) {
  std::string wire;
  bool lineStart = true;
  for (const char c : message) {
    if (lineStart && c == '.') wire += '.';
    wire += c;
    lineStart = c == '\n' && wire.size() >= 2 && wire[wire.size() - 2] == '\r';
  }
  return wire + ".\r\n";
}

std::multiset<std::pair<std::string, std::string>> Tree(const fs::path& dir) {
  std::multiset<std::pair<std::string, std::string>> files;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(dir)) {
    const fs::path rel = fs::relative(entry.path(), dir);
    if (entry.is_directory()) {
      files.emplace(rel.generic_string() + "/", "");
      continue;
    }
    // The names on disk are the system's already, so the file is opened as is.
    std::ifstream in(entry.path(), std::ios::binary);
    FUZZ_CHECK(in.good());
    const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string parent = rel.parent_path().generic_string();
    files.emplace(parent == "Text" || parent == "Html" ? parent + "/*" : rel.generic_string(), content);
  }
  return files;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_base = fuzz::MakePrivateTempFolder("pop3-split");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  std::string message(fuzz::AsText(data + 1, size - 1));
  // POP3 carries whole lines only.
  if (!message.empty() && (message.size() < 2 || message.compare(message.size() - 2, 2, "\r\n") != 0))
    message += "\r\n";

  const std::string messagePath = (g_base / "message.eml").string();
  {
    platform::File file;
    FUZZ_CHECK(file.Open(messagePath, platform::File::Mode::Write));
    FUZZ_CHECK(file.Write(message.data(), message.size()));
  }
  const fs::path fromFile = g_base / "file";
  const fs::path fromWire = g_base / "wire";
  FUZZ_CHECK(platform::MakeFolder(fromFile.string()) && platform::MakeFolder(fromWire.string()));

  mime::MimeEngine fileEngine;
  std::string fileFolder = fromFile.string();
  FUZZ_CHECK(fileEngine.ParseMessageFile(messagePath, fileFolder));

  FakeServer connection;
  FUZZ_CHECK(connection.LogInToPop3());
  connection.Say("+OK message follows\r\n");
  connection.SayInPieces(WireForm(message), data[0], 1 + data[0] % 97);
  connection.Say("+OK next\r\n");
  FUZZ_CHECK(connection.StartRetrieval(1));
  mime::MimeEngine wireEngine;
  host::WireSource source(connection);
  std::string wireFolder = fromWire.string();
  FUZZ_CHECK(wireEngine.ParseMessageStream(source, wireFolder));
  FUZZ_CHECK(connection.FinishRetrieval());
  // What followed the end line is the next reply, untouched.
  FUZZ_CHECK(connection.ReadReply() == "+OK next\r\n");

  FUZZ_CHECK(Tree(fromFile) == Tree(fromWire));
  FUZZ_CHECK(fileEngine.parseOutcome.anomalies == wireEngine.parseOutcome.anomalies);
  FUZZ_CHECK(fileEngine.parseOutcome.attachments == wireEngine.parseOutcome.attachments);
  FUZZ_CHECK(fileEngine.parseOutcome.header == wireEngine.parseOutcome.header);
  fs::remove_all(fromFile);
  fs::remove_all(fromWire);
  return 0;
}
