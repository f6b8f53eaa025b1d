// Transfer decoding of a part body: DecodeBodyLine over the lines of the
// body, TransferDecoder fed in arbitrary pieces, and MimeEngine::DecodeBody
// over a file must all give the same bytes, and base64 and quoted-printable
// must agree with their one-shot decoders.
// Input: one byte choosing the encoding and the cutting, then the body.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include <unistd.h>

#include "platform/files.h"
#include "charset/body.h"
#include "charset/codecs.h"
#include "mime/mime_engine.h"
#include "fuzz_support.h"

using namespace tavrel;
using tavrel::fuzz::Pieces;

namespace {

constexpr const char* kEncodings[] = {"7bit", "base64", "quoted-printable", "x-uue"};

std::string ReadAll(const std::string& path) {
  platform::File file;
  std::string all;
  if (!file.Open(path, platform::File::Mode::Read)) return all;
  char buffer[4096];
  long long n = 0;
  while ((n = file.Read(buffer, sizeof buffer)) > 0) all.append(buffer, static_cast<std::size_t>(n));
  return all;
}

// Through the file-level entry, as the extractor would run it.
std::string DecodeThroughFiles(std::string_view body, const char* encoding) {
  static const std::string base = "/tmp/tavrel-fuzz-body-" + std::to_string(getpid());
  const std::string in = base + ".in";
  const std::string out = base + ".out";
  {
    platform::File file;
    FUZZ_CHECK(file.Open(in, platform::File::Mode::Write));
    FUZZ_CHECK(file.Write(body.data(), body.size()));
  }
  platform::File source;
  FUZZ_CHECK(source.Open(in, platform::File::Mode::Read));
  mime::MimeEngine engine;
  mime::HeaderMap part{{"CONTENT-TRANSFER-ENCODING", encoding}};
  FUZZ_CHECK(engine.DecodeBody(source, out, part));
  source.Close();
  std::string decoded = ReadAll(out);
  platform::RemoveFile(in);
  platform::RemoveFile(out);
  return decoded;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const char* encoding = kEncodings[data[0] & 3];
  const std::uint32_t seed = data[0] >> 2;
  const std::string_view body = tavrel::fuzz::AsText(data + 1, size - 1);
  const int kind = charset::TransferKind(encoding);

  // Line by line, as the line reader cuts a body (after each CR LF).
  std::string byLines;
  charset::TransferDecoder decoder(kind);
  std::string out;
  std::size_t start = 0;
  while (start < body.size()) {
    std::size_t end = body.find("\r\n", start);
    end = end == std::string_view::npos ? body.size() : end + 2;
    const int n = charset::DecodeBodyLine(decoder, body.substr(start, end - start), out);
    FUZZ_CHECK(n == static_cast<int>(out.size()));
    byLines += out;
    start = end;
  }
  decoder.Finish(byLines);

  std::string byPieces;
  decoder.Reset();
  for (std::string_view piece : Pieces(body, seed, 9)) decoder.Feed(piece, byPieces);
  decoder.Finish(byPieces);
  FUZZ_CHECK(byPieces == byLines);

  if (kind == 1) FUZZ_CHECK(byLines == charset::DecodeBase64(body));
  if (kind == 2) FUZZ_CHECK(byLines == charset::DecodeQuotedPrintable(body));
  if (kind == 0) FUZZ_CHECK(byLines == body);

  FUZZ_CHECK(DecodeThroughFiles(body, encoding) == byLines);
  return 0;
}
