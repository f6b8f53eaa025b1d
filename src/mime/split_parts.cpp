// Iterative multipart splitting over a stack of boundaries (no recursion, so
// nesting costs no call stack). A preamble is written to a provisional chunk
// until the first boundary line shows the multipart is real.
#include "mime/split_parts.h"

#include <cstring>
#include <vector>

#include "charset/cp1251.h"
#include "mime/parse_limits.h"
#include "mime/split_boundary.h"
#include "mime/split_header.h"

namespace tavrel::mime::detail {
namespace {

struct Level {
  std::string boundary;
  bool opened = false;  // its first boundary line has been seen
  std::string subtype;  // "alternative", "digest", ...
  std::uint32_t id = 0;
  std::uint32_t children = 0;  // boundary lines opened so far
};

class Splitter {
 public:
  Splitter(MimeEngine& engine, const std::string& folder) : engine_(engine), folder_(folder) {}

  bool Run(LineSource& source, const std::string& header, const std::string& boundary,
           const LinePiece* firstLine) {
    if (boundary.empty()) {
      OpenLeaf(header + "\r\n");
      state_ = State::kLeafBody;
    } else {
      std::string declared;
      std::string subtype;
      FindMultipartIn(header, declared, subtype);
      provisionalPlace_ = PlaceWithin(0);
      Push(boundary, subtype);
      OpenProvisional(header + "\r\n");
      state_ = State::kPreamble;
    }
    if (firstLine != nullptr) Take(*firstLine);
    LinePiece piece;
    while (!failed_ && state_ != State::kDone && source.Next(piece)) Take(piece);
    if (state_ != State::kDone) AtEnd();
    if (source.ReadFailed()) failed_ = true;
    return !failed_;
  }

 private:
  enum class State { kPreamble, kPartHeader, kLeafBody, kEpilogue, kDone };

  void Take(const LinePiece& piece) {
    Note(piece);
    std::size_t level = 0;
    BoundaryLine kind = BoundaryLine::kNone;
    if (piece.lineStart && piece.lineEnd) kind = MatchAny(piece.text, level);
    if (kind != BoundaryLine::kNone) {
      OnBoundary(level, kind);
    } else {
      OnLine(piece);
    }
  }

  void Push(const std::string& boundary, const std::string& subtype) {
    Level level;
    level.boundary = boundary;
    level.subtype = subtype;
    level.id = ++levelIds_;
    stack_.push_back(std::move(level));
  }

  // The place of a part inside the outer depth levels of the stack.
  PartPlace PlaceWithin(std::size_t depth) const {
    PartPlace place;
    for (std::size_t i = depth; i-- > 0;) {
      if (stack_[i].subtype == "alternative") {
        place.alternative = stack_[i].id;
        place.branch = stack_[i].children;
        break;
      }
    }
    place.inDigest = depth > 0 && stack_[depth - 1].subtype == "digest";
    place.whole = depth == 0;
    return place;
  }

  // The chunk just numbered takes place; later marks go to it.
  void Placed(const PartPlace& place) {
    std::vector<PartPlace>& places = engine_.parseOutcome.places;
    if (places.size() < engine_.chunkCounter) places.resize(engine_.chunkCounter);
    if (engine_.chunkCounter == 0) return;
    places[engine_.chunkCounter - 1] = place;
    current_ = engine_.chunkCounter;
  }

  void EndedByBoundary() {
    std::vector<PartPlace>& places = engine_.parseOutcome.places;
    if (chunk_.IsOpen() && current_ != 0 && current_ <= places.size()) {
      places[current_ - 1].endsAtBoundary = true;
    }
  }

  void Note(const LinePiece& piece) {
    if (!piece.lineStart || !piece.lineEnd || piece.text.size() > limits::kMaxWireLine + 2) {
      anomalies() |= kAnomalyLongLine;
    }
    if (std::memchr(piece.text.data(), 0, piece.text.size())) anomalies() |= kAnomalyNulByte;
  }

  std::uint32_t& anomalies() { return engine_.parseOutcome.anomalies; }

  // Innermost boundary first: an inner part ends before an outer one.
  BoundaryLine MatchAny(std::string_view line, std::size_t& level) const {
    if (stack_.empty() || line.size() < 3 || line[0] != '-' || line[1] != '-') {
      return BoundaryLine::kNone;
    }
    if (line.size() >= 2 && line.substr(line.size() - 2) == "\r\n") line.remove_suffix(2);
    for (std::size_t i = stack_.size(); i-- > 0;) {
      const BoundaryLine kind = MatchBoundaryLine(line, stack_[i].boundary);
      if (kind != BoundaryLine::kNone) {
        level = i;
        return kind;
      }
    }
    return BoundaryLine::kNone;
  }

  void OnLine(const LinePiece& piece) {
    switch (state_) {
      case State::kPreamble:
      case State::kLeafBody:
        Write(piece.text);
        break;
      case State::kPartHeader:
        if (IsEmptyLine(piece)) {
          EndPartHeader();
        } else if (piece.lineStart && !IsHeaderLine(piece.text)) {
          // A mailer left out the empty line: the body starts here.
          anomalies() |= kAnomalyHeaderWithoutEnd;
          EndPartHeader();
          OnLine(piece);
        } else if (partHeader_.size() + piece.text.size() <= limits::kMaxPartHeader) {
          partHeader_.append(piece.text);
        } else {
          anomalies() |= kAnomalyHeaderTooLong;
        }
        break;
      case State::kEpilogue:
      case State::kDone:
        break;
    }
  }

  void OnBoundary(std::size_t level, BoundaryLine kind) {
    const std::size_t top = stack_.size() - 1;
    switch (state_) {
      case State::kLeafBody:
        EndedByBoundary();
        CloseChunk();
        break;
      case State::kPreamble:
        if (level == top) {
          DiscardProvisional();
        } else {
          anomalies() |= kAnomalyBoundaryNotFound;
          CommitProvisional(true);
        }
        break;
      case State::kPartHeader:
        // A part cut short inside its header: keep what it has.
        if (!partHeader_.empty()) {
          OpenLeaf(Unfolded() + "\r\n");
          EndedByBoundary();
          CloseChunk();
        }
        break;
      case State::kEpilogue:
      case State::kDone:
        break;
    }
    for (std::size_t i = level + 1; i < stack_.size(); ++i) {
      if (stack_[i].opened) anomalies() |= kAnomalyMissingCloseDelimiter;
    }
    stack_.resize(level + 1);
    stack_[level].opened = true;
    if (kind == BoundaryLine::kOpen) {
      ++stack_[level].children;
      partHeader_.clear();
      state_ = State::kPartHeader;
    } else {
      stack_.pop_back();
      state_ = stack_.empty() ? State::kDone : State::kEpilogue;
    }
  }

  std::string Unfolded() const {
    std::string header = partHeader_;
    UnfoldHeader(header, false);
    return header;
  }

  bool SameAsEnclosing(const std::string& boundary) const {
    const std::string upper = charset::UpperCp1251(boundary);
    for (const Level& level : stack_) {
      if (charset::UpperCp1251(level.boundary) == upper) return true;
    }
    return false;
  }

  void EndPartHeader() {
    const std::string header = Unfolded();
    std::string inner;
    std::string subtype;
    if (FindMultipartIn(header, inner, subtype)) {
      if (stack_.size() >= limits::kMaxNesting) {
        anomalies() |= kAnomalyNestingTooDeep;
      } else if (SameAsEnclosing(inner)) {
        anomalies() |= kAnomalyBoundaryNotFound;
      } else {
        provisionalPlace_ = PlaceWithin(stack_.size());
        Push(inner, subtype);
        OpenProvisional(header + "\r\n");
        state_ = State::kPreamble;
        return;
      }
    }
    OpenLeaf(header + "\r\n");
    state_ = State::kLeafBody;
  }

  void AtEnd() {
    switch (state_) {
      case State::kLeafBody:
        CloseChunk();
        break;
      case State::kPreamble:
        anomalies() |= kAnomalyBoundaryNotFound;
        CommitProvisional(false);
        break;
      case State::kPartHeader:
        if (!partHeader_.empty()) {
          OpenLeaf(Unfolded() + "\r\n");
          CloseChunk();
        }
        break;
      case State::kEpilogue:
      case State::kDone:
        break;
    }
    for (const Level& level : stack_) {
      if (level.opened) anomalies() |= kAnomalyMissingCloseDelimiter;
    }
    stack_.clear();
    state_ = State::kDone;
  }

  bool RoomForChunk() {
    if (engine_.chunkCounter < limits::kMaxChunks) return true;
    anomalies() |= kAnomalyTooManyParts;
    return false;
  }

  void OpenLeaf(const std::string& header) {
    CloseChunk();
    if (!RoomForChunk()) return;
    const std::string path = engine_.NextChunkName(folder_);
    Placed(PlaceWithin(stack_.size()));
    if (!chunk_.Open(path, platform::File::Mode::Write)) {
      failed_ = true;
      return;
    }
    Write(header);
  }

  // The chunk number is taken only when the provisional chunk is kept.
  void OpenProvisional(const std::string& header) {
    CloseChunk();
    if (!RoomForChunk()) return;
    provisionalPath_ = folder_ + "chunk" + std::to_string(engine_.chunkCounter + 1) + "l.msg";
    if (!chunk_.Open(provisionalPath_, platform::File::Mode::Write)) {
      failed_ = true;
      return;
    }
    provisional_ = true;
    Write(header);
  }

  void CommitProvisional(bool endedByBoundary) {
    if (!provisional_) return;
    provisional_ = false;
    engine_.NextChunkName(folder_);
    Placed(provisionalPlace_);
    if (endedByBoundary) EndedByBoundary();
    CloseChunk();
  }

  void DiscardProvisional() {
    if (!provisional_) return;
    provisional_ = false;
    chunk_.Close();
    platform::RemoveFile(provisionalPath_);
  }

  void CloseChunk() {
    if (!chunk_.IsOpen()) return;
    if (!chunk_.Flush()) failed_ = true;
    chunk_.Close();
  }

  void Write(std::string_view text) {
    if (chunk_.IsOpen() && !chunk_.Write(text.data(), text.size())) failed_ = true;
  }

  MimeEngine& engine_;
  const std::string& folder_;
  std::vector<Level> stack_;
  State state_ = State::kDone;
  platform::File chunk_;
  bool provisional_ = false;
  std::string provisionalPath_;
  std::string partHeader_;
  bool failed_ = false;
  std::uint32_t levelIds_ = 0;
  PartPlace provisionalPlace_;  // of the multipart kept as a leaf if its boundary never comes
  std::uint32_t current_ = 0;   // number of the chunk being written
};

}  // namespace

bool SplitBody(MimeEngine& engine, LineSource& source, const std::string& folder,
               const std::string& header, const std::string& boundary, const LinePiece* firstLine) {
  Splitter splitter(engine, folder);
  return splitter.Run(source, header, boundary, firstLine);
}

bool IsHeaderLine(std::string_view line) {
  if (line.empty()) return false;
  if (line.front() == ' ' || line.front() == '\t') return true;
  std::size_t i = 0;
  while (i < line.size() && line[i] != ':') {
    const unsigned char c = static_cast<unsigned char>(line[i]);
    if (c < 33 || c > 126) return false;
    ++i;
  }
  return i > 0 && i < line.size();
}

}  // namespace tavrel::mime::detail
