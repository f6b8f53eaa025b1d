// The POP3 retrieval loop over a fake socket that delivers the input as the
// server's RETR text, in pieces. With an end line, the message file must hold
// exactly what a plain line-by-line un-stuffing gives; without one the
// retrieval fails and leaves no file behind.
// Input: one byte choosing the cutting, then the server's text after "+OK".
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/files.h"
#include "fake_server.h"

using namespace tavrel;
using tavrel::fuzz::FakeServer;

namespace {

std::string g_tempDir;

// Line by line: a leading period is dropped, and ".\r\n" alone ends the text.
std::optional<std::string> Unstuffed(std::string_view text) {
  std::string out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t crlf = text.find("\r\n", pos);
    if (crlf == std::string_view::npos) return std::nullopt;
    std::string_view line = text.substr(pos, crlf + 2 - pos);
    pos = crlf + 2;
    if (line.front() == '.') {
      if (line == ".\r\n") return out;
      line.remove_prefix(1);
    }
    out.append(line);
  }
  return std::nullopt;
}

std::string ReadAll(const std::string& path) {
  platform::File file;
  std::string all;
  FUZZ_CHECK(file.Open(path, platform::File::Mode::Read));
  char buffer[65536];
  long long n = 0;
  while ((n = file.Read(buffer, sizeof buffer)) > 0) all.append(buffer, static_cast<std::size_t>(n));
  return all;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // A private temporary folder, so a file left behind is seen.
  g_tempDir = fuzz::MakePrivateTempFolder("pop3").string();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::size_t maxPiece = 1 + data[0] % 97;
  const std::string_view text = fuzz::AsText(data + 1, size - 1);

  FakeServer connection;
  FUZZ_CHECK(connection.LogInToPop3());
  connection.Say("+OK message follows\r\n");
  connection.SayInPieces(text, data[0], maxPiece);
  const std::optional<std::string> path = connection.RetrieveMessage(1);

  const std::optional<std::string> expected = Unstuffed(text);
  FUZZ_CHECK(path.has_value() == expected.has_value());
  if (path) {
    FUZZ_CHECK(ReadAll(*path) == *expected);
    FUZZ_CHECK(platform::RemoveFile(*path));
  }
  FUZZ_CHECK(std::filesystem::is_empty(g_tempDir));
  return 0;
}
