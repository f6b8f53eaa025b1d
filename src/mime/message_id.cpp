// Boundary and identifier numbers. Never fails: an empty computer name gives
// a fixed right part.
#include "mime/message_id.h"

#include <atomic>
#include <cstdio>

#include "platform/sysinfo.h"

namespace tavrel::mime {
namespace {

// Each step is reversible, so distinct inputs give distinct outputs, and neighbouring inputs such
// as successive counter values come out unrelated.
std::uint64_t Mix(std::uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

// At namespace scope and constant-initialised: the DLL keeps no function-
// local static whose guard would cost the runtime a lock it never frees.
std::atomic<std::uint64_t> fallbackCounter{0};

// count numbers joined by "-", the last one drawn first.
std::string Groups(const IdNumberSource& draw, int count) {
  std::string fields[8];
  for (int i = 0; i < count && i < 8; ++i) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "%06X", draw() & kIdNumberMask);
    fields[i] = hex;
  }
  std::string text;
  for (int i = count - 1; i >= 0; --i) {
    text += fields[i];
    if (i > 0) text += '-';
  }
  return text;
}

}  // namespace

unsigned DrawIdNumber() {
  unsigned char bytes[3];
  if (platform::SystemRandom(bytes, sizeof bytes))
    return unsigned{bytes[0]} << 16 | unsigned{bytes[1]} << 8 | bytes[2];
  const std::uint64_t x = Mix(platform::HighResolutionTicks() ^
                              (std::uint64_t{platform::ProcessId()} << 32) ^
                              Mix(fallbackCounter.fetch_add(1)));
  return static_cast<unsigned>(x >> 40) & kIdNumberMask;
}

std::string MakeBoundary(const IdNumberSource& draw) {
  return "---NEXT-PART---" + Groups(draw, 4) + "---";
}

std::string MakeMessageId(const IdNumberSource& draw, std::string_view computerName) {
  return "<" + Groups(draw, 8) + "@" + MessageIdHost(computerName) + ">";
}

std::string MessageIdHost(std::string_view computerName) {
  if (computerName.empty()) return "localhost";
  std::string host;
  for (char c : computerName) {
    if (c >= 'A' && c <= 'Z') {
      host += static_cast<char>(c - 'A' + 'a');
    } else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.') {
      host += c;
    } else {
      // One "-" per byte, so PC_1 becomes pc-1.
      host += '-';
    }
  }
  return host;
}

}  // namespace tavrel::mime
