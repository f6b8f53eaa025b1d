// Bare CR and bare LF become CR LF; CR LF pairs pass unchanged.
#include "transport/crlf_filter.h"

#include <cstring>

namespace tavrel::transport {
namespace {

std::size_t Find(const char* base, std::size_t from, std::size_t to, char c) {
  const void* hit = std::memchr(base + from, c, to - from);
  return hit != nullptr ? static_cast<std::size_t>(static_cast<const char*>(hit) - base) : to;
}

}  // namespace

// Messages are mostly lines that already end in CR LF: those are found with
// memchr and copied as one run; only a bare line end breaks the run.
void CrLfFilter::Feed(std::string_view piece, std::string& out) {
  const char* base = piece.data();
  const std::size_t size = piece.size();
  std::size_t at = 0;
  if (pendingCr_ && size > 0) {
    pendingCr_ = false;
    out += "\r\n";
    if (base[0] == '\n') at = 1;
  }
  std::size_t run = at;  // start of the bytes not yet copied
  while (at < size) {
    const std::size_t lf = Find(base, at, size, '\n');
    const std::size_t cr = Find(base, at, lf, '\r');
    if (lf < size && cr + 1 == lf) {  // a proper CR LF line
      at = lf + 1;
      continue;
    }
    if (cr < lf) {  // a CR that no LF follows at once (or the piece ends)
      out.append(base + run, cr - run);
      at = run = cr + 1;
      if (at == size) {
        pendingCr_ = true;
        return;
      }
      out += "\r\n";
      continue;
    }
    if (lf == size) break;  // the rest holds no line end
    out.append(base + run, lf - run);  // a bare LF
    out += "\r\n";
    at = run = lf + 1;
  }
  out.append(base + run, size - run);
}

void CrLfFilter::Finish(std::string& out) {
  if (pendingCr_) out += "\r\n";
  pendingCr_ = false;
}

}  // namespace tavrel::transport
