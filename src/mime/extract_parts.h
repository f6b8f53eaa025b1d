// The extraction of a message's leaf parts into Text, Html or Attachment,
// each as the splitter hands it over: the part's header is read from its
// stream as from the file of the part, its final file opened when the header
// ends and the body streamed through the decoding stages into it.
#pragma once

#include <memory>
#include <string>

#include "mime/mime_engine.h"
#include "mime/split_parts.h"

namespace tavrel::mime::detail {

// folder ends with a separator and must outlive the extractor.
std::unique_ptr<PartSink> MakePartExtractor(MimeEngine& engine, const std::string& folder);

}  // namespace tavrel::mime::detail
