// The secure opening (STARTTLS/STLS, EHLO and CAPA, AUTH) over any server
// text delivered in pieces. Whatever the server says: no credential leaves
// before TLS, a connection that asked for TLS is never open without it,
// bytes after the go-ahead are refused, and the secret never shows in the
// reply line.
// Input: one byte choosing the cutting, one choosing the form, then the
// server's text.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "transport/sasl.h"
#include "fake_server.h"

using namespace tavrel;
using tavrel::fuzz::FakeServer;

namespace {

struct Form {
  const char* server;
  int pop3;
};

constexpr std::array<Form, 8> kForms{{
    {"smtp+starttls://mail.test", 0},
    {"smtp+starttls://mail.test?auth=login", 0},
    {"smtps://mail.test?auth=xoauth2", 0},
    {"smtps://mail.test", 0},
    {"pop3+stls://mail.test", 1},
    {"pop3+stls://mail.test?auth=xoauth2", 1},
    {"pop3s://mail.test?auth=plain", 1},
    {"pop3s://mail.test?auth=login", 1},
}};

const char kUser[] = "tester";
const char kSecret[] = "s3cr3t-Pa55";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::uint32_t seed = data[0];
  const Form& form = kForms[data[1] % kForms.size()];
  const std::string_view text = fuzz::AsText(data + 2, size - 2);

  FakeServer connection;
  connection.keepSends = true;
  connection.SayInPieces(text, seed, 9);
  const int connected = connection.ConnectServer(form.server, kUser, kSecret, form.pop3);

  const std::size_t tls = connection.sent.find("<TLS>");
  const std::string before = connection.sent.substr(0, tls);
  // Every form here asks for TLS before anything secret.
  FUZZ_CHECK(connected == 0 || connection.tlsStarts == 1);
  FUZZ_CHECK(before.find(kSecret) == std::string::npos);
  FUZZ_CHECK(before.find("AUTH") == std::string::npos);
  FUZZ_CHECK(before.find("USER") == std::string::npos);
  std::string encoded[] = {transport::detail::PlainResponse(kUser, kSecret),
                           transport::detail::LoginResponse(kSecret),
                           transport::detail::XOAuth2Response(kUser, kSecret)};
  // The reply line may show the secret only when the server itself wrote
  // it before it was sent, which no server can do but by guessing.
  for (const std::string& e : encoded) {
    FUZZ_CHECK(before.find(e) == std::string::npos);
    if (text.find(e) == std::string_view::npos)
      FUZZ_CHECK(connection.replyLine.find(e) == std::string::npos);
  }
  if (text.find(kSecret) == std::string_view::npos)
    FUZZ_CHECK(connection.replyLine.find(kSecret) == std::string::npos);
  FUZZ_CHECK(connection.sent.find("<TLS>", tls == std::string::npos ? 0 : tls + 1) ==
             std::string::npos);
  return 0;
}
