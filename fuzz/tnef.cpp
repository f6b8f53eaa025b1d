// The TNEF reader on any stream. Read whole or in pieces (cut where the
// input says), it finds the same files; every file lies inside the stream;
// and a cut-off stream finds the files of the whole one, at the same places,
// with the same names except perhaps the last (its names may come later).
// Input: one byte choosing the cutting and the cut-off length, then the stream.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "mime/parse_limits.h"
#include "mime/tnef.h"
#include "fuzz_support.h"

using namespace tavrel;

namespace {

class PieceSource : public mime::ByteSource {
 public:
  PieceSource(std::string_view bytes, std::uint32_t seed) : pieces_(fuzz::Pieces(bytes, seed, 300)) {}
  long long Read(char* buffer, std::size_t size) override {
    if (next_ == pieces_.size()) return 0;
    std::string_view& piece = pieces_[next_];
    const std::size_t n = std::min(size, piece.size());
    std::copy(piece.data(), piece.data() + n, buffer);
    piece.remove_prefix(n);
    if (piece.empty()) ++next_;
    return static_cast<long long>(n);
  }

 private:
  std::vector<std::string_view> pieces_;
  std::size_t next_ = 0;
};

bool Read(std::string_view bytes, std::uint32_t seed, mime::tnef::Contents& contents) {
  PieceSource source(bytes, seed);
  return mime::tnef::ReadContents(source, contents);
}

bool SamePlace(const mime::tnef::FileEntry& a, const mime::tnef::FileEntry& b) {
  return a.offset == b.offset && a.size == b.size;
}

bool SameNames(const mime::tnef::FileEntry& a, const mime::tnef::FileEntry& b) {
  return a.longName == b.longName && a.title == b.title;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::uint8_t control = data[0];
  const std::string_view stream = fuzz::AsText(data + 1, size - 1);

  mime::tnef::Contents whole;
  const bool isTnef = Read(stream, 0xFFFFFFFFu, whole);
  FUZZ_CHECK(whole.files.size() <= mime::limits::kMaxTnefFiles);
  for (const auto& file : whole.files) {
    FUZZ_CHECK(file.offset <= stream.size() && file.size <= stream.size() - file.offset);
    FUZZ_CHECK(file.longName.size() <= mime::limits::kMaxTnefName);
    FUZZ_CHECK(file.title.size() <= mime::limits::kMaxTnefName);
  }

  mime::tnef::Contents cut;
  FUZZ_CHECK(Read(stream, control, cut) == isTnef);
  FUZZ_CHECK(cut.damaged == whole.damaged && cut.files.size() == whole.files.size());
  for (std::size_t i = 0; i < cut.files.size(); ++i) {
    FUZZ_CHECK(SamePlace(cut.files[i], whole.files[i]) && SameNames(cut.files[i], whole.files[i]));
  }

  const std::string_view prefix = stream.substr(0, stream.size() * control / 256);
  mime::tnef::Contents shorter;
  if (!Read(prefix, control, shorter)) return 0;
  FUZZ_CHECK(isTnef && shorter.files.size() <= whole.files.size());
  for (std::size_t i = 0; i < shorter.files.size(); ++i) {
    FUZZ_CHECK(SamePlace(shorter.files[i], whole.files[i]));
    if (i + 1 < shorter.files.size()) FUZZ_CHECK(SameNames(shorter.files[i], whole.files[i]));
  }
  return 0;
}
