// The HTTP answer reader over any bytes, and the token answer's judgement
// over what it reads. Besides crashes: the state, status and body do not
// depend on where the input was cut; a body never passes its cap; and an
// accepted token is one the XOAUTH2 string can carry.
// Input: one byte choosing the cutting, then the server's bytes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "transport/http_response.h"
#include "transport/limits.h"
#include "transport/oauth.h"
#include "fuzz_support.h"

using namespace tavrel;
using State = transport::HttpResponseReader::State;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::uint32_t seed = data[0];
  const std::string_view text = fuzz::AsText(data + 1, size - 1);

  transport::HttpResponseReader whole;
  whole.Feed(text);
  const State wholeState = whole.Finish();
  transport::HttpResponseReader cut;
  for (std::string_view piece : fuzz::Pieces(text, seed, 1 + seed % 64)) cut.Feed(piece);
  FUZZ_CHECK(cut.Finish() == wholeState);
  FUZZ_CHECK(cut.Status() == whole.Status());
  FUZZ_CHECK(cut.Body() == whole.Body());
  FUZZ_CHECK(whole.Body().size() <= transport::detail::kMaxHttpBodyBytes);
  FUZZ_CHECK(whole.Body().size() <= text.size());
  if (wholeState == State::Done) FUZZ_CHECK(whole.Status() >= 200 && whole.Status() <= 999);

  if (wholeState == State::Done) {
    std::string token, rotated, errorText;
    std::int64_t lifetime = 0;
    const transport::OAuthFault fault = transport::detail::ReadTokenAnswer(
        whole.Status(), whole.Body(), token, lifetime, rotated, errorText);
    if (fault == transport::OAuthFault::None) {
      FUZZ_CHECK(whole.Status() == 200 && !token.empty());
      for (const char c : token + rotated)
        FUZZ_CHECK(static_cast<unsigned char>(c) > 0x20 && static_cast<unsigned char>(c) < 0x7F);
      FUZZ_CHECK(lifetime >= -1 && lifetime <= 86400);
    } else {
      FUZZ_CHECK(token.empty() && rotated.empty());
    }
    for (const char c : errorText) FUZZ_CHECK(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F);
    FUZZ_CHECK(errorText.size() <= 300);
  }
  return 0;
}
