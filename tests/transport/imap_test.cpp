// The IMAP side over a scripted socket: the response reader as a table run
// whole and in pieces of every size, the session's conversation from the
// greeting to LOGOUT with the bytes it sends, and the faults a server can
// put in its way (a literal cut short, garbage, BYE, a NO where a folder
// was expected).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_connection.h"
#include "support.h"
#include "transport/imap_reader.h"
#include "transport/imap_session.h"

namespace tavrel::transport {
namespace {

// The pieces as text: "T:line" (with "+{n}" when a literal follows) and
// "L:bytes" for literal bytes, consecutive literal pieces joined.
std::vector<std::string> Pieces(const std::vector<std::string>& inputs, bool& failed) {
  // One reader serves all the inputs, so a line or literal cut between two of them is carried over
  // in its state.
  ImapReader reader;
  std::vector<std::string> out;
  failed = false;
  for (const std::string& input : inputs) {
    std::string_view rest = input;
    for (;;) {
      std::size_t used = 0;
      // One input can hold several pieces, so the loop asks again with whatever the last call did
      // not use. For "* OK ready\r\nA1 OK done\r\n" it gets two text pieces before the reader
      // wants more.
      const ImapReader::Piece piece = reader.Next(rest, used);
      rest.remove_prefix(used);
      // The pieces collected before the error are still returned, so a row can check both what
      // came out and that the reader failed.
      if (piece.kind == ImapReader::Kind::kError) {
        failed = true;
        return out;
      }
      // What is left of this input is not offered again, so the reader itself has to hold the
      // start of an unfinished line.
      if (piece.kind == ImapReader::Kind::kNeedMore) break;
      if (piece.kind == ImapReader::Kind::kText) {
        // The text keeps its own "{5}", and the marker adds the size the reader parsed, giving
        // "{5}+{5}". A misread size therefore shows up as a difference in the string.
        out.push_back("T:" + std::string(piece.bytes) +
                      (piece.literalFollows ? "+{" + std::to_string(piece.literalSize) + "}" : ""));
      } else if (!out.empty() && out.back().rfind("L:", 0) == 0) {
        // How many pieces a literal arrives in depends on the cut. Joining them makes the result
        // comparable with one expected list for every cut.
        out.back() += piece.bytes;
      } else {
        out.push_back("L:" + std::string(piece.bytes));
      }
    }
  }
  return out;
}

// Each stream runs whole first, then the short ones again in pieces of every size below their
// length, always against the same expected list. An empty literal must yield no literal piece, as
// the "{0}" row expects only text.
TEST(ImapReaderTest, PiecesWholeAndInEveryCut) {
  const std::string big(70000, 'x');
  const struct {
    std::string stream;
    std::vector<std::string> pieces;
    // Rows that leave this out must be read to the end without an error; only the line of 9 MiB
    // sets it.
    bool fails = false;
  } rows[] = {
      {"* OK ready\r\nA1 OK done\r\n", {"T:* OK ready", "T:A1 OK done"}},
      {"* 1 FETCH (UID 5 BODY[] {5}\r\nab\r\nc)\r\nA2 OK\r\n",
       {"T:* 1 FETCH (UID 5 BODY[] {5}+{5}", "L:ab\r\nc", "T:)", "T:A2 OK"}},
      // A literal that holds what looks like a tagged reply and a literal.
      {"* 2 FETCH (BODY[] {14}\r\nA2 OK\r\n{3}\r\n\r\n)\r\n",
       {"T:* 2 FETCH (BODY[] {14}+{14}", "L:A2 OK\r\n{3}\r\n\r\n", "T:)"}},
      {"* 3 FETCH (BODY[] {0}\r\n)\r\n", {"T:* 3 FETCH (BODY[] {0}+{0}", "T:)"}},
      {"* LIST () \"/\" {4+}\r\nab\"c\r\n", {"T:* LIST () \"/\" {4+}+{4}", "L:ab\"c", "T:"}},
      // Bare LF ends a line too; a brace that is no literal stays text.
      {"* OK a\nA3 OK {x}\r\n", {"T:* OK a", "T:A3 OK {x}"}},
      {"* 4 FETCH (BODY[] {" + std::to_string(big.size()) + "}\r\n" + big + ")\r\n",
       {"T:* 4 FETCH (BODY[] {70000}+{70000}", "L:" + big, "T:)"}},
      {"* OK " + std::string(9 * 1024 * 1024, 'y') + "\r\n", {}, true},
  };
  for (const auto& row : rows) {
    bool failed = false;
    EXPECT_EQ(Pieces({row.stream}, failed), row.pieces) << row.stream.substr(0, 40);
    EXPECT_EQ(failed, row.fails);
    // The 70,000-byte literal and the 9 MiB line run whole only, since trying every piece size
    // would read them over once for each byte they hold.
    if (row.stream.size() > 200) continue;
    for (std::size_t size = 1; size < row.stream.size(); ++size) {
      std::vector<std::string> cut;
      for (std::size_t at = 0; at < row.stream.size(); at += size) cut.push_back(row.stream.substr(at, size));
      EXPECT_EQ(Pieces(cut, failed), row.pieces) << row.stream << " in pieces of " << size;
    }
  }
}

// A literal size counts only as digits, with an optional "+", in braces at the very end of the
// line, so "{12} " with a trailing space is refused. The 20-digit number does not fit in 64 bits,
// while 4611686018427387905 (2^62 + 1) would fit and is refused all the same, so the limit lies
// below the type's own.
TEST(ImapReaderTest, LiteralSizes) {
  const struct {
    const char* line;
    bool found;
    std::uint64_t size;
  } rows[] = {
      {"{0}", true, 0},           {"x {12}", true, 12},   {"x {12+}", true, 12},
      {"x {}", false, 0},         {"x {1a}", false, 0},   {"x {12} ", false, 0},
      {"x 12}", false, 0},        {"{99999999999999999999}", false, 0},
      {"{4611686018427387905}", false, 0},
  };
  for (const auto& row : rows) {
    std::uint64_t size = 0;
    EXPECT_EQ(LiteralAtEnd(row.line, size), row.found) << row.line;
    if (row.found) {
      EXPECT_EQ(size, row.size) << row.line;
    }
  }
}

TEST(ImapHelpersTest, SetsSearchesAndFetches) {
  // Neighbouring UIDs fold into ranges, even when there are just two: 7 and 8 become "7:8", while
  // the lone 5 stays single. An empty list gives an empty string, which is not a valid set in an
  // IMAP command.
  EXPECT_EQ(detail::UidSet({1, 2, 3, 5, 7, 8}), "1:3,5,7:8");
  EXPECT_EQ(detail::UidSet({4}), "4");
  EXPECT_EQ(detail::UidSet({}), "");
  std::string quoted;
  EXPECT_TRUE(detail::ImapQuoted("a\"b\\c", quoted));
  EXPECT_EQ(quoted, "\"a\\\"b\\\\c\"");
  // A line end inside a quoted string would end the command early, so the text is refused, not
  // escaped.
  EXPECT_FALSE(detail::ImapQuoted("a\r\nb", quoted));

  std::vector<std::uint32_t> uids;
  EXPECT_TRUE(detail::ParseSearch("* SEARCH 4 9 17", uids));
  // A SEARCH reply without numbers is valid and adds nothing. The list still holds 4, 9 and 17
  // afterwards, so the parser appends and a caller who wants a fresh list must clear it first.
  EXPECT_TRUE(detail::ParseSearch("* search", uids));
  EXPECT_EQ(uids, (std::vector<std::uint32_t>{4, 9, 17}));
  EXPECT_FALSE(detail::ParseSearch("* SEARCH 4 x", uids));
  // UIDs start at 1 and fit in 32 bits, so 0 and 4294967296 (2^32) both make the parse fail.
  EXPECT_FALSE(detail::ParseSearch("* SEARCH 0", uids));
  EXPECT_FALSE(detail::ParseSearch("* SEARCH 4294967296", uids));
  EXPECT_FALSE(detail::ParseSearch("* 3 EXISTS", uids));

  std::uint32_t uid = 0;
  std::int64_t size = 0;
  EXPECT_TRUE(detail::ParseFetch("* 3 FETCH (UID 17 RFC822.SIZE 2048)", uid, size));
  EXPECT_EQ(uid, 17u);
  EXPECT_EQ(size, 2048);
  EXPECT_TRUE(detail::ParseFetch("* 3 fetch (rfc822.size 9 FLAGS (\\Seen) uid 4)", uid, size));
  EXPECT_EQ(uid, 4u);
  EXPECT_EQ(size, 9);
  // A FETCH line without UID or size still parses. The 4 and 9 left from the call before are
  // overwritten with 0 and -1, which is how a caller tells that an item was absent.
  EXPECT_TRUE(detail::ParseFetch("* 3 FETCH (FLAGS (\\Seen))", uid, size));
  EXPECT_EQ(uid, 0u);
  EXPECT_EQ(size, -1);
  EXPECT_FALSE(detail::ParseFetch("* 3 FETCH (UID x)", uid, size));
  EXPECT_FALSE(detail::ParseFetch("A1 OK", uid, size));
}

using testing::FakeConnection;

// The greeting and the replies up to SELECT of a server with UIDPLUS and
// MOVE, folders separated by ".".
std::vector<std::string> Opening(const std::string& capabilities = "IMAP4rev1 UIDPLUS MOVE") {
  // These answer the greeting and tags A0001 to A0004, so a test's own replies go on from A0005.
  // With a moveto folder in the address, A0005 is taken by the LIST that looks it up.
  return {"* OK [CAPABILITY IMAP4rev1 SASL-IR AUTH=PLAIN] ready\r\n",
          "A0001 OK [CAPABILITY " + capabilities + "] Logged in\r\n",
          "* CAPABILITY " + capabilities + "\r\nA0002 OK done\r\n",
          "* LIST (\\Noselect) \".\" \"\"\r\nA0003 OK done\r\n",
          "* 2 EXISTS\r\n* OK [UIDVALIDITY 1723456789] ok\r\nA0004 OK [READ-WRITE] selected\r\n"};
}

void Script(FakeConnection& c, const std::vector<std::string>& replies) {
  // Replies are queued ahead of the commands they answer, so their tags must match the order in
  // which the session will send its commands.
  for (const std::string& r : replies) c.incoming.push_back(r);
}

// A result of 0 is the end of the body and a negative one a lost connection. The bytes read before
// a loss are kept in front of "<lost>", so a test can check both.
std::string ReadAll(ImapSession& imap, std::size_t piece) {
  std::string out;
  std::vector<char> buffer(piece);
  for (;;) {
    const long long got = imap.ReadFetched(buffer.data(), buffer.size());
    if (got <= 0) return got < 0 ? out + "<lost>" : out;
    out.append(buffer.data(), static_cast<std::size_t>(got));
  }
}

TEST(ImapSessionTest, FromGreetingToLogoutWithTheBytesSent) {
  // The period-led line must come through unchanged, since IMAP literals are counted and not
  // dot-stuffed. The last line looks like a tagged reply but lies inside the literal, so it is
  // body too.
  const std::string body = "Subject: hi\r\n\r\n.line\r\nA0007 OK not a tag\r\n";
  for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{4096}}) {
    FakeConnection d(testing::ShortTimeouts());
    Script(d, Opening());
    Script(d, {"* LIST () \".\" Done\r\nA0005 OK\r\n"});
    // Unasked-for EXPUNGE, EXISTS and FLAGS lines are mixed in with the answers, and the session
    // has to pass over them. The body is split after 10 bytes, so the literal spans two scripted
    // replies, and more FETCH text follows it before the tagged line.
    Script(d, {"* SEARCH 3 9\r\n* 3 EXPUNGE\r\nA0006 OK\r\n",
               "* 1 FETCH (UID 3 RFC822.SIZE 44)\r\n* 2 FETCH (UID 9 RFC822.SIZE 7)\r\nA0007 OK\r\n",
               "* 4 EXISTS\r\n* 1 FETCH (FLAGS (\\Seen))\r\n* 1 FETCH (UID 3 BODY[] {" +
                   std::to_string(body.size()) + "}\r\n" + body.substr(0, 10),
               body.substr(10) + " FLAGS (\\Recent))\r\n* 5 EXISTS\r\nA0008 OK fetched\r\n",
               "A0009 OK moved\r\n", "A0010 OK seen\r\n", "* BYE bye\r\nA0011 OK done\r\n"});
    ASSERT_EQ(d.ConnectServer("imaps://mail.test/%C7%E0%EA%E0%E7%FB/2026?moveto=Done", "tester",
                              "pa\"ss", 1),
              1);
    ImapSession* imap = d.Imap();
    ASSERT_NE(imap, nullptr);
    // The "/" of the address has become ".", the separator the server named in its LIST reply, and
    // the percent-encoded part is in IMAP's modified UTF-7.
    EXPECT_EQ(imap->FolderName(), "&BBcEMAQ6BDAENwRL-.2026");
    EXPECT_EQ(imap->UidValidity(), 1723456789u);
    std::vector<MailboxEntry> entries;
    ASSERT_TRUE(imap->Search(false, entries));
    ASSERT_EQ(entries.size(), 2u);
    // The id joins UIDVALIDITY and UID, because a UID identifies a message only as long as the
    // folder's UIDVALIDITY stays the same.
    EXPECT_EQ(entries[0].id, "1723456789.3");
    ASSERT_TRUE(imap->FetchSizes(entries));
    EXPECT_EQ(entries[0].size, 44);
    EXPECT_EQ(entries[1].size, 7);
    ASSERT_TRUE(imap->StartFetch(3, false));
    EXPECT_EQ(ReadAll(*imap, piece), body) << piece;
    // Called once the body has been read to its end; it takes the rest of the FETCH line and the
    // EXISTS after it, up to the tagged reply.
    EXPECT_TRUE(imap->FinishFetch());
    EXPECT_EQ(imap->replyLine, "A0008 OK fetched");
    EXPECT_EQ(imap->Delete(3), 1);
    EXPECT_EQ(imap->MarkSeen(9), 1);
    d.Quit();
    // Read after Quit, so the session object has to outlive the logout. UID 9 was only marked as
    // seen and does not belong in the list.
    EXPECT_EQ(imap->Committed(), std::vector<std::uint32_t>{3});
    // The whole conversation is compared, so an extra command or a skipped tag fails too.
    // BODY.PEEK[] fetches without setting \Seen, which is why MarkSeen sends a STORE of its own.
    EXPECT_EQ(d.Sent(),
              "<TLS>"
              "A0001 LOGIN \"tester\" \"pa\\\"ss\"\r\n"
              "A0002 CAPABILITY\r\n"
              "A0003 LIST \"\" \"\"\r\n"
              "A0004 SELECT \"&BBcEMAQ6BDAENwRL-.2026\"\r\n"
              "A0005 LIST \"\" \"Done\"\r\n"
              "A0006 UID SEARCH ALL\r\n"
              "A0007 UID FETCH 3,9 (UID RFC822.SIZE)\r\n"
              "A0008 UID FETCH 3 (BODY.PEEK[])\r\n"
              "A0009 UID MOVE 3 \"Done\"\r\n"
              "A0010 UID STORE 9 +FLAGS.SILENT (\\Seen)\r\n"
              "A0011 LOGOUT\r\n");
  }
}

TEST(ImapSessionTest, WithoutUidplusAndMoveDeleteCopiesAndExpungesAtTheEnd) {
  FakeConnection c(testing::ShortTimeouts());
  Script(c, Opening("IMAP4rev1"));
  Script(c, {"* LIST () \".\" Done\r\nA0005 OK\r\n", "A0006 OK copied\r\n", "A0007 OK stored\r\n",
             "A0008 OK stored\r\n", "* 1 EXPUNGE\r\nA0009 OK expunged\r\n", "A0010 OK bye\r\n"});
  // The scheme demands STARTTLS but the greeting's list lacks it, so the connection must fail
  // instead of going on without TLS. The replies queued behind the greeting do not change that.
  ASSERT_EQ(c.ConnectServer("imap+starttls://mail.test?moveto=Done", "u", "p", 1), 0)
      << "no STARTTLS offered in the greeting's list";
  EXPECT_EQ(c.connectFault, ConnectFault::TlsNotOffered);

  FakeConnection d(testing::ShortTimeouts());
  Script(d, Opening("IMAP4rev1"));
  Script(d, {"* LIST () \".\" Done\r\nA0005 OK\r\n", "A0006 OK copied\r\n", "A0007 OK stored\r\n",
             "A0008 OK stored\r\n", "* 1 EXPUNGE\r\nA0009 OK expunged\r\n", "A0010 OK bye\r\n"});
  ASSERT_EQ(d.ConnectServer("imaps://mail.test?moveto=Done", "u", "p", 1), 1);
  EXPECT_EQ(d.Imap()->FolderName(), "INBOX");
  // Without MOVE one Delete takes two commands, a COPY (A0006) and then a STORE of \Deleted
  // (A0007). The copy comes first, so the message is in the target folder before it is marked for
  // removal.
  EXPECT_EQ(d.Imap()->Delete(4), 1);
  EXPECT_EQ(d.Imap()->MarkSeen(5), 1);
  // The EXPUNGE goes out here, just before LOGOUT, and not with each Delete.
  d.Quit();
  EXPECT_EQ(d.Imap()->Committed(), std::vector<std::uint32_t>{4});
  const std::string sent = d.Sent();
  EXPECT_NE(sent.find("A0006 UID COPY 4 \"Done\"\r\nA0007 UID STORE 4 +FLAGS.SILENT (\\Deleted)\r\n"
                      "A0008 UID STORE 5 +FLAGS.SILENT (\\Seen)\r\nA0009 EXPUNGE\r\nA0010 LOGOUT\r\n"),
            std::string::npos)
      << sent;
}

TEST(ImapSessionTest, ConnectFaults) {
  // Rows take the good replies by index up to the step that is to fail: 0 is the greeting, 1 the
  // login, 2 CAPABILITY, 3 LIST, and the bad SELECT reply stands in for 4.
  const std::vector<std::string> opening = Opening();
  const struct {
    const char* what;
    std::string server;
    std::vector<std::string> replies;
    ConnectFault fault;
  } rows[] = {
      {"PREAUTH would skip the login", "imaps://h", {"* PREAUTH hi\r\n"}, ConnectFault::ProtocolError},
      {"BYE at once", "imaps://h", {"* BYE busy\r\n"}, ConnectFault::ProtocolError},
      {"login refused", "imaps://h", {opening[0], "A0001 NO [AUTHENTICATIONFAILED] no\r\n"},
       ConnectFault::AuthRefused},
      {"no such folder", "imaps://h/Nope",
       {opening[0], opening[1], opening[2], opening[3], "A0004 NO [NONEXISTENT] Mailbox doesn't exist\r\n"},
       ConnectFault::NoSuchFolder},
      {"no UIDVALIDITY", "imaps://h",
       {opening[0], opening[1], opening[2], opening[3], "A0004 OK selected\r\n"},
       ConnectFault::ProtocolError},
      {"STARTTLS with bytes pushed in before the handshake", "imap+starttls://h",
       {"* OK [CAPABILITY IMAP4rev1 STARTTLS] hi\r\n", "A0001 OK go\r\n* OK injected\r\n"},
       ConnectFault::DataBeforeTls},
      {"garbage for a reply", "imaps://h", {opening[0], "HTTP/1.1 400 Bad Request\r\n"},
       ConnectFault::ProtocolError},
      {"a tag that is not ours", "imaps://h", {opening[0], "A0009 OK\r\n"}, ConnectFault::ProtocolError},
      {"closed after the greeting", "imaps://h", {opening[0]}, ConnectFault::ConnectionLost},
  };
  for (const auto& row : rows) {
    FakeConnection c(testing::ShortTimeouts());
    Script(c, row.replies);
    // Each fault must make the call return 0, set its own fault code and leave no connection
    // behind.
    EXPECT_EQ(c.ConnectServer(row.server, "u", "secret", 1), 0) << row.what;
    EXPECT_EQ(c.connectFault, row.fault) << row.what;
    EXPECT_FALSE(c.IsConnected()) << row.what;
  }
}

TEST(ImapSessionTest, FaultsWhileFetching) {
  // The opening has no moveto folder, so the fetch is A0005. In the first row the literal promises
  // 20 bytes and 10 arrive, so reading gives those 10 and then the loss.
  const struct {
    const char* what;
    std::vector<std::string> replies;
    bool started;
    std::string body;  // what ReadAll gives, "<lost>" at a loss
    // Set where the server completes the fetch with OK but delivers no body: the message is gone,
    // yet the session is still usable.
    bool vanished = false;
  } rows[] = {
      {"literal cut short", {"* 1 FETCH (UID 3 BODY[] {20}\r\nonly ten b"}, true, "only ten b<lost>"},
      {"BYE in the middle", {"* 1 EXISTS\r\n* BYE shutting down\r\n"}, false, ""},
      {"garbage", {"* 1 EXISTS\r\n\x16\x03\x01 what\r\n"}, false, ""},
      {"no tagged reply ever", {"* 1 EXISTS\r\n"}, false, ""},
      {"message gone meanwhile", {"* 1 EXPUNGE\r\nA0005 OK no body\r\n"}, false, "", true},
      {"BODY[] NIL", {"* 1 FETCH (UID 3 BODY[] NIL)\r\nA0005 OK\r\n"}, false, "", true},
      {"larger than any retrieval", {"* 1 FETCH (UID 3 BODY[] {4294967296}\r\n"}, false, ""},
  };
  for (const auto& row : rows) {
    FakeConnection c(testing::ShortTimeouts());
    Script(c, Opening());
    Script(c, row.replies);
    ASSERT_EQ(c.ConnectServer("imaps://h", "u", "p", 1), 1) << row.what;
    ImapSession& imap = *c.Imap();
    EXPECT_EQ(imap.StartFetch(3, false), row.started) << row.what;
    EXPECT_EQ(imap.Vanished(), row.vanished) << row.what;
    // A vanished message leaves the session open for the next one, while every other failure to
    // start must close it. A fetch that did start is still open here and closes when reading meets
    // the loss.
    EXPECT_EQ(imap.IsOpen(), row.vanished || row.started) << row.what;
    if (row.started) {
      EXPECT_EQ(ReadAll(imap, 4), row.body) << row.what;
      EXPECT_FALSE(imap.IsOpen()) << row.what;
    }
  }
}

}  // namespace
}  // namespace tavrel::transport
