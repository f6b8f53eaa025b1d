// What parsing one received message produced and what it found wrong with
// it. Filled by the parsing entries of MimeEngine; plain data.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/files.h"

namespace tavrel::mime {

// Anomalies of a message that was parsed anyway. Bits of ParseOutcome::anomalies.
enum ParseAnomaly : std::uint32_t {
  kAnomalyNone = 0,
  kAnomalyHeaderWithoutEnd = 1u << 0,      // no empty line after the header
  kAnomalyHeaderLineWithoutColon = 1u << 1,  // header parse stopped early
  kAnomalyHeaderTooLong = 1u << 2,         // header lines dropped at the cap
  kAnomalyMissingCloseDelimiter = 1u << 3,  // a multipart ran to the end of the file
  kAnomalyBoundaryNotFound = 1u << 4,      // declared multipart kept as one part
  kAnomalyNestingTooDeep = 1u << 5,        // deep multipart kept as one part
  kAnomalyLongLine = 1u << 6,              // a line over 998 bytes
  kAnomalyNulByte = 1u << 7,               // NUL bytes in the message
  kAnomalyTooManyParts = 1u << 8,          // parts skipped at the cap
  kAnomalyAttachmentSkipped = 1u << 9,     // an attachment file could not be made
  kAnomalyAttachmentRenamed = 1u << 10,    // a name was unsafe, missing or taken
  kAnomalyHtmlHeadTooLong = 1u << 11,      // head rewritten only up to the cap
  kAnomalyBoundaryWithJunk = 1u << 12,     // a boundary line with text after the boundary
  kAnomalyTnefDamaged = 1u << 16,          // a winmail.dat read only up to damage
};

// Where a leaf part sits in its message, as the splitter saw it: what the
// extraction of that one part needs to know about its surroundings.
struct PartPlace {
  std::uint32_t alternative = 0;  // innermost multipart/alternative around it (an id); 0 none
  std::uint32_t branch = 0;       // which child of that alternative holds it (from 1)
  bool inDigest = false;          // its parent is multipart/digest
  bool whole = false;             // no multipart around it: the message's only part
  bool endsAtBoundary = false;    // a boundary line ended it: its last CR LF is the boundary's
};

struct ParseOutcome {
  std::uint32_t anomalies = 0;
  bool fileFailure = false;  // a file could not be opened, created or written
  // What header.msg holds, once written: its readers need not read it back.
  // Never a NUL byte, and at most the header block's cap and a line end.
  std::string header;
  std::vector<PartPlace> places;         // by part number - 1, as split
  // The message's body texts, full paths in message order: what its text is
  // made of (see mime/parse_received.h).
  std::vector<std::string> textFiles;
  std::vector<std::string> htmlFiles;    // the message's one HTML file, or none
  std::string attachmentFolder;          // ends with a separator; empty if none
  std::vector<std::string> attachments;  // file names in attachmentFolder, in order
};

}  // namespace tavrel::mime
