// Bounds on what a received message can make the parser hold or do. Every
// loop over message content and every buffer filled from it is capped here.
#pragma once

#include <cstddef>

#include "charset/header_encode.h"

namespace tavrel::mime::limits {

// Multiparts nested deeper than this are kept as one leaf part, so a hostile
// message cannot grow the boundary stack without end.
inline constexpr std::size_t kMaxNesting = 64;

// Longest piece of a line handed over at once; longer lines arrive in pieces,
// so a file without line ends never sits in memory whole.
inline constexpr std::size_t kMaxLinePiece = 8192;

// Bytes read from a file per system call.
inline constexpr std::size_t kReadBlock = 65536;

// Top-level header block kept for header.msg; later header lines are dropped.
inline constexpr std::size_t kMaxHeaderBlock = 256 * 1024;

// Header of one part; later lines are dropped.
inline constexpr std::size_t kMaxPartHeader = 64 * 1024;

// Preamble of a multipart held in memory until its first boundary line
// shows whether it is a preamble or the body of a leaf; a longer one is
// held in a file of the message folder.
inline constexpr std::size_t kMaxHeldPreamble = 64 * 1024;

// RFC 2046 allows 70 characters; anything much longer is not a boundary.
inline constexpr std::size_t kMaxBoundary = 200;

// Leaf parts per message; later parts are skipped, so a message cannot
// flood the folder with files.
inline constexpr std::size_t kMaxChunks = 10000;

// Header fields whose encoded words are replaced in header.msg; each costs a
// pass over the block, so the work stays linear in practice.
inline constexpr std::size_t kMaxEncodedFields = 1000;

// HTML head gathered for the charset rewrite; a head that never closes is
// rewritten up to here and the rest copied unchanged.
inline constexpr std::size_t kMaxHtmlHead = 256 * 1024;

// The plain rendering of HTML. Names of tags and references longer than any
// known one are not looked up; an attribute value (a link's target, an
// image's text) longer than this is ignored rather than copied; list levels
// deeper than these share the last one's numbering and indentation.
inline constexpr std::size_t kMaxHtmlTagName = 16;
inline constexpr std::size_t kMaxHtmlReferenceName = 32;
inline constexpr std::size_t kMaxHtmlAttribute = 8192;
inline constexpr std::size_t kMaxHtmlListDepth = 16;
inline constexpr std::size_t kMaxHtmlListIndent = 4;

// HTML read whole for the plain rendering that stands in for a missing
// text; the rest of a larger HTML goes unrendered.
inline constexpr std::size_t kMaxRenderedHtml = 32u * 1024 * 1024;

// Attachment file name in bytes, extension included (Windows allows 255
// characters per name; the rest is left for the folder path).
inline constexpr std::size_t kMaxAttachmentName = 200;

// RFC 2231 continuation sections of one parameter.
inline constexpr std::size_t kMaxNameSections = 128;

// Files taken out of one TNEF stream (winmail.dat), and out of all those of
// one message beyond its kMaxChunks attachments; later ones stay inside.
inline constexpr std::size_t kMaxTnefFiles = 1000;

// Bytes of a file name kept from a TNEF stream; the sanitiser shortens it
// further, this only stops a huge name value from being held.
inline constexpr std::size_t kMaxTnefName = 4096;

// Lines beyond this are legal to read but noted: servers refuse them.
inline constexpr std::size_t kMaxWireLine = charset::kMaxWireLine;

}  // namespace tavrel::mime::limits
