// Iterative multipart splitting over a stack of boundaries (no recursion, so
// nesting costs no call stack). A preamble is held back as provisional until
// the first boundary line shows the multipart is real: in memory, and only
// beyond a cap in a file of the folder, so a multipart that never finds its
// boundary still costs bounded memory.
#include "mime/split_parts.h"

#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "charset/cp1251.h"
#include "mime/parse_limits.h"
#include "mime/split_boundary.h"
#include "mime/split_header.h"

namespace tavrel::mime::detail {
namespace {

// Pieces of lines drive a state machine that sends leaf parts to a sink. Each piece is first
// tested against the boundaries of all open multiparts, whose innermost is the back of the stack;
// a match closes or opens parts and sets the next state, and other text is handled by the current
// state. Bytes reach the sink through one open leaf at a time, or wait as a provisional preamble.
// A failure is remembered in one flag, which stops the reading and leads to a cleanup.
struct Level {
  std::string boundary;
  bool opened = false;  // its first boundary line has been seen
  std::string subtype;  // "alternative", "digest", ...
  std::uint32_t id = 0;
  std::uint32_t children = 0;  // boundary lines opened so far
};

class Splitter {
 public:
  Splitter(MimeEngine& engine, PartSink& sink, const std::string& folder)
      : engine_(engine), sink_(sink), folder_(folder) {}

  bool Run(LineSource& source, const std::string& header, const std::string& boundary,
           const LinePiece* firstLine) {
    if (boundary.empty()) {
      OpenLeaf(header + "\r\n");
      state_ = State::kLeafBody;
    } else {
      std::string declared;
      std::string subtype;
      FindMultipartIn(header, declared, subtype);
      // Taken before Push, so the place describes what surrounds the multipart and not the
      // multipart itself; here the stack is empty and the place is the whole message.
      provisionalPlace_ = PlaceWithin(0);
      Push(boundary, subtype);
      OpenProvisional(header + "\r\n");
      state_ = State::kPreamble;
    }
    if (firstLine != nullptr) Take(*firstLine);
    // kDone also stops the reading, so what follows the outermost closing line is never fetched.
    LinePiece piece;
    while (!failed_ && state_ != State::kDone && source.Next(piece)) Take(piece);
    if (!failed_ && state_ != State::kDone) AtEnd();
    if (failed_) Abandon();
    // The loop cannot tell a read error from the end of input, so AtEnd may already have ended the
    // last leaf normally; only this check turns the result into a failure.
    if (source.ReadFailed()) failed_ = true;
    return !failed_;
  }

 private:
  enum class State { kPreamble, kPartHeader, kLeafBody, kEpilogue, kDone };

  void Take(const LinePiece& piece) {
    Note(piece);
    std::size_t level = 0;
    BoundaryLine kind = BoundaryLine::kNone;
    // A boundary counts only when its whole line came as one piece; a fragment of a long line is
    // content even if it begins with two hyphens.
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
    // Ids start at 1 and are not reused after a pop, so two sibling multiparts at the same depth
    // stay distinguishable in PartPlace.
    level.id = ++levelIds_;
    stack_.push_back(std::move(level));
  }

  // The place of a part inside the outer depth levels of the stack.
  PartPlace PlaceWithin(std::size_t depth) const {
    PartPlace place;
    // The innermost "alternative" wins, however many other levels lie inside it. With mixed (id
    // 1), alternative (id 2, children 1) and related (id 3) and a depth of 3, the search passes
    // related and yields alternative 2, branch 1.
    for (std::size_t i = depth; i-- > 0;) {
      if (stack_[i].subtype == "alternative") {
        place.alternative = stack_[i].id;
        place.branch = stack_[i].children;
        break;
      }
    }
    // Unlike the search above, only the directly enclosing level matters for a digest.
    place.inDigest = depth > 0 && stack_[depth - 1].subtype == "digest";
    place.whole = depth == 0;
    return place;
  }

  // The next number goes to a leaf at place, which the sink begins with start.
  void BeginLeaf(const PartPlace& place, std::string_view start) {
    std::vector<PartPlace>& places = engine_.parseOutcome.places;
    const std::uint32_t number = ++engine_.chunkCounter;
    // Numbers start at 1 and the vector at 0, so leaf n is kept at n - 1; the vector only grows
    // here.
    if (places.size() < number) places.resize(number);
    places[number - 1] = place;
    current_ = number;
    // Set before Begin is called, so that when Begin fails, Abandon still calls End for this part.
    leafOpen_ = true;
    if (!sink_.Begin(number, place, start)) failed_ = true;
  }

  void EndLeaf(bool endedByBoundary) {
    if (!leafOpen_) return;
    // Cleared before End is called, so a failing End is not followed by a second one from Abandon.
    leafOpen_ = false;
    if (endedByBoundary) engine_.parseOutcome.places[current_ - 1].endsAtBoundary = true;
    if (!sink_.End(endedByBoundary)) failed_ = true;
  }

  void Note(const LinePiece& piece) {
    // The 2 allows for the CR LF, which is part of the piece.
    if (!piece.lineStart || !piece.lineEnd || piece.text.size() > limits::kMaxWireLine + 2) {
      anomalies() |= kAnomalyLongLine;
    }
    if (std::memchr(piece.text.data(), 0, piece.text.size())) anomalies() |= kAnomalyNulByte;
  }

  std::uint32_t& anomalies() { return engine_.parseOutcome.anomalies; }

  // Innermost boundary first: an inner part ends before an outer one. A
  // clean boundary line of any level before one with junk after it, so a
  // boundary that extends another ("--b junk" of "b junk" around "b") is
  // still its own.
  BoundaryLine MatchAny(std::string_view line, std::size_t& level) {
    if (stack_.empty() || line.size() < 3 || line[0] != '-' || line[1] != '-') {
      return BoundaryLine::kNone;
    }
    if (line.size() >= 2 && line.substr(line.size() - 2) == "\r\n") line.remove_suffix(2);
    for (const bool junk : {false, true}) {
      for (std::size_t i = stack_.size(); i-- > 0;) {
        const BoundaryLine kind = MatchBoundaryLine(line, stack_[i].boundary, junk);
        if (kind != BoundaryLine::kNone) {
          level = i;
          if (junk) anomalies() |= kAnomalyBoundaryWithJunk;
          return kind;
        }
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
        // Must come before the header test: IsHeaderLine rejects a bare CR LF, which would then be
        // reported as a header without an end.
        if (IsEmptyLine(piece)) {
          EndPartHeader();
        } else if (piece.lineStart && !IsHeaderLine(piece.text)) {
          // A mailer left out the empty line: the body starts here.
          anomalies() |= kAnomalyHeaderWithoutEnd;
          EndPartHeader();
          // EndPartHeader has moved the state to kLeafBody or kPreamble, so this second call goes
          // to Write and recurses no further. Without it the first body line would be lost.
          OnLine(piece);
        } else if (partHeader_.size() + piece.text.size() <= limits::kMaxPartHeader) {
          partHeader_.append(piece.text);
        } else {
          // Only the piece that does not fit is dropped; the header goes on, and a later, shorter
          // piece may still be added.
          anomalies() |= kAnomalyHeaderTooLong;
        }
        break;
      case State::kEpilogue:
      case State::kDone:
        break;
    }
  }

  void OnBoundary(std::size_t level, BoundaryLine kind) {
    // MatchAny finds nothing on an empty stack, so there is at least one level here.
    const std::size_t top = stack_.size() - 1;
    switch (state_) {
      case State::kLeafBody:
        EndLeaf(true);
        break;
      case State::kPreamble:
        if (level == top) {
          DiscardProvisional();
        } else {
          // An outer boundary came before the inner one ever did, so the inner multipart is kept
          // as a leaf.
          anomalies() |= kAnomalyBoundaryNotFound;
          CommitProvisional(true);
        }
        break;
      case State::kPartHeader:
        // A part cut short inside its header: keep what it has.
        if (!partHeader_.empty()) {
          OpenLeaf(Unfolded() + "\r\n");
          EndLeaf(true);
        }
        break;
      case State::kEpilogue:
      case State::kDone:
        break;
    }
    // The levels above the matched one end without a closing line. One still in its preamble is
    // not opened and was reported above as a boundary not found.
    for (std::size_t i = level + 1; i < stack_.size(); ++i) {
      if (stack_[i].opened) anomalies() |= kAnomalyMissingCloseDelimiter;
    }
    // With three levels and a closing line for level 0, levels 1 and 2 go here and level 0 below,
    // which leaves kDone. An opening line for level 0 would keep it and start its next part
    // header.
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

  // Compared without regard to case. If a multipart repeated an enclosing boundary and were
  // pushed, MatchAny, which tries the top first, would hand it the outer one's lines.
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
    // Also reached by a multipart refused above: its inner boundary lines are then plain body text
    // of this leaf.
    OpenLeaf(header + "\r\n");
    state_ = State::kLeafBody;
  }

  void AtEnd() {
    switch (state_) {
      case State::kLeafBody:
        EndLeaf(false);
        break;
      case State::kPreamble:
        anomalies() |= kAnomalyBoundaryNotFound;
        CommitProvisional(false);
        break;
      case State::kPartHeader:
        if (!partHeader_.empty()) {
          OpenLeaf(Unfolded() + "\r\n");
          EndLeaf(false);
        }
        break;
      case State::kEpilogue:
      case State::kDone:
        break;
    }
    // Any opened level still on the stack never got its closing line, even if the input ended in
    // the epilogue of an inner multipart.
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
    EndLeaf(false);
    // Without room no leaf is open, so Write drops the body while the splitting goes on; this is
    // an anomaly, not a failure.
    if (!RoomForChunk()) return;
    BeginLeaf(PlaceWithin(stack_.size()), header);
  }

  // A number is taken only when the provisional leaf is kept.
  void OpenProvisional(const std::string& header) {
    EndLeaf(false);
    if (!RoomForChunk()) return;
    provisional_ = true;
    provisionalStart_ = header;
  }

  void HoldPreamble(std::string_view text) {
    // Once the file is open all further text goes there, even a short piece, so the order of the
    // preamble is kept.
    if (spill_.IsOpen()) {
      if (!spill_.Write(text.data(), text.size())) failed_ = true;
      return;
    }
    if (preamble_.size() + text.size() <= limits::kMaxHeldPreamble) {
      preamble_.append(text);
      return;
    }
    // The name is appended as is, so folder_ must end with a separator. The path is set before
    // Open, so that DropPreamble also cleans up after a failed write.
    spillPath_ = folder_ + "preamble.tmp";
    if (!spill_.Open(spillPath_, platform::File::Mode::Write) || !spill_.Write(preamble_) ||
        !spill_.Write(text.data(), text.size())) {
      failed_ = true;
    }
    preamble_.clear();
    preamble_.shrink_to_fit();
  }

  void CommitProvisional(bool endedByBoundary) {
    if (!provisional_) return;
    provisional_ = false;
    // The leaf gets its number and header only now; the held text follows from memory or from the
    // file, since moving to the file empties preamble_.
    BeginLeaf(provisionalPlace_, provisionalStart_);
    if (!failed_ && !preamble_.empty() && !sink_.Write(preamble_)) failed_ = true;
    if (spill_.IsOpen()) ReplaySpill();
    DropPreamble();
    EndLeaf(endedByBoundary);
  }

  void ReplaySpill() {
    // Closing and reopening starts the reading at the first byte; a failing Close counts as a
    // failure of the split.
    if (!spill_.Close() || !spill_.Open(spillPath_, platform::File::Mode::Read)) {
      failed_ = true;
      return;
    }
    std::unique_ptr<char[]> block(new (std::nothrow) char[limits::kReadBlock]);
    if (!block) failed_ = true;
    while (!failed_) {
      const long long got = spill_.Read(block.get(), limits::kReadBlock);
      if (got < 0) failed_ = true;
      if (got <= 0) break;
      if (!sink_.Write(std::string_view(block.get(), static_cast<std::size_t>(got)))) failed_ = true;
    }
  }

  void DiscardProvisional() {
    provisional_ = false;
    DropPreamble();
  }

  void DropPreamble() {
    preamble_.clear();
    // An empty path means that no file was begun. The file is closed first because some platforms
    // refuse to remove an open one.
    if (spillPath_.empty()) return;
    spill_.Close();
    platform::RemoveFile(spillPath_);
    spillPath_.clear();
  }

  // After a failure: the part begun is ended, the preamble file removed.
  void Abandon() {
    if (leafOpen_) {
      leafOpen_ = false;
      sink_.End(false);
    }
    provisional_ = false;
    DropPreamble();
  }

  void Write(std::string_view text) {
    // With neither a provisional multipart nor an open leaf the text is dropped, as happens past
    // the limit on parts.
    if (provisional_) {
      HoldPreamble(text);
    } else if (leafOpen_ && !sink_.Write(text)) {
      failed_ = true;
    }
  }

  MimeEngine& engine_;
  PartSink& sink_;
  // A reference to the caller's string, which must outlive the Splitter.
  const std::string& folder_;
  std::vector<Level> stack_;
  State state_ = State::kDone;
  bool leafOpen_ = false;
  bool provisional_ = false;
  std::string provisionalStart_;  // the header of the multipart that may be a leaf
  std::string preamble_;          // its preamble while short
  platform::File spill_;          // and where a long one goes
  std::string spillPath_;
  std::string partHeader_;
  bool failed_ = false;
  std::uint32_t levelIds_ = 0;
  PartPlace provisionalPlace_;  // of the multipart kept as a leaf if its boundary never comes
  std::uint32_t current_ = 0;   // number of the leaf being written
};

}  // namespace

bool SplitBody(MimeEngine& engine, LineSource& source, PartSink& sink, const std::string& folder,
               const std::string& header, const std::string& boundary, const LinePiece* firstLine) {
  // A new Splitter for each call, so level ids begin again at 1, while part numbers continue from
  // the engine's counter.
  Splitter splitter(engine, sink, folder);
  return splitter.Run(source, header, boundary, firstLine);
}

bool IsHeaderLine(std::string_view line) {
  if (line.empty()) return false;
  if (line.front() == ' ' || line.front() == '\t') return true;
  std::size_t i = 0;
  while (i < line.size() && line[i] != ':') {
    const unsigned char c = static_cast<unsigned char>(line[i]);
    if (c < 33 || c > 126) break;
    ++i;
  }
  if (i == 0) return false;
  // Blanks between the name and its colon: the obsolete syntax readers still take.
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
  return i < line.size() && line[i] == ':';
}

bool IsLeadingJunkLine(std::string_view line, bool firstLine) {
  if (firstLine && line.starts_with("From ") && !IsHeaderLine(line)) return true;
  std::size_t i = 0;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
  const std::string_view end = line.substr(i);
  return i > 0 && (end == "\r\n" || end == "\n" || end.empty());
}

}  // namespace tavrel::mime::detail
