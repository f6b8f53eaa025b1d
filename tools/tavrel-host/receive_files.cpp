// Message folders as the component lays them out (header.msg, Html\htm*.*,
// Attachment\), read to find a message's HTML, and the --save copies.
#include "tavrel-host/receive_files.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

namespace tavrel::tools {
namespace fs = std::filesystem;
namespace {

constexpr char16_t kHighHalf[128] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0xFFFD, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F,
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,
};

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
  return Cp1251ToUtf8(html);
}

}  // namespace

std::string Cp1251ToUtf8(const std::string& bytes) {
  std::string out;
  for (unsigned char byte : bytes) {
    const char32_t ch = byte < 0x80 ? byte : kHighHalf[byte - 0x80];
    if (ch < 0x80) {
      out += static_cast<char>(ch);
    } else if (ch < 0x800) {
      out += static_cast<char>(0xC0 | (ch >> 6));
      out += static_cast<char>(0x80 | (ch & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (ch >> 12));
      out += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (ch & 0x3F));
    }
  }
  return out;
}

std::string MessageHtml(const std::string& header, const std::string& attachmentFolder,
                        bool& found) {
  found = false;
  if (!attachmentFolder.empty()) {
    fs::path folder = PathOf(attachmentFolder);
    if (!folder.has_filename()) folder = folder.parent_path();  // the final separator
    found = true;
    return HtmlOf(folder.parent_path());
  }
  std::error_code error;
  const fs::path temp = fs::temp_directory_path(error);
  if (error) return {};
  for (fs::directory_iterator it(temp, error), end; !error && it != end; it.increment(error)) {
    const std::string name = Utf8Of(it->path().filename());
    if (name.rfind("msg", 0) != 0 || !it->is_directory()) continue;
    const fs::path headerFile = it->path() / "header.msg";
    if (!fs::exists(headerFile)) continue;
    if (Cp1251ToUtf8(Visible(ReadBytes(headerFile))) == header) {
      found = true;
      return HtmlOf(it->path());
    }
  }
  return {};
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
