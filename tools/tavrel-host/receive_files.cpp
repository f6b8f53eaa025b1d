// Message folders as the component lays them out (header.msg, Html\htm*.*,
// Attachment\), read to find a message's HTML, and the --save copies.
#include "tavrel-host/receive_files.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <algorithm>
#include <cctype>
#include <string_view>
#include <system_error>
#include <vector>

#include "charset/cp1251.h"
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

std::string Utf8Of(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

// A file that cannot be opened reads as empty. Binary mode keeps CR LF as stored.
std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// What the component would show of a file: its text without NUL bytes.
std::string Visible(std::string bytes) {
  std::erase(bytes, '\0');
  return bytes;
}

// The last Html\htm*.* file the folder holds, as the component's record
// takes the last one its search delivers.
std::string HtmlOf(const fs::path& messageFolder) {
  std::string html;
  std::error_code error;
  // The error_code forms report instead of throwing: without an Html folder the loop is not
  // entered and the result is empty.
  for (fs::directory_iterator it(messageFolder / "Html", error), end; !error && it != end;
       it.increment(error)) {
    const std::string name = Utf8Of(it->path().filename());
    std::error_code kind;
    if (it->is_regular_file(kind) && name.rfind("htm", 0) == 0)
      html = Visible(ReadBytes(it->path()));
  }
  return charset::Cp1251ToUtf8(html);
}

}  // namespace

std::string MessageFolders::Find(const std::string& header) {
  if (!loaded_) {
    // Set before the scan, so even a failed scan is not repeated: later lookups then search an
    // empty index. Folders made after the first lookup are not in it either.
    loaded_ = true;
    std::error_code error;
    const fs::path temp = fs::temp_directory_path(error);
    if (error) return {};
    // On Linux each component object keeps its folders in a private
    // tavrel-* folder of its own inside the temporary directory.
    std::vector<fs::path> roots{temp};
    for (fs::directory_iterator it(temp, error), end; !error && it != end; it.increment(error))
      if (Utf8Of(it->path().filename()).rfind("tavrel-", 0) == 0 && it->is_directory(error))
        roots.push_back(it->path());
    for (const fs::path& root : roots) {
      error.clear();
      for (fs::directory_iterator it(root, error), end; !error && it != end; it.increment(error)) {
        const std::string name = Utf8Of(it->path().filename());
        std::error_code kind;  // a folder that vanishes meanwhile is passed over
        if (name.rfind("msg", 0) != 0 || !it->is_directory(kind)) continue;
        const fs::path headerFile = it->path() / "header.msg";
        if (!fs::exists(headerFile, kind)) continue;
        // The file's bytes lose their NULs and become UTF-8 first, since find compares the whole
        // text with the Header property. emplace keeps the first folder when two hold the same
        // header.
        byHeader_.emplace(charset::Cp1251ToUtf8(Visible(ReadBytes(headerFile))), Utf8Of(it->path()));
      }
    }
  }
  const auto found = byHeader_.find(header);
  return found == byHeader_.end() ? std::string() : found->second;
}

std::string MessageHtml(const std::string& header, const std::string& attachmentFolder,
                        MessageFolders& folders, bool& found) {
  found = false;
  if (!attachmentFolder.empty()) {
    fs::path folder = PathOf(attachmentFolder);
    // The path /tmp/msg1/Attachment/ has no filename, so this parent_path only drops the last
    // slash and the next one yields /tmp/msg1. Without this step the result would be the
    // Attachment folder itself.
    if (!folder.has_filename()) folder = folder.parent_path();  // the final separator
    found = true;
    return HtmlOf(folder.parent_path());
  }
  const std::string folder = folders.Find(header);
  if (folder.empty()) return {};
  found = true;
  return HtmlOf(PathOf(folder));
}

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

bool SavedMessage::Create(const std::string& saveDir, long& number, std::string& error) {
  // Bounded: another run saving into the same folder can take only so many.
  for (int tries = 0; tries < 10000; ++tries, ++number) {
    const std::string folder = saveDir + sys::Separator() + std::to_string(number);
    bool existed = false;
    if (!sys::MakeFolder(folder, existed, error)) return false;
    if (existed) continue;
    folder_ = folder;
    made_.assign(1, folder);
    // saveDir is synced too because it holds the new folder's entry, but it is not in made_, so
    // Discard leaves it alone.
    folders_.assign({saveDir, folder});
    return true;
  }
  error = "no free folder number";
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

bool SavedMessage::Finish(std::string& error) {
  for (const std::string& folder : folders_)
    if (durable_ && !sys::SyncFolder(folder, error)) return false;
  return true;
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
