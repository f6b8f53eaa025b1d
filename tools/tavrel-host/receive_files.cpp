// Message folders as the component lays them out (header.msg, Html\htm*.*,
// Attachment\), read to find a message's HTML, and the --save copies.
#include "tavrel-host/receive_files.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

#include "charset/cp1251.h"

namespace tavrel::tools {
namespace fs = std::filesystem;
namespace {

fs::path PathOf(const std::string& utf8) { return fs::path(std::u8string(utf8.begin(), utf8.end())); }

std::string Utf8Of(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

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
  for (fs::directory_iterator it(messageFolder / "Html", error), end; !error && it != end;
       it.increment(error)) {
    const std::string name = Utf8Of(it->path().filename());
    if (it->is_regular_file() && name.rfind("htm", 0) == 0)
      html = Visible(ReadBytes(it->path()));
  }
  return charset::Cp1251ToUtf8(html);
}

}  // namespace

std::string MessageFolders::Find(const std::string& header) {
  if (!loaded_) {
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
        if (name.rfind("msg", 0) != 0 || !it->is_directory()) continue;
        const fs::path headerFile = it->path() / "header.msg";
        if (!fs::exists(headerFile)) continue;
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
    if (!folder.has_filename()) folder = folder.parent_path();  // the final separator
    found = true;
    return HtmlOf(folder.parent_path());
  }
  const std::string folder = folders.Find(header);
  if (folder.empty()) return {};
  found = true;
  return HtmlOf(PathOf(folder));
}

std::string SafeName(const std::string& name, const std::string& fallback) {
  std::string last = name;
  const std::size_t cut = last.find_last_of("/\\");
  if (cut != std::string::npos) last.erase(0, cut + 1);
  if (last.empty() || last == "." || last == "..") return fallback;
  return last;
}

bool WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(PathOf(path), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

bool CopySavedFile(const std::string& from, const std::string& to) {
  std::error_code error;
  fs::copy_file(PathOf(from), PathOf(to), fs::copy_options::overwrite_existing, error);
  return !error;
}

bool MakeFolders(const std::string& path) {
  std::error_code error;
  fs::create_directories(PathOf(path), error);
  return !error && fs::is_directory(PathOf(path));
}

}  // namespace tavrel::tools
