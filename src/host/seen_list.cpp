/*
 * Holds sets of message ids in memory, grouped by mailbox, and moves them to and from a line-based
 * text file. LoadFile reads the bytes and hands them to Parse, which undoes the escaping word by
 * word; SaveFile writes what Text builds through AppendWord. Loading selects no section, so Select
 * must come before Contains, Add, Remove, KeepOnly and Count, which go through the index current_
 * and find or change nothing without it. Changes stay in memory until SaveFile is called.
 */
#include "host/seen_list.h"

#include <algorithm>

#include "host/limits.h"
#include "platform/files.h"

namespace tavrel::host {
namespace {

constexpr std::string_view kVersionLine = "tavrel-seen-list 1";
constexpr std::string_view kMailbox = "mailbox ";

void AppendWord(std::string& out, std::string_view word) {
  if (word.empty()) {
    out += '-';
    return;
  }
  static const char kHex[] = "0123456789ABCDEF";
  for (const char c : word) {
    // Where char is signed, a byte such as 0xD0 is negative and its shift would index before kHex.
    // Unsigned, it gives digits 13 and 0, written "%D0".
    const auto b = static_cast<unsigned char>(c);
    if (b <= 0x20 || b >= 0x7F || c == '%' || (c == '-' && word.size() == 1)) {
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 15];
    } else {
      out += c;
    }
  }
}

int Hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool ReadWord(std::string_view word, std::string& out) {
  out.clear();
  if (word.empty()) return false;
  if (word == "-") return true;
  for (std::size_t i = 0; i < word.size(); ++i) {
    const auto b = static_cast<unsigned char>(word[i]);
    if (b <= 0x20 || b >= 0x7F) return false;
    if (word[i] != '%') {
      out += word[i];
      continue;
    }
    // Both digits must lie inside the word: "%2D" has size 3 and passes with i = 0, "%2" is
    // refused.
    if (i + 2 >= word.size()) return false;
    const int high = Hex(word[i + 1]);
    const int low = Hex(word[i + 2]);
    if (high < 0 || low < 0) return false;
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return true;
}

// Splits a line into exactly count words separated by single spaces.
bool SplitWords(std::string_view line, std::size_t count, std::vector<std::string>& words) {
  words.clear();
  std::string word;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t space = line.find(' ');
    const std::string_view raw = line.substr(0, space);
    if (!ReadWord(raw, word)) return false;
    words.push_back(word);
    // The last word has no space after it, so the line must end exactly on word number count: "a
    // b" read for four words stops at i = 1 and fails.
    if (space == std::string_view::npos) return i + 1 == count;
    line.remove_prefix(space + 1);
  }
  // A space followed the last counted word, so the line holds too much.
  return false;
}

}  // namespace

bool SeenList::Parse(std::string_view text) {
  sections_.clear();
  current_ = 0;
  if (text.empty()) return true;
  std::size_t lineNumber = 0;
  std::vector<std::string> words;
  std::string id;
  // Each turn takes one line off the text.
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    if (end == std::string_view::npos) return false;  // every line ends
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end + 1);
    // Lines ending in CR LF are accepted too.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.size() > limits::kMaxSeenListLine) return false;
    if (lineNumber++ == 0) {
      if (line != kVersionLine) return false;
      continue;
    }
    // An id cannot be mistaken for this prefix, because AppendWord writes a space inside a word as
    // %20.
    if (line.substr(0, kMailbox.size()) == kMailbox) {
      if (!SplitWords(line.substr(kMailbox.size()), 4, words)) return false;
      Section section;
      section.key = MailboxKey{words[0], words[1], words[2]};
      section.validity = words[3];
      for (const Section& other : sections_)
        if (other.key == section.key) return false;
      sections_.push_back(std::move(section));
      continue;
    }
    // An id needs a mailbox line before it; a repeated id merges into the set.
    if (sections_.empty() || !SplitWords(line, 1, words)) return false;
    sections_.back().ids.insert(words[0]);
  }
  // One past the last index means no section is selected.
  current_ = sections_.size();
  return lineNumber > 0;
}

std::string SeenList::Text() const {
  std::string out(kVersionLine);
  out += '\n';
  for (const Section& section : sections_) {
    // A section left empty is dropped: its mailbox has nothing kept.
    if (section.ids.empty() && section.validity.empty()) continue;
    // A section with a validity but no ids is still written, so the validity survives a reload.
    out += kMailbox;
    AppendWord(out, section.key.server);
    out += ' ';
    AppendWord(out, section.key.user);
    out += ' ';
    AppendWord(out, section.key.folder);
    out += ' ';
    AppendWord(out, section.validity);
    out += '\n';
    for (const std::string& id : section.ids) {
      AppendWord(out, id);
      out += '\n';
    }
  }
  return out;
}

SeenList::Load SeenList::LoadFile(const std::string& path) {
  sections_.clear();
  current_ = 0;
  if (!platform::PathExists(path)) return Load::kOk;
  platform::File file;
  if (!file.Open(path, platform::File::Mode::Read)) return Load::kUnreadable;
  const std::int64_t size = file.Size();
  // Tested before the unsigned cast below, which would turn a negative size into a huge one and
  // report kForeign.
  if (size < 0) return Load::kUnreadable;
  if (static_cast<std::uint64_t>(size) > limits::kMaxSeenListBytes) return Load::kForeign;
  std::string text(static_cast<std::size_t>(size), '\0');
  std::size_t filled = 0;
  // Bounded by the size read above: each turn adds bytes or leaves.
  while (filled < text.size()) {
    const long long got = file.Read(text.data() + filled, text.size() - filled);
    if (got < 0) return Load::kUnreadable;
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  text.resize(filled);
  return Parse(text) ? Load::kOk : Load::kForeign;
}

bool SeenList::SaveFile(const std::string& path) const {
  const std::string fresh = path + ".new";
  platform::File file;
  if (!file.Open(fresh, platform::File::Mode::Write)) return false;
  const bool written = file.Write(Text()) && file.SyncToDisk();
  // Close comes first in the condition so that it runs even after a failed write, and the rename
  // is reached only when everything before it succeeded.
  if (!file.Close() || !written || !platform::RenameReplacing(fresh, path)) {
    platform::RemoveFile(fresh);
    return false;
  }
  return true;
}

void SeenList::Select(const MailboxKey& key, const std::string& validity) {
  current_ = sections_.size();
  for (std::size_t i = 0; i < sections_.size(); ++i)
    if (sections_[i].key == key) current_ = i;
  // current_ equals the old size here, so it becomes the index of the section just added.
  if (current_ == sections_.size()) sections_.push_back(Section{key, validity, {}});
  Section& section = sections_[current_];
  if (section.validity != validity) {
    section.validity = validity;
    section.ids.clear();
  }
}

bool SeenList::Contains(const std::string& id) const {
  return current_ < sections_.size() && sections_[current_].ids.count(id) != 0;
}

void SeenList::Add(const std::string& id) {
  if (current_ < sections_.size() && !id.empty()) sections_[current_].ids.insert(id);
}

void SeenList::Remove(const std::string& id) {
  if (current_ < sections_.size()) sections_[current_].ids.erase(id);
}

void SeenList::KeepOnly(const std::vector<std::string>& onServer) {
  if (current_ >= sections_.size()) return;
  std::set<std::string>& ids = sections_[current_].ids;
  for (auto it = ids.begin(); it != ids.end();) {
    // The search needs onServer in ascending std::string order, or ids still on the server may be
    // dropped. An empty onServer clears the section.
    if (std::binary_search(onServer.begin(), onServer.end(), *it)) ++it;
    else it = ids.erase(it);
  }
}

std::size_t SeenList::Count() const {
  return current_ < sections_.size() ? sections_[current_].ids.size() : 0;
}

}  // namespace tavrel::host
