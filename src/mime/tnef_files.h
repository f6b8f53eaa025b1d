// The files inside a TNEF attachment (winmail.dat), written out as ordinary
// attachments beside it under their long names, through the same naming as
// every attachment. The winmail.dat itself always stays.
#pragma once

#include <string>

#include "mime/attachment_name_files.h"
#include "mime/header_block.h"
#include "mime/parse_outcome.h"

namespace tavrel::mime {

// A part sent as application/ms-tnef (or vnd.ms-tnef), or a file named
// winmail.dat whatever its type.
bool IsTnefPart(const HeaderMap& part, const std::string& fileName);

// Reads the finished attachment fileName of the folder of files and adds
// each file it holds to outcome.attachments. False only when a file could
// not be written; a stream that is not TNEF gives nothing, a damaged one
// the files before the damage, noted as kAnomalyTnefDamaged.
bool ExtractTnefFiles(const std::string& fileName, unsigned number, AttachmentFiles& files,
                      ParseOutcome& outcome);

}  // namespace tavrel::mime
