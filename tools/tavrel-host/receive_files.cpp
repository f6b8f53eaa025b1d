// The --save copies of received messages.
#include "tavrel-host/receive_files.h"

#include <filesystem>
#include <algorithm>
#include <cctype>
#include <string_view>
#include <system_error>
#include <vector>

#include "tavrel-host/system.h"

namespace tavrel::tools {
namespace fs = std::filesystem;
namespace {

// Finds a message's HTML in the component's folders and writes the numbered copies of messages.
// MessageHtml goes from an attachment's folder up to the message folder, or asks
// MessageFolders::Find, which builds its header index on first use; HtmlOf then reads the file and
// converts it from code page 1251. A SavedMessage starts with Create, takes its files and
// subfolders, and ends with Finish or Discard; its list of made paths is what Discard undoes.
// Paths pass between UTF-8 strings and fs::path through PathOf and Utf8Of.
fs::path PathOf(const std::string& utf8) { return fs::path(std::u8string(utf8.begin(), utf8.end())); }

}  // namespace

std::string HtmlDeclaredUtf8(const std::string& html) {
  // The head is where a charset is declared; the search stops there or at
  // this bound, whichever comes first.
  constexpr std::size_t kHeadSearch = 256 * 1024;
  // Lowering byte by byte changes no lengths, so positions found in this copy hold for html too;
  // the output is taken from html and keeps its case.
  std::string lower = html.substr(0, kHeadSearch);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const std::size_t headEnd = std::min(lower.find("</head"), lower.size());
  std::string out;
  std::size_t copied = 0;
  bool declared = false;
  for (std::size_t tag = lower.find("<meta"); tag < headEnd; tag = lower.find("<meta", tag + 1)) {
    const std::size_t close = lower.find('>', tag);
    if (close == std::string::npos) break;
    const std::size_t key = lower.find("charset", tag);
    if (key == std::string::npos || key > close) continue;
    std::size_t value = key + 7;
    while (value < close && (lower[value] == ' ' || lower[value] == '=' || lower[value] == '"' ||
                             lower[value] == '\''))
      ++value;
    // For charset="windows-1251" value stands on the w and end on the closing quote, so only the
    // name between them is replaced and both quotes stay.
    std::size_t end = value;
    while (end < close && std::string_view(" \"';/>\t\r\n").find(lower[end]) == std::string::npos)
      ++end;
    out.append(html, copied, value - copied);
    out += "utf-8";
    copied = end;
    declared = true;
  }
  out.append(html, copied, std::string::npos);
  if (declared) return out;
  // Nothing was replaced, so out equals html and positions from lower fit it. A page that opens
  // with plain html and head tags, 6 characters each, gets the declaration at 12; a page without a
  // head gets it at 0.
  const std::size_t head = lower.find("<head");
  const std::size_t afterHead = head == std::string::npos ? std::string::npos : lower.find('>', head);
  const std::size_t at = afterHead == std::string::npos ? 0 : afterHead + 1;
  return out.insert(at, "<meta charset=\"utf-8\">");
}

std::string WithSystemLineEnds(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // Only the CR of a CR LF pair is dropped; a lone CR stays. The LF that follows gets the
    // system's form, so CR LF and bare LF come out alike.
    if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
#ifdef _WIN32
    if (c == '\n') out.push_back('\r');
#endif
    out.push_back(c);
  }
  return out;
}

std::string SafeName(const std::string& name, const std::string& fallback) {
  std::string last = name;
  // Both separators count on every system: a/b\c.txt gives c.txt, and a name ending in a slash
  // leaves nothing and takes the fallback.
  const std::size_t cut = last.find_last_of("/\\");
  if (cut != std::string::npos) last.erase(0, cut + 1);
  if (last.empty() || last == "." || last == "..") return fallback;
  return last;
}

long NextFolderNumber(const std::vector<std::string>& names) {
  long highest = 0;
  for (const std::string& name : names) {
    // Nine digits at most keep stol within a 32-bit long. Given 2, 007 and notes, the highest is 7
    // and the result is 8.
    if (name.empty() || name.size() > 9 ||
        name.find_first_not_of("0123456789") != std::string::npos)
      continue;
    highest = std::max(highest, std::stol(name));
  }
  return highest + 1;
}

bool SavedMessage::Create(const std::string& saveDir, std::string& error) {
  // Bounded: another run saving into the same folder can take only so many.
  for (int tries = 1; tries <= 10000; ++tries) {
    const std::string folder = saveDir + sys::Separator() + kPartialPrefix + std::to_string(tries);
    bool existed = false;
    if (!sys::MakeFolder(folder, existed, error)) return false;
    if (existed) continue;
    saveDir_ = saveDir;
    folder_ = folder;
    made_.assign(1, folder);
    folders_.assign({folder});
    return true;
  }
  error = "no free temporary folder name";
  return false;
}

bool SavedMessage::Write(const std::string& name, const std::string& bytes, std::string& error) {
  const std::string path = folder_ + sys::Separator() + name;
  if (!sys::WriteNewFile(path, bytes, durable_, error)) return false;
  made_.push_back(path);
  return true;
}

bool SavedMessage::Copy(const std::string& from, const std::string& name, std::string& error) {
  const std::string path = folder_ + sys::Separator() + name;
  if (!sys::CopyToNewFile(from, path, durable_, error)) return false;
  made_.push_back(path);
  return true;
}

bool SavedMessage::MakeSubfolder(const std::string& name, std::string& error) {
  const std::string path = folder_ + sys::Separator() + name;
  bool existed = false;
  if (!sys::MakeFolder(path, existed, error)) return false;
  if (!existed) made_.push_back(path);
  folders_.push_back(path);
  return true;
}

bool SavedMessage::Finish(long& number, std::string& error) {
  // Deepest first: the attachments' entries, then the copy's own.
  for (auto it = folders_.rbegin(); it != folders_.rend(); ++it)
    if (durable_ && !sys::SyncFolder(*it, error)) return false;
  for (int tries = 0; tries < 10000; ++tries, ++number) {
    const std::string numbered = saveDir_ + sys::Separator() + std::to_string(number);
    bool taken = false;
    if (!sys::RenameToNew(folder_, numbered, taken, error)) {
      if (taken) continue;  // another run saved there meanwhile
      return false;
    }
    folder_ = numbered;
    made_.clear();  // the copy is whole and in place: nothing is discarded now
    // The new name on the disk too.
    return !durable_ || sys::SyncFolder(saveDir_, error);
  }
  error = "no free folder number";
  return false;
}

void SavedMessage::Discard() {
  // Newest first, so files go before the folder that holds them.
  for (auto it = made_.rbegin(); it != made_.rend(); ++it) sys::Remove(*it);
  made_.clear();
}

bool PrepareSaveFolder(const std::string& saveDir, std::string& error) {
  if (!sys::IsFolder(saveDir)) {
    std::error_code code;
    fs::create_directories(PathOf(saveDir), code);
    // The second test catches a path that is still no folder although no error was reported.
    if (code || !sys::IsFolder(saveDir)) {
      error = code ? code.message() : "it exists and is not a folder";
      return false;
    }
  }
  const std::string probe = saveDir + sys::Separator() + ".tavrel-host-probe";
  sys::Remove(probe);  // one a killed run left
  if (!sys::WriteNewFile(probe, "", false, error)) return false;
  sys::Remove(probe);
  return true;
}

}  // namespace tavrel::tools
