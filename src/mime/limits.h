// Sizes the engine works in, each bounding what one step holds in memory.
#pragma once

#include <cstddef>

#include "charset/codecs.h"
#include "charset/header_encode.h"

namespace tavrel::mime {

// Read-ahead of the line reader. Lines longer than this are still delivered
// whole; the buffer only sets how much of the file is read per system call.
inline constexpr std::size_t kLineReadAhead = 65536;

// An attachment is encoded this many bytes at a time, which makes base64
// lines of 76 characters and keeps the attachment out of memory.
inline constexpr std::size_t kBase64Piece = charset::kBase64LineBytes;
// Pieces read and encoded per file read: few system calls, constant memory.
inline constexpr std::size_t kBase64PiecesPerBlock = 1024;

// Block size for copying a finished part file into the message file: one
// read and one write per block, at least the file's write buffer.
inline constexpr std::size_t kCopyBlock = 65536;

// Servers refuse longer lines (RFC 5322); an 8bit text holding one is sent
// quoted-printable instead.
inline constexpr std::size_t kMaxWireLine = charset::kMaxWireLine;

// Header lines that can be folded stay within RFC 5322's 78 characters.
inline constexpr std::size_t kMaxPartHeaderLine = charset::kMaxHeaderLine;

// RFC 5321 4.5.3.1: the longest local part, domain and path a server must
// take; a longer mailbox is refused before it reaches the envelope.
inline constexpr std::size_t kMaxLocalPartBytes = 64;
inline constexpr std::size_t kMaxDomainBytes = 255;
inline constexpr std::size_t kMaxMailboxBytes = 254;
// A field name a script adds: "Name:" fits a folded line of 78 characters,
// which cannot be broken inside the name.
inline constexpr std::size_t kMaxAddedFieldName = 76;
// A Content-ID a script gives an inline image; real ones are far shorter,
// and it travels on one header line.
inline constexpr std::size_t kMaxContentId = 200;
// RFC 1035 2.3.4: the longest label of a domain; it also bounds the
// punycode coder's work per label.
inline constexpr std::size_t kMaxLabelBytes = 63;

}  // namespace tavrel::mime
