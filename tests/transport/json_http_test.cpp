// The JSON reader and the HTTP answer reader as tables: what each reads,
// what it refuses, and for the HTTP reader the same answer fed whole and in
// pieces of 1, 2, 3 and 1,000 bytes. Then the token answer's judgement and
// the https:// URLs the endpoint option takes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "transport/http_response.h"
#include "transport/https_client.h"
#include "transport/json_reader.h"
#include "transport/limits.h"
#include "transport/oauth.h"

namespace tavrel::transport {
namespace {

// "name=value;" per member, value as read; nested kinds as {} and [].
std::string Summary(const std::vector<JsonMember>& members) {
  std::string out;
  for (const JsonMember& m : members) {
    out += m.name + "=";
    switch (m.type) {
      case JsonType::Object: out += "{}"; break;
      case JsonType::Array: out += "[]"; break;
      case JsonType::True: out += "true"; break;
      case JsonType::False: out += "false"; break;
      case JsonType::Null: out += "null"; break;
      case JsonType::Number: out += "#" + m.value; break;
      case JsonType::String: out += "'" + m.value + "'"; break;
    }
    out += ";";
  }
  return out;
}

TEST(JsonReaderTest, ReadsWhatRfc8259AllowsAndRefusesTheRest) {
  const struct {
    std::string text;
    bool ok;
    std::string members;
  } rows[] = {
      {"{}", true, ""},
      {" \t\r\n{ } \n", true, ""},
      {"\xEF\xBB\xBF{\"a\":1}", true, "a=#1;"},
      {R"({"access_token":"ya29.x","expires_in":3599,"token_type":"Bearer"})", true,
       "access_token='ya29.x';expires_in=#3599;token_type='Bearer';"},
      {R"({"a":-0.5e+10,"b":0,"c":1E3,"d":true,"e":false,"f":null})", true,
       "a=#-0.5e+10;b=#0;c=#1E3;d=true;e=false;f=null;"},
      {R"({"n":{"x":[1,{"y":[]}],"z":"s"},"l":[[],{}],"after":"k"})", true, "n={};l=[];after='k';"},
      {R"({"e":"\"\\\/\b\f\n\r\t"})", true, "e='\"\\/\b\f\n\r\t';"},
      {R"({"u":"\u0416\u00e9\u0041"})", true, "u='\xD0\x96\xC3\xA9" "A';"},
      {R"({"pair":"\ud83d\ude00","upper":"\uD83D\uDE00"})", true,
       "pair='\xF0\x9F\x98\x80';upper='\xF0\x9F\x98\x80';"},
      {"{\"raw\":\"\xD0\x96\xF0\x9F\x98\x80\"}", true, "raw='\xD0\x96\xF0\x9F\x98\x80';"},
      {R"({"\u0061":1})", true, "a=#1;"},
      {R"({"a":{"a":1,"a":2}})", true, "a={};"},  // repeated only inside: not ours to judge
      // Refused.
      {"", false, ""},
      {"[]", false, ""},
      {"\"text\"", false, ""},
      {"{\"a\":1}x", false, ""},
      {"{\"a\":1,}", false, ""},
      {"{\"a\" 1}", false, ""},
      {"{a:1}", false, ""},
      {"{'a':1}", false, ""},
      {"{\"a\":01}", false, ""},
      {"{\"a\":1.}", false, ""},
      {"{\"a\":.5}", false, ""},
      {"{\"a\":+1}", false, ""},
      {"{\"a\":1e}", false, ""},
      {"{\"a\":NaN}", false, ""},
      {"{\"a\":tru}", false, ""},
      {"{\"a\":[1,]}", false, ""},
      {"{\"a\":[1}", false, ""},
      {"{\"a\":\"x}", false, ""},
      {"{\"a\":\"tab\there\"}", false, ""},
      {"{\"a\":\"\\x41\"}", false, ""},
      {"{\"a\":\"\\u12\"}", false, ""},
      {"{\"a\":\"\\ud83d\"}", false, ""},
      {"{\"a\":\"\\ud83dx\"}", false, ""},
      {"{\"a\":\"\\ude00\"}", false, ""},
      {"{\"a\":\"\\ud83d\\u0041\"}", false, ""},
      {"{\"a\":\"\xC0\xAF\"}", false, ""},          // overlong
      {"{\"a\":\"\xED\xA0\x80\"}", false, ""},      // a surrogate in UTF-8
      {"{\"a\":\"\xF4\x90\x80\x80\"}", false, ""},  // past U+10FFFF
      {"{\"a\":\"\xD0\"}", false, ""},              // cut short
      {"{\"a\":\"\xFF\"}", false, ""},
      {"{\"a\":1,\"a\":2}", false, ""},
      {std::string("{\"a\":1}\0", 8), false, ""},
      {"{\"a\":1", false, ""},
  };
  for (const auto& row : rows) {
    std::vector<JsonMember> members;
    EXPECT_EQ(ReadJsonObject(row.text, members), row.ok) << row.text;
    EXPECT_EQ(Summary(members), row.members) << row.text;
  }
}

TEST(JsonReaderTest, LimitsOfDepthAndSize) {
  const auto nested = [](std::size_t depth) {
    std::string text = "{\"a\":";
    for (std::size_t i = 1; i < depth; ++i) text += "[";
    text += "1";
    for (std::size_t i = 1; i < depth; ++i) text += "]";
    return text + "}";
  };
  std::vector<JsonMember> members;
  EXPECT_TRUE(ReadJsonObject(nested(detail::kMaxJsonDepth), members));
  EXPECT_FALSE(ReadJsonObject(nested(detail::kMaxJsonDepth + 1), members));
  EXPECT_FALSE(ReadJsonObject(std::string(100000, '['), members));
  const std::string head = "{\"a\":\"";
  const std::string fits = head + std::string(detail::kMaxHttpBodyBytes - head.size() - 2, 'x') + "\"}";
  EXPECT_TRUE(ReadJsonObject(fits, members));
  EXPECT_FALSE(ReadJsonObject(fits + " ", members));
}

struct HttpRow {
  const char* name;
  std::string answer;
  HttpResponseReader::State state;  // after the whole answer and, for More, the end of the stream
  int status;
  std::string body;
};

HttpResponseReader::State Read(const std::string& answer, std::size_t piece, HttpResponseReader& r) {
  for (std::size_t at = 0; at < answer.size() && r.Current() == HttpResponseReader::State::More;
       at += piece)
    r.Feed(std::string_view(answer).substr(at, piece));
  return r.Finish();
}

TEST(HttpResponseReaderTest, AnswersWholeAndInPieces) {
  using S = HttpResponseReader::State;
  const std::string big(detail::kMaxHttpBodyBytes, 'b');
  const HttpRow rows[] = {
      {"Content-Length", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", S::Done, 200, "hello"},
      {"bytes after the answer are ignored", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nhiEXTRA",
       S::Done, 200, "hi"},
      {"LF alone and no reason", "HTTP/1.0 400\nContent-Length: 2\n\n{}", S::Done, 400, "{}"},
      {"chunked with an extension and a trailer",
       "HTTP/1.1 200 OK\r\ntransfer-encoding: Chunked\r\n\r\n5;x=y\r\nhello\r\nA\r\n, world!!!\r\n0\r\n"
       "Trailer: t\r\n\r\n",
       S::Done, 200, "hello, world!!!"},
      {"chunked wins over a length", "HTTP/1.1 200 OK\r\nContent-Length: 99\r\nTransfer-Encoding: chunked\r\n\r\n"
       "2\r\nok\r\n0\r\n\r\n", S::Done, 200, "ok"},
      {"to the end of the stream", "HTTP/1.1 500 Internal\r\nContent-Type: text/html\r\n\r\n<html>",
       S::Done, 500, "<html>"},
      {"interim answers skipped", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\nx",
       S::Done, 200, "x"},
      {"no body for 204", "HTTP/1.1 204 No Content\r\n\r\n", S::Done, 204, ""},
      {"a body of exactly the cap", "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(big.size()) +
       "\r\n\r\n" + big, S::Done, 200, big},
      {"a length past the cap", "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(big.size() + 1) +
       "\r\n\r\n", S::TooLarge, 200, ""},
      {"a body to the end past the cap", "HTTP/1.1 200 OK\r\n\r\n" + big + "!", S::TooLarge, 200, ""},
      {"a chunk past the cap", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n10001\r\n",
       S::TooLarge, 200, ""},
      {"chunks past the cap together", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n8000\r\n" +
       std::string(0x8000, 'c') + "\r\n8001\r\n" + std::string(0x8001, 'c'), S::TooLarge, 200, ""},
      {"an endless header", "HTTP/1.1 200 OK\r\nX: " + std::string(detail::kMaxHttpHeaderBytes, 'h'),
       S::TooLarge, 200, ""},
      {"cut in the body", "HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\nshort", S::Bad, 200, ""},
      {"cut in a chunk", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n9\r\nshort", S::Bad, 200, ""},
      {"cut in the header", "HTTP/1.1 200 OK\r\nContent-Length: 9\r\n", S::Bad, 200, ""},
      {"not HTTP", "220 mail.test ESMTP\r\n", S::Bad, 0, ""},
      {"a bad status", "HTTP/1.1 2x0 OK\r\n\r\n", S::Bad, 0, ""},
      {"a header without a colon", "HTTP/1.1 200 OK\r\nbroken\r\n\r\n", S::Bad, 200, ""},
      {"folding", "HTTP/1.1 200 OK\r\nA: b\r\n c\r\n\r\n", S::Bad, 200, ""},
      {"lengths that disagree", "HTTP/1.1 200 OK\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nxx",
       S::Bad, 200, ""},
      {"a length that is no number", "HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\n", S::Bad, 200, ""},
      {"a coding we cannot read", "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip\r\n\r\n", S::Bad, 200, ""},
      {"a bad chunk size", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", S::Bad, 200, ""},
      {"a chunk without its CR LF", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nokX\r\n",
       S::Bad, 200, ""},
      {"endless interim answers", std::string("HTTP/1.1 100 Continue\r\n\r\n") + "HTTP/1.1 100 Continue\r\n\r\n" +
       "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 100 Continue\r\n\r\n", S::Bad, 100, ""},
  };
  for (const HttpRow& row : rows) {
    for (const std::size_t piece : {row.answer.size() + 1, std::size_t{1}, std::size_t{2}, std::size_t{3},
                                    std::size_t{1000}}) {
      HttpResponseReader reader;
      const S state = Read(row.answer, piece, reader);
      EXPECT_EQ(state, row.state) << row.name << " in pieces of " << piece;
      if (state == S::Done) {
        EXPECT_EQ(reader.Status(), row.status) << row.name;
        EXPECT_EQ(reader.Body(), row.body) << row.name;
      }
    }
  }
}

TEST(TokenAnswerTest, JudgedAsRfc6749Says) {
  const struct {
    int status;
    std::string body;
    OAuthFault fault;
    std::string token;
    std::int64_t lifetime;
    std::string rotated;
    std::string errorText;
  } rows[] = {
      {200, R"({"access_token":"a.b","expires_in":3599,"token_type":"Bearer"})", OAuthFault::None, "a.b",
       3599, "", ""},
      {200, R"({"access_token":"a","expires_in":"3600","refresh_token":"r2","token_type":"bearer"})",
       OAuthFault::None, "a", 3600, "r2", ""},
      {200, R"({"access_token":"a","expires_in":3599.9,"refresh_token":null})", OAuthFault::None, "a", 3599, "", ""},
      {200, R"({"access_token":"a","expires_in":99999999999999999999})", OAuthFault::None, "a", 86400, "", ""},
      {200, R"({"access_token":"a"})", OAuthFault::None, "a", -1, "", ""},
      {200, R"({"access_token":"a","expires_in":-5})", OAuthFault::BadAnswer, "", -1, "", "HTTP 200"},
      {200, R"({"access_token":"a","token_type":"mac"})", OAuthFault::BadAnswer, "", -1, "", "HTTP 200"},
      {200, R"({"access_token":"a b"})", OAuthFault::BadAnswer, "", -1, "", "HTTP 200"},
      {200, R"({"access_token":"a\u0001"})", OAuthFault::BadAnswer, "", -1, "", "HTTP 200"},
      {200, R"({"access_token":""})", OAuthFault::BadAnswer, "", -1, "", "HTTP 200"},
      {200, R"({"access_token":5})", OAuthFault::BadAnswer, "", -1, "", "HTTP 200"},
      {200, R"({"token":"a"})", OAuthFault::BadAnswer, "", -1, "", "HTTP 200"},
      {200, "access_token=a", OAuthFault::BadAnswer, "", -1, "", "HTTP 200"},
      {400, R"({"error":"invalid_grant","error_description":"Bad Request"})", OAuthFault::Refused, "", -1, "",
       "invalid_grant: Bad Request"},
      {401, R"({"error":"invalid_client"})", OAuthFault::Refused, "", -1, "", "invalid_client"},
      {400, R"({"error":"invalid_grant","error_description":"line\nbreak\u001b[31m"})", OAuthFault::Refused, "",
       -1, "", "invalid_grant: line break [31m"},
      {400, R"({"error":"x","error_description":")" + std::string(1000, 'd') + "\"}", OAuthFault::Refused,
       "", -1, "", "x: " + std::string(297, 'd')},
      {400, "<html>", OAuthFault::BadAnswer, "", -1, "", "HTTP 400"},
      {500, R"({"error":"server_error"})", OAuthFault::BadAnswer, "", -1, "", "HTTP 500"},
      {302, "", OAuthFault::BadAnswer, "", -1, "", "HTTP 302"},
  };
  for (const auto& row : rows) {
    std::string token = "old", rotated = "old", errorText = "old";
    std::int64_t lifetime = 7;
    EXPECT_EQ(detail::ReadTokenAnswer(row.status, row.body, token, lifetime, rotated, errorText), row.fault)
        << row.body;
    EXPECT_EQ(token, row.token) << row.body;
    EXPECT_EQ(lifetime, row.lifetime) << row.body;
    EXPECT_EQ(rotated, row.rotated) << row.body;
    EXPECT_EQ(errorText, row.errorText) << row.body;
  }
}

TEST(TokenAnswerTest, FormValuesAreEscaped) {
  EXPECT_EQ(detail::FormEscape("1//0g-A_b.c~d e&f=g+h%\xD0\x96"), "1%2F%2F0g-A_b.c~d%20e%26f%3Dg%2Bh%25%D0%96");
}

TEST(HttpsUrlTest, OnlyHttpsUrlsOfAHost) {
  const struct {
    const char* url;
    bool ok;
    const char* host;
    std::uint16_t port;
    const char* target;
  } rows[] = {
      {"https://oauth2.googleapis.com/token", true, "oauth2.googleapis.com", 443, "/token"},
      {"HTTPS://login.example:8443/t/oauth2/v2.0/token?x=1", true, "login.example", 8443,
       "/t/oauth2/v2.0/token?x=1"},
      {"https://[::1]:24443", true, "::1", 24443, "/"},
      {"https://host?q", true, "host", 443, "/?q"},
      {"http://host/token", false, "", 0, ""},
      {"https://", false, "", 0, ""},
      {"https://user@host/", false, "", 0, ""},
      {"https://host:0/", false, "", 0, ""},
      {"https://host:/", false, "", 0, ""},
      {"https://host/a b", false, "", 0, ""},
      {"https://host/#frag", false, "", 0, ""},
      {"https://host/\r\nX: y", false, "", 0, ""},
  };
  for (const auto& row : rows) {
    HttpsUrl url;
    EXPECT_EQ(ParseHttpsUrl(row.url, url), row.ok) << row.url;
    if (!row.ok) continue;
    EXPECT_EQ(url.host, row.host) << row.url;
    EXPECT_EQ(url.port, row.port) << row.url;
    EXPECT_EQ(url.target, row.target) << row.url;
  }
}

}  // namespace
}  // namespace tavrel::transport
