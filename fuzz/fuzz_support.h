// What every fuzz target shares: a check that stops at the first broken
// promise (libFuzzer then keeps the input as a crash), a cutter that splits
// an input into pieces at places the input itself chooses, and a private
// temporary folder for the targets that write files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

#define FUZZ_CHECK(cond)                                                           \
  do {                                                                             \
    if (!(cond)) {                                                                 \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
      std::abort();                                                                \
    }                                                                              \
  } while (0)

namespace tavrel::fuzz {

inline std::string_view AsText(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// Pieces of 1..maxPiece bytes whose lengths follow from seed, so a crash
// found with one cutting replays with the same one.
inline std::vector<std::string_view> Pieces(std::string_view text, std::uint32_t seed,
                                            std::size_t maxPiece) {
  std::vector<std::string_view> pieces;
  std::uint32_t state = seed * 2654435761u + 1;
  while (!text.empty()) {
    state = state * 1103515245u + 12345u;
    std::size_t n = 1 + (state >> 16) % maxPiece;
    if (n > text.size()) n = text.size();
    pieces.push_back(text.substr(0, n));
    text.remove_prefix(n);
  }
  return pieces;
}

namespace detail {
inline std::filesystem::path& PrivateTempFolder() {
  static std::filesystem::path folder;
  return folder;
}
}  // namespace detail

// /tmp/tavrel-fuzz-NAME-PID, made the temporary folder of everything the
// target runs and removed at exit. Once per process, from
// LLVMFuzzerInitialize.
inline std::filesystem::path MakePrivateTempFolder(const std::string& name) {
  std::filesystem::path& folder = detail::PrivateTempFolder();
  folder = std::filesystem::path("/tmp") / ("tavrel-fuzz-" + name + "-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  setenv("TMPDIR", folder.c_str(), 1);
  std::atexit([] { std::filesystem::remove_all(detail::PrivateTempFolder()); });
  return folder;
}

}  // namespace tavrel::fuzz
