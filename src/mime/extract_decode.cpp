// The file-level decoders of a part body: transfer decoding and conversion
// into windows-1251, each streaming from an open file into a new one. False
// only when the destination cannot be created or written.
#include "platform/files.h"
#include "mime/extract_stages.h"
#include "mime/mime_engine.h"
#include "mime/split_line_source.h"

namespace tavrel::mime {

bool MimeEngine::DecodeBody(platform::File& source, const std::string& destination,
                            const HeaderMap& part) {
  platform::File out;
  if (!out.Open(destination, platform::File::Mode::Write)) return false;
  detail::LineSource lines(source);
  detail::FileSink sink(out);
  detail::TransferStage decode(part, sink);
  return detail::Pump(lines, decode);
}

bool MimeEngine::ConvertTextPart(platform::File& source, const std::string& destination,
                                 const HeaderMap& part) {
  platform::File out;
  if (!out.Open(destination, platform::File::Mode::Write)) return false;
  detail::LineSource lines(source);
  detail::FileSink sink(out);
  detail::TextStage convert(detail::TextCharsetOf(part), sink);
  return detail::Pump(lines, convert);
}

}  // namespace tavrel::mime
