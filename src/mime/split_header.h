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

// Parses block into map (names as written) and replaces every occurrence of
// a raw value holding "=?" by its decoded text. Adds anomaly bits.
void DecodeHeaderBlock(std::string& block, HeaderMap& map, std::uint32_t& anomalies);

}  // namespace tavrel::mime::detail
