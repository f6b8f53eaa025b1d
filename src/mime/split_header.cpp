// Unfolding and in-place decoding of a top-level header block.
#include "mime/split_header.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "charset/header_words.h"
#include "mime/parse_limits.h"
#include "mime/parse_outcome.h"

namespace tavrel::mime::detail {
namespace {

void ReplaceAll(std::string& text, std::string_view from, std::string_view to) {
  if (from.empty()) return;
  std::string out;
  std::size_t at = 0;
  for (;;) {
    const std::size_t hit = text.find(from, at);
    if (hit == std::string::npos) break;
    out.append(text, at, hit - at);
    out.append(to);
    at = hit + from.size();
  }
  if (at == 0) return;
  out.append(text, at, std::string::npos);
  text.swap(out);
}

}  // namespace

void UnfoldHeader(std::string& block, bool spacesToo) {
  std::string out;
  out.reserve(block.size());
  for (std::size_t i = 0; i < block.size(); ++i) {
    if (block[i] == '\r' && i + 2 < block.size() && block[i + 1] == '\n') {
      const char next = block[i + 2];
      if (next == '\t') {
        out += ' ';
        i += 2;
        continue;
      }
      if (next == ' ' && spacesToo) {
        i += 1;  // the space itself stays
        continue;
      }
    }
    out += block[i];
  }
  block.swap(out);
}

void DecodeHeaderBlock(std::string& block, HeaderMap& map, std::uint32_t& anomalies) {
  if (!ParseHeaderBlock(block, map, false)) anomalies |= kAnomalyHeaderLineWithoutColon;
  // Sorted, so the result does not depend on the map's iteration order.
  std::vector<std::string_view> encoded;
  for (const auto& field : map) {
    if (field.second.find("=?") != std::string::npos) encoded.push_back(field.second);
  }
  std::sort(encoded.begin(), encoded.end());
  encoded.erase(std::unique(encoded.begin(), encoded.end()), encoded.end());
  if (encoded.size() > limits::kMaxEncodedFields) {
    encoded.resize(limits::kMaxEncodedFields);
    anomalies |= kAnomalyHeaderTooLong;
  }
  for (std::string_view raw : encoded) {
    std::string decoded;
    charset::DecodeHeaderWords(raw, decoded);
    if (decoded != raw) ReplaceAll(block, raw, decoded);
  }
}

}  // namespace tavrel::mime::detail
