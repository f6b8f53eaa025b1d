// Bounds on what the host component holds in memory for the host script.
#pragma once

#include <cstddef>

namespace tavrel::host::limits {

// The most of a received text, HTML text or header a property hands over.
// A 32-bit host cannot hold much more: the value travels once more as a
// BSTR of twice the size, and the host keeps copies of its own. A longer
// file is cut here; the whole file stays in the message folder.
inline constexpr std::size_t kMaxStoredText = 32u * 1024 * 1024;

// Send composes a message of at most this many bytes in memory and submits
// it from there; a larger one goes through a msg*.tmp file as it always did.
// It bounds what one Send holds beside the store (the buffer is kept for the
// next message), and keeps a 32-bit host's address space for the host.
inline constexpr std::size_t kMaxComposedInMemory = 1024 * 1024;

// A seen-list file larger than this is refused as foreign rather than read:
// a million ids of 64 bytes fit, a file named by mistake does not fill memory.
inline constexpr std::size_t kMaxSeenListBytes = 64u * 1024 * 1024;
// One line of it: a mailbox line of four escaped names, or one id.
inline constexpr std::size_t kMaxSeenListLine = 8192;

}  // namespace tavrel::host::limits
