// Bounds on what the host component holds in memory for the host script.
#pragma once

#include <cstddef>

namespace tavrel::host::limits {

// The most of a received text, HTML text or header a property hands over.
// A 32-bit host cannot hold much more: the value travels once more as a
// BSTR of twice the size, and the host keeps copies of its own. A longer
// file is cut here; the whole file stays in the message folder.
inline constexpr std::size_t kMaxStoredText = 32u * 1024 * 1024;

}  // namespace tavrel::host::limits
