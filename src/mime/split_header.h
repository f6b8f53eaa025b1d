// The top-level header block as header.msg holds it: folds joined and the
// encoded words of its fields decoded in place. Never fails; a block that
// cannot be parsed to its end is decoded as far as it was parsed.
#pragma once

#include <cstdint>
#include <string>

#include "mime/header_block.h"

namespace tavrel::mime::detail {

// CR LF TAB becomes one space; with spacesToo, CR LF before a space goes too.
void UnfoldHeader(std::string& block, bool spacesToo);

// Parses block into map (names as written) and decodes the value of every
// line holding "=?" in place; in address fields a decoded display name that
// holds specials is quoted (mime/received_address.h). The block keeps its lines: no CR, LF or NUL
// is left in it but the CR LF that end them. Adds anomaly bits.
void DecodeHeaderBlock(std::string& block, std::uint32_t& anomalies);

}  // namespace tavrel::mime::detail
