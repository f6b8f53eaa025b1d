// The protocol log's file, its masking and its turn-over.
#include "transport/transcript_log.h"

#include <cstdio>
#include <string>

#include "platform/sysinfo.h"
#include "transport/limits.h"
#include "transport/secrets.h"

namespace tavrel::transport {
namespace detail {
namespace {

constexpr std::string_view kMask = "****";

// Space through "~" pass; DEL, control bytes and everything from 0x80 up do not, so a stray CR or
// escape byte cannot split or restyle an entry.
bool Printable(unsigned char c) { return c >= 0x20 && c < 0x7F; }

// Length of a well-formed UTF-8 sequence at text[i] that is not a C1
// control, else 0.
std::size_t Utf8Letter(std::string_view text, std::size_t i) {
  const auto at = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char c = at(i);
  std::size_t n = 0;
  // C0 and C1 could only begin overlong forms of ASCII, so two-byte leads start at C2; a lone
  // continuation byte falls through to 0.
  if (c >= 0xC2 && c <= 0xDF) n = 2;
  else if (c >= 0xE0 && c <= 0xEF) n = 3;
  else if (c >= 0xF0 && c <= 0xF4) n = 4;
  else return 0;
  // A sequence cut off by the end of the text counts as malformed, which also keeps the reads
  // below in bounds.
  if (i + n > text.size()) return 0;
  for (std::size_t k = 1; k < n; ++k)
    if ((at(i + k) & 0xC0) != 0x80) return 0;
  if (c == 0xC2 && at(i + 1) < 0xA0) return 0;            // U+0080..U+009F
  if (c == 0xE0 && at(i + 1) < 0xA0) return 0;            // overlong
  if (c == 0xED && at(i + 1) >= 0xA0) return 0;           // surrogates
  if (c == 0xF0 && at(i + 1) < 0x90) return 0;            // overlong
  if (c == 0xF4 && at(i + 1) >= 0x90) return 0;           // past U+10FFFF
  return n;
}

}  // namespace

// Shows only words known to be harmless: "AUTH PLAIN abc" gives "AUTH PLAIN ****", while a bare
// SASL answer, having no known verb, becomes "****" whole.
std::string MaskedCommand(std::string_view line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  const auto word = [](std::string_view text, std::size_t from) {
    const std::size_t end = text.find(' ', from);
    return end == std::string_view::npos ? text.size() : end;
  };
  const std::size_t first = word(line, 0);
  const std::string_view verb = line.substr(0, first);
  const auto is = [&](std::string_view name) {
    if (verb.size() != name.size()) return false;
    // Clearing bit 0x20 folds lower case to upper, so the names passed in must be upper case.
    for (std::size_t i = 0; i < name.size(); ++i)
      if ((verb[i] & ~0x20) != name[i]) return false;
    return true;
  };
  std::string shown;
  if (is("AUTH") && first < line.size()) {
    const std::size_t second = word(line, first + 1);
    shown.assign(line.substr(0, second));
    if (second < line.size()) shown.append(" ").append(kMask);
    return shown;
  }
  if (is("PASS") || is("APOP")) return std::string(verb) + " " + std::string(kMask);
  return std::string(kMask);
}

std::string LogLine(std::string_view line, const std::vector<std::string>& secrets, bool utf8) {
  std::string masked(line);
  // Masking runs on the raw bytes, before escaping; a secret with bytes outside ASCII would no
  // longer match once they had become \xHH.
  for (const std::string& secret : secrets) {
    if (secret.empty()) continue;
    std::size_t at = 0;
    // Each turn moves past one occurrence, so the loop ends.
    while ((at = masked.find(secret, at)) != std::string::npos) {
      masked.replace(at, secret.size(), kMask);
      // The search resumes behind the mask, since a secret such as "*" would otherwise match the
      // mask again without end.
      at += kMask.size();
    }
  }
  std::string shown;
  std::size_t i = 0;
  // The limit is tested before each character, so a four-byte escape or letter may overrun it by
  // up to three bytes; the note on the remaining bytes comes on top.
  for (; i < masked.size() && shown.size() < kMaxLoggedLine; ++i) {
    const auto c = static_cast<unsigned char>(masked[i]);
    if (Printable(c)) {
      shown.push_back(static_cast<char>(c));
      continue;
    }
    if (utf8) {
      if (const std::size_t n = Utf8Letter(masked, i)) {
        shown.append(masked, i, n);
        // The loop's own increment steps over the last byte of the letter.
        i += n - 1;
        continue;
      }
    }
    char hex[5];
    std::snprintf(hex, sizeof hex, "\\x%02X", c);
    shown += hex;
  }
  if (i < masked.size()) shown += " [+" + std::to_string(masked.size() - i) + " bytes]";
  Wipe(masked);
  return shown;
}

}  // namespace detail

namespace {

std::string Stamp() {
  const platform::LocalTime t = platform::Now();
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d ", t.year, t.month, t.day,
                t.hour, t.minute, t.second);
  return text;
}

}  // namespace

TranscriptLog::~TranscriptLog() { EndCall(); }

void TranscriptLog::SetPath(const std::string& path) {
  // The old file must be closed first, because Open keeps using whatever file is already open.
  EndCall();
  path_ = path;
  failed_ = false;
  reported_ = false;
}

bool TranscriptLog::TakeFailure() {
  if (!failed_ || reported_) return false;
  reported_ = true;
  return true;
}

// Clears only the per-call failure, so the next call tries the file again; failed_ stays set for
// TakeFailure to report afterwards.
void TranscriptLog::EndCall() {
  file_.Close();
  failedThisCall_ = false;
  for (std::string& secret : secrets_) detail::Wipe(secret);
  secrets_.clear();
}

// Opens on first use. After a failure it refuses until EndCall, so one call does not retry the
// path for every line.
bool TranscriptLog::Open() {
  if (file_.IsOpen()) return true;
  if (path_.empty() || failedThisCall_) return false;
  if (file_.Open(path_, platform::File::Mode::Append)) {
    // The size is read once here and then kept up to date by Write; a negative one is treated as a
    // failed open.
    size_ = file_.Size();
    if (size_ >= 0) return true;
    file_.Close();
  }
  failedThisCall_ = true;
  failed_ = true;
  return false;
}

void TranscriptLog::Write(std::string_view mark, std::string_view shown) {
  if (!Open()) return;
  std::string entry = Stamp();
  entry.append(mark).append(" ").append(shown).append("\n");
  // An empty file is never turned over, and an entry that lands exactly on the cap still fits.
  if (size_ > 0 && size_ + static_cast<std::int64_t>(entry.size()) > detail::kMaxLogBytes) {
    // The old half goes to NAME.1; if that cannot be done the file is
    // begun again in place, so it still never passes the cap.
    file_.Close();
    if (!platform::RenameReplacing(path_, path_ + ".1")) platform::RemoveFile(path_);
    // Reopening also reads size_ afresh, so counting restarts from the new file.
    if (!Open()) return;
  }
  if (!file_.Write(entry)) {
    file_.Close();
    failedThisCall_ = true;
    failed_ = true;
    return;
  }
  size_ += static_cast<std::int64_t>(entry.size());
}

// "a\r\nb\r\n" makes two entries, "a" and "b"; an empty line still gets its own entry, and a last
// line without a line end is logged too.
void TranscriptLog::Lines(std::string_view mark, std::string_view text) {
  // One entry per line; each turn consumes a line.
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::string shown = detail::LogLine(line, secrets_, false);
    Write(mark, shown);
  }
}

void TranscriptLog::Sent(std::string_view text) {
  if (Enabled()) Lines("->", text);
}

void TranscriptLog::SentSecret(std::string_view text) {
  // The kept words still pass through LogLine, which escapes odd bytes and masks registered
  // secrets in them.
  if (Enabled()) Write("->", detail::LogLine(detail::MaskedCommand(text), secrets_, false));
}

void TranscriptLog::Received(std::string_view text) {
  if (Enabled()) Lines("<-", text);
}

void TranscriptLog::Transfer(bool sent, std::uint64_t lines, std::uint64_t bytes) {
  if (!Enabled()) return;
  Write(sent ? "->" : "<-", "[message data: " + std::to_string(lines) + " lines, " +
                                std::to_string(bytes) + " bytes]");
}

void TranscriptLog::Event(std::string_view text) {
  if (Enabled()) Write("==", detail::LogLine(text, secrets_, false));
}

void TranscriptLog::Message(std::string_view utf8) {
  // The only entry that keeps UTF-8 letters, as this text is the component's own and not a peer's
  // bytes.
  if (Enabled()) Write("!!", detail::LogLine(utf8, secrets_, true));
}

void TranscriptLog::Secret(std::string_view secret) {
  // Nothing is kept while the log is off, and SetPath drops earlier values, so secrets must be
  // given after the path is set.
  if (Enabled() && !secret.empty()) secrets_.emplace_back(secret);
}

}  // namespace tavrel::transport
