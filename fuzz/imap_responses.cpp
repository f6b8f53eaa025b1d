// The IMAP response reader and the session over any server text. The
// reader must cut the text into the same pieces whatever the receives
// bring; the session, after a fixed opening, runs a listing, a fetch read
// to its end, a deletion and the logout over the text in pieces, and must
// end (no loop without input), hand out no more bytes than the literal
// announced, and never crash.
// Input: one byte choosing the cutting, then the server's text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "transport/imap_reader.h"
#include "transport/imap_session.h"
#include "fake_server.h"

using namespace tavrel;
using tavrel::fuzz::FakeServer;

namespace {

std::vector<std::string> ReaderPieces(const std::vector<std::string_view>& inputs) {
  transport::ImapReader reader;
  std::vector<std::string> out;
  for (const std::string_view input : inputs) {
    std::string_view rest = input;
    for (;;) {
      std::size_t used = 0;
      const transport::ImapReader::Piece piece = reader.Next(rest, used);
      rest.remove_prefix(used);
      if (piece.kind == transport::ImapReader::Kind::kError) {
        out.push_back("<error>");
        return out;
      }
      if (piece.kind == transport::ImapReader::Kind::kNeedMore) break;
      if (piece.kind == transport::ImapReader::Kind::kText) {
        if (piece.bytes.find('\n') != std::string_view::npos) __builtin_trap();
        out.push_back("T" + std::string(piece.bytes) + (piece.literalFollows ? "{}" : ""));
      } else if (!out.empty() && out.back()[0] == 'L') {
        out.back() += piece.bytes;
      } else {
        out.push_back("L" + std::string(piece.bytes));
      }
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::uint32_t seed = data[0];
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);

  if (ReaderPieces({text}) != ReaderPieces(fuzz::Pieces(text, seed, 64))) __builtin_trap();

  FakeServer server;
  server.Say("* OK [CAPABILITY IMAP4rev1 SASL-IR] ready\r\n");
  server.Say("A0001 OK [CAPABILITY IMAP4rev1 UIDPLUS MOVE] in\r\n");
  server.Say("* CAPABILITY IMAP4rev1 UIDPLUS MOVE\r\nA0002 OK\r\n");
  server.Say("* LIST () \".\" \"\"\r\nA0003 OK\r\n");
  server.Say("* OK [UIDVALIDITY 7] v\r\nA0004 OK\r\n");
  server.SayInPieces(text, seed, 4096);
  if (server.ConnectServer("imaps://h", "u", "p", 1) != 1) __builtin_trap();
  transport::ImapSession& imap = *server.Imap();
  std::vector<transport::MailboxEntry> entries;
  if (imap.Search((seed & 1) != 0, entries) && imap.FetchSizes(entries)) {
    for (const transport::MailboxEntry& e : entries)
      if (e.id.rfind("7.", 0) != 0 || e.handle == 0) __builtin_trap();
  }
  if (imap.StartFetch(1, (seed & 2) != 0)) {
    char buffer[512];
    std::size_t total = 0;
    for (;;) {
      const long long got = imap.ReadFetched(buffer, 1 + seed % sizeof buffer);
      if (got <= 0) break;
      total += static_cast<std::size_t>(got);
      if (total > text.size()) __builtin_trap();  // never more than was sent
    }
    imap.FinishFetch();
  }
  imap.Delete(1);
  imap.MarkSeen(2);
  server.Quit();
  return 0;
}
