// Small helpers for the charset tests: byte strings from hex, and running a
// streaming decoder whole and one byte at a time.
#pragma once

#include <random>
#include <string>
#include <string_view>

namespace tavrel::charset::test {

inline std::string Bytes(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s.push_back(static_cast<char>(v));
  return s;
}

inline std::string RandomBytes(std::mt19937& rng, std::size_t maxLength) {
  std::uniform_int_distribution<std::size_t> length(0, maxLength);
  std::uniform_int_distribution<int> byte(0, 255);
  std::string s(length(rng), '\0');
  for (char& c : s) c = static_cast<char>(byte(rng));
  return s;
}

// Output of feeding the input in one piece, and of feeding it byte by byte.
template <typename Decoder, typename Out>
std::pair<Out, Out> FeedBothWays(Decoder whole, Decoder bytewise, std::string_view input) {
  Out a, b;
  whole.Feed(input, a);
  whole.Finish(a);
  for (char c : input) bytewise.Feed(std::string_view(&c, 1), b);
  bytewise.Finish(b);
  return {a, b};
}

}  // namespace tavrel::charset::test
