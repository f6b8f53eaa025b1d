// The transport's limits in one place, each with what it protects against.
// Values only; nothing here can fail.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tavrel::transport::detail {

// A reply is collected up to this many bytes. A server that sends more
// without ending its reply is treated as a failed read, so it cannot grow
// our memory; the single receive of the original design never gave more.
inline constexpr std::size_t kMaxReplyBytes = 65536;

// One receive asks for at most this much. It also bounds what is kept back
// after a reply, since only the rest of one receive can be left over.
inline constexpr std::size_t kReceiveBytes = 16384;

// Message files are read in pieces of this size and each piece's wire form
// goes out in one send, the end of data with the last: few system calls and
// full segments under TCP_NODELAY, and memory independent of the message.
inline constexpr std::size_t kFilePieceBytes = 65536;

// Retrieved text is written to its file whenever this much has gathered, so
// a retrieval runs in constant memory.
inline constexpr std::size_t kWriteBackBytes = 65536;

// A retrieval stops after this many bytes of message text, so a server that
// never sends the end line cannot fill the disk without end.
inline constexpr std::int64_t kMaxRetrievedBytes = std::int64_t{1} << 31;

// The computer name buffer of GetComputerNameA holds 1,024 bytes with the
// terminator; a longer name is a failure, never cut short.
inline constexpr std::size_t kMaxComputerNameBytes = 1023;

// A message transfer (RETR, DATA) must move this much within each I/O
// time-out window: one file piece, about 546 bytes a second at the default
// 120 s. Slower is a server holding the caller, not a slow line.
inline constexpr std::size_t kMinBytesPerWindow = 65536;

// A host name longer than DNS allows (253 bytes) is refused before any
// look-up, so the resolver never sees unbounded script text.
inline constexpr std::size_t kMaxHostNameBytes = 255;

// RFC 3461 4.4: a server need take no longer ENVID; a longer one is left
// out rather than cut, since a cut id would match nothing.
inline constexpr std::size_t kMaxEnvelopeIdBytes = 100;

// One line of an IMAP response, literals apart. The longest a real server
// sends is a SEARCH result: about seven bytes a message, so a million
// messages fit; a line that never ends cannot fill memory.
inline constexpr std::size_t kMaxImapLineBytes = 8u * 1024 * 1024;

// A literal that is not a message (a folder name, a text in a response
// code) is kept in memory up to this size; a larger one is an error.
inline constexpr std::size_t kMaxImapSmallLiteral = 65536;

// A UID FETCH of sizes names at most this many messages, so the command
// line stays short enough for any server (RFC 7162 asks for 8,192 bytes).
inline constexpr std::size_t kImapUidsPerCommand = 500;

}  // namespace tavrel::transport::detail

namespace tavrel::transport::detail {

// The protocol log is turned over (renamed NAME.1, replacing an older one)
// before it would grow past this, so a job that runs for years cannot fill
// the disk with its transcript.
inline constexpr std::int64_t kMaxLogBytes = std::int64_t{10} << 20;

// A logged line is cut after this many bytes (the rest counted), so a
// 64 KiB capability list stays one readable line.
inline constexpr std::size_t kMaxLoggedLine = 4096;

}  // namespace tavrel::transport::detail

namespace tavrel::transport::detail {

// An HTTP answer's status line and header fields together, so a server
// cannot grow our memory with endless header lines.
inline constexpr std::size_t kMaxHttpHeaderBytes = 16384;

// An HTTP answer's body (a token answer is well under 4 KiB), so a huge or
// endless answer is refused rather than held.
inline constexpr std::size_t kMaxHttpBodyBytes = 65536;

// Interim (1xx) answers skipped before the real one.
inline constexpr int kMaxHttpInterim = 4;

// Nesting of JSON arrays and objects, so a "[[[[..." answer cannot exhaust
// the reader's stack of open containers.
inline constexpr std::size_t kMaxJsonDepth = 32;

}  // namespace tavrel::transport::detail
