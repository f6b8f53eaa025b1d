// The server argument with and without a scheme, as one table: what each
// string becomes, or the fault the script is told about.
#include <gtest/gtest.h>

#include <string>

#include "transport/server_string.h"

namespace tavrel::transport {
namespace {

using F = ServerStringFault;
using S = Security;
using A = AuthMechanism;

// Passes server strings to ParseServerString and checks the fault it returns and, for accepted
// strings, the ServerTarget it fills. One table covers the receiving forms with folders and
// message options, the other the plain form, schemes, hosts, ports and the auth and ca options.
// The parser is also told whether the caller wants to send or to receive, since a scheme can be
// right for one and a fault for the other. Rows are filled by position and the later fields have
// defaults, so a row for a refused string ends at its fault.
struct Row {
  std::string text;
  bool pop3;
  F fault;
  S security = S::Plain;
  std::string host = {};
  std::uint16_t port = 0;
  A auth = A::Default;
  std::string ca = {};
};

// The receiving forms: IMAP with its folder, and the options of SelectMessages.
struct ReceiveRow {
  std::string text;
  F fault;
  Protocol protocol = Protocol::Imap;
  // The default port of the scheme unless the string names one. The expected security is derived
  // from it as well, see the check below.
  std::uint16_t port = 0;
  std::string folder = {};
  std::string seen = {};
  // Zero stands for "not given". That is unambiguous because "max=0" itself is refused, as is
  // 4294967296, one more than 32 bits can hold.
  std::uint32_t max = 0;
  // Here zero is a legal value, as "maxsize=0" shows, so an option left out needs -1 to be told
  // apart.
  std::int64_t maxSize = -1;
  // False both when the option is missing and with "unseen=0"; words such as "yes" are refused.
  bool unseen = false;
  std::string moveTo = {};
};

TEST(ServerStringTest, ReceivingForms) {
  // The string is cut up before escapes are resolved: in "a%20b%3Fc" the %3F does not begin the
  // options but ends up in the folder "a b?c". Empty parts of a folder path are refused, both in
  // "a//b" and after the slash in "a/".
  const ReceiveRow rows[] = {
      {"imaps://h", F::None, Protocol::Imap, 993},
      {"IMAP+STARTTLS://h", F::None, Protocol::Imap, 143},
      {"imaps://h:1993/", F::None, Protocol::Imap, 1993},
      {"imaps://h/Orders", F::None, Protocol::Imap, 993, "Orders"},
      {"imaps://h/\xC7\xE0\xEA\xE0\xE7\xFB/2026?unseen=1", F::None, Protocol::Imap, 993,
       "\xC7\xE0\xEA\xE0\xE7\xFB/2026", {}, 0, -1, true},
      {"imaps://h/a%20b%3Fc", F::None, Protocol::Imap, 993, "a b?c"},
      {"imaps://[::1]/Sent", F::None, Protocol::Imap, 993, "Sent"},
      {"imaps://h/a//b", F::BadOptionValue},
      {"imaps://h/a/", F::BadOptionValue},
      {"imaps://h/a%00", F::BadOptionValue},
      {"pop3s://h/INBOX", F::OptionForImap},
      {"pop3s://h?seen=C:%5Cmail%5Cseen.txt&max=50&maxsize=1000000", F::None, Protocol::Pop3, 995, {},
       "C:\\mail\\seen.txt", 50, 1000000},
      {"pop3s://h?maxsize=0", F::None, Protocol::Pop3, 995, {}, {}, 0, 0},
      {"pop3s://h?unseen=1", F::OptionForImap},
      {"pop3+stls://h?moveto=Done", F::OptionForImap},
      {"imaps://h?moveto=Done/2026&unseen=0", F::None, Protocol::Imap, 993, {}, {}, 0, -1, false, "Done/2026"},
      {"imaps://h?max=0", F::BadOptionValue},
      {"imaps://h?max=4294967296", F::BadOptionValue},
      {"imaps://h?max=-1", F::BadOptionValue},
      {"imaps://h?max=1&max=2", F::BadOptionValue},
      {"imaps://h?maxsize=1k", F::BadOptionValue},
      {"imaps://h?unseen=yes", F::BadOptionValue},
      {"imaps://h?seen=", F::BadOptionValue},
      {"smtps://h?seen=a", F::UnknownOption},
      {"smtps://h/INBOX", F::EmptyHost},
      {"imap://h", F::UnknownScheme},
  };
  for (const ReceiveRow& row : rows) {
    ServerTarget target;
    // True unless the text begins with "smtp"; the 0 makes rfind look at the start only. The
    // comparison is case-sensitive, so a sending row in this table has to be written in lower
    // case.
    const bool receiving = row.text.rfind("smtp", 0) != 0;
    const F fault = ParseServerString(row.text, receiving, target);
    EXPECT_EQ(fault, row.fault) << row.text;
    // The fields are compared only when success was both expected and returned. After a wrong
    // fault they would just add failures that say nothing new.
    if (fault != F::None || row.fault != F::None) continue;
    EXPECT_EQ(target.protocol, row.protocol) << row.text;
    // Holds for this table alone: port 143 means STARTTLS and any other port implicit TLS. A row
    // with imaps on 143, or STARTTLS on a port of its own, would need a field for the security.
    EXPECT_EQ(target.security, row.port == 143 ? S::StartTls : S::Implicit) << row.text;
    EXPECT_EQ(target.port, row.port) << row.text;
    EXPECT_EQ(target.folder, row.folder) << row.text;
    EXPECT_EQ(target.receive.seenPath, row.seen) << row.text;
    EXPECT_EQ(target.receive.maxMessages, row.max) << row.text;
    EXPECT_EQ(target.receive.maxSize, row.maxSize) << row.text;
    EXPECT_EQ(target.receive.unseen, row.unseen) << row.text;
    EXPECT_EQ(target.receive.moveTo, row.moveTo) << row.text;
  }
}

TEST(ServerStringTest, Table) {
  // What follows the colon decides between a host and a broken scheme: "smtps:465" is a host with
  // a port, "smtps:mail.test" a fault. Without a scheme there are no options, so "host?auth=plain"
  // is a host name as a whole. With one, options are split at "&" before escapes are resolved:
  // "a%20b%26c%25.pem" keeps its "&" and becomes "a b&c%.pem". Empty options between "&" signs are
  // skipped, but an empty value, as in "ca=", is refused.
  const Row rows[] = {
      // The plain form: today's parser, today's defaults.
      {"mail.example.test", false, F::None, S::Plain, "mail.example.test", 25},
      {"mail.example.test", true, F::None, S::Plain, "mail.example.test", 110},
      {"10.0.0.1:2525", false, F::None, S::Plain, "10.0.0.1", 2525},
      {"host?auth=plain", false, F::None, S::Plain, "host?auth=plain", 25},
      {"", false, F::BadPort},
      {"host:", false, F::BadPort},
      {"host:0", false, F::BadPort},
      {"[::1]:25", false, F::BadPort},  // today's form knows no brackets
      // A scheme written without its "//" cannot be a host and a port.
      {"smtps:mail.test", false, F::SchemeWithoutSlashes},
      {"SMTP+STARTTLS:mail.test:587", false, F::SchemeWithoutSlashes},
      {"pop3s:/mail.test", true, F::SchemeWithoutSlashes},
      {"smtps:465", false, F::None, S::Plain, "smtps", 465},  // a host named smtps, as today
      // Schemes, case-insensitive, with their default ports.
      {"smtps://mail.example.test", false, F::None, S::Implicit, "mail.example.test", 465},
      {"SMTP+StartTLS://mail.example.test", false, F::None, S::StartTls, "mail.example.test", 587},
      {"pop3s://mail.example.test", true, F::None, S::Implicit, "mail.example.test", 995},
      {"pop3+stls://mail.example.test", true, F::None, S::StartTls, "mail.example.test", 110},
      {"smtps://mail.example.test:2465/", false, F::None, S::Implicit, "mail.example.test", 2465},
      {"pop3s://mail.example.test", false, F::SchemeForOtherProtocol},
      {"smtp+starttls://mail.example.test", true, F::SchemeForOtherProtocol},
      {"smtp://mail.example.test", false, F::UnknownScheme},
      {"://mail.example.test", false, F::UnknownScheme},
      // Hosts and ports.
      {"smtps://", false, F::EmptyHost},
      {"smtps://:465", false, F::EmptyHost},
      {"smtps://?auth=login", false, F::EmptyHost},
      {"smtps://a b", false, F::EmptyHost},
      {"smtps://user@host", false, F::EmptyHost},
      {"smtps://" + std::string(256, 'a'), false, F::EmptyHost},
      {"smtps://host:", false, F::BadPort},
      {"smtps://host:65536", false, F::BadPort},
      {"smtps://host:0", false, F::BadPort},
      {"smtps://host:-1", false, F::BadPort},
      {"smtps://host:465:1", false, F::BadPort},
      {"smtp+starttls://[::1]:2587", false, F::None, S::StartTls, "::1", 2587},
      {"smtps://[2001:db8::1]", false, F::None, S::Implicit, "2001:db8::1", 465},
      {"smtps://[::1]x", false, F::BadPort},
      {"smtps://[::1", false, F::EmptyHost},
      {"smtps://[]", false, F::EmptyHost},
      {"smtps://[host]", false, F::EmptyHost},
      // Options: names case-insensitive, %XX escapes, no repeats.
      {"smtps://h?auth=PLAIN", false, F::None, S::Implicit, "h", 465, A::Plain},
      {"smtps://h?Auth=login", false, F::None, S::Implicit, "h", 465, A::Login},
      {"pop3s://h?auth=xoauth2", true, F::None, S::Implicit, "h", 995, A::XOAuth2},
      {"smtps://h?auth=cram-md5", false, F::BadOptionValue},
      {"smtps://h?auth=plain&auth=login", false, F::BadOptionValue},
      {"smtps://h?ca=/etc/a%20b%26c%25.pem&auth=login", false, F::None, S::Implicit, "h", 465,
       A::Login, "/etc/a b&c%.pem"},
      {"smtps://h?CA=C:%5Cca.pem", false, F::None, S::Implicit, "h", 465, A::Default, "C:\\ca.pem"},
      {"smtps://h?ca=a%2", false, F::BadOptionValue},
      {"smtps://h?ca=a%zz", false, F::BadOptionValue},
      {"smtps://h?ca=", false, F::BadOptionValue},
      {"smtps://h?ca=a%00b", false, F::BadOptionValue},
      {"smtps://h?verify=no", false, F::UnknownOption},
      {"smtps://h?insecure", false, F::UnknownOption},
      {"smtps://h?&&auth=plain&", false, F::None, S::Implicit, "h", 465, A::Plain},
  };
  for (const Row& row : rows) {
    // A new target for each row, so that a port or path from the row before cannot pass for a
    // parsed one.
    ServerTarget target;
    // The flag decides whether a scheme fits: "pop3s" with false gives SchemeForOtherProtocol. It
    // also picks the plain form's default port, 25 for false and 110 for true.
    const F fault = ParseServerString(row.text, row.pop3, target);
    EXPECT_EQ(fault, row.fault) << row.text;
    if (fault != F::None || row.fault != F::None) continue;
    EXPECT_EQ(target.security, row.security) << row.text;
    // Brackets around an IPv6 address are not part of the host: "[::1]:2587" gives "::1" and port
    // 2587.
    EXPECT_EQ(target.host, row.host) << row.text;
    EXPECT_EQ(target.port, row.port) << row.text;
    // Default means that the string named no mechanism, which is not the same as asking for PLAIN.
    EXPECT_EQ(target.auth, row.auth) << row.text;
    EXPECT_EQ(target.caPath, row.ca) << row.text;
  }
}

}  // namespace
}  // namespace tavrel::transport
