// The sending tests' temporary folder, files and Python check.
#include "send_support.h"

#include <cstdio>
#include <cstdlib>
#include <random>

#include "platform/files.h"
#include "host/variant_args.h"
#include "fake_host.h"

namespace tavrel::testing {
namespace {

#ifdef _WIN32
// SetVariable has one signature on both platforms, so the constructor and destructor of
// PrivateTemp can loop over this list without knowing how many variables it holds.
const char* const kTempVariables[] = {"TMP", "TEMP"};
void SetVariable(const std::string& name, const std::string& value) {
  _putenv_s(name.c_str(), value.c_str());
}
#else
const char* const kTempVariables[] = {"TMPDIR"};
void SetVariable(const std::string& name, const std::string& value) {
  // An empty value stands for a variable that was not set, because the constructor saves "" for a
  // null getenv result. Removing it here brings the environment back to that state; an empty
  // TMPDIR would not be the same thing.
  if (value.empty())
    unsetenv(name.c_str());
  else
    setenv(name.c_str(), value.c_str(), 1);
}
#endif

void AppendJsonString(std::string& out, const std::string& text) {
  out += '"';
  for (const char c : text) {
    // Where char is signed, a Cyrillic lead byte such as 0xD0 is negative and would pass the test
    // for control characters; as unsigned it is 208.
    const unsigned char u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", u);
      out += escaped;
    } else {
      out += c;
    }
  }
  out += '"';
}

}  // namespace

// Each early return leaves path_ and saved_ empty: the environment is untouched and the destructor
// has nothing to undo.
PrivateTemp::PrivateTemp() {
  std::string system;
  if (!platform::TempDirectory(system)) return;
  std::string reserved;
  if (!platform::MakeTempFile(system, "snd", reserved)) return;
  // The file only served to obtain an unused name; it must go before a folder can take that name.
  platform::RemoveFile(reserved);
  if (!platform::MakeFolder(reserved)) return;
  path_ = reserved + platform::kPathSeparator;
  for (const char* name : kTempVariables) {
    // The old value is copied into saved_ before SetVariable runs, since changing the environment
    // may invalidate the pointer from getenv.
    const char* old = std::getenv(name);
    saved_.emplace_back(name, old != nullptr ? old : "");
#ifdef _WIN32
    SetVariable(name, reserved);
#else
    SetVariable(name, path_);
#endif
  }
}

PrivateTemp::~PrivateTemp() {
  for (const auto& [name, value] : saved_) SetVariable(name, value);
  if (path_.empty()) return;
  // Names are gathered first and the search ends with its block, so the folder is not changed
  // while it is being listed.
  std::vector<std::string> names;
  {
    platform::DirSearch search;
    platform::DirEntry entry;
    for (bool found = search.First(path_ + "*.*", entry); found; found = search.Next(entry))
      if (!entry.isDirectory) names.push_back(entry.name);
  }
  for (const std::string& name : names) platform::RemoveFile(path_ + name);
  platform::RemoveFolder(path_);
}

int PrivateTemp::Count(const std::string& pattern) const {
  int count = 0;
  platform::DirSearch search;
  platform::DirEntry entry;
  for (bool found = search.First(path_ + pattern, entry); found; found = search.Next(entry))
    if (!entry.isDirectory) ++count;
  return count;
}

bool WriteBytes(const std::string& path, const std::string& bytes) {
  // The platform layer takes the component's windows-1251 paths.
  BSTR wide = MakeBstr(path);
  const std::string native = host::BstrToCp1251(wide);
  // native already holds the converted path, so the string can be freed before the file is opened
  // and no return path leaks it.
  SysFreeString(wide);
  platform::File file;
  return file.Open(native, platform::File::Mode::Write) && file.Write(bytes);
}

// The same size and seed give the same bytes in every run, as the standard fixes the output of
// mt19937.
std::string RandomBytes(std::size_t size, unsigned seed) {
  std::mt19937 generator(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(generator() & 0xFF);
  return bytes;
}

std::string JsonString(const std::string& text) {
  std::string out;
  AppendJsonString(out, text);
  return out;
}

bool PythonAvailable() {
#ifdef _WIN32
  return false;
#else
  return platform::PathExists("/usr/bin/python3");
#endif
}

std::string CheckWithPython(const std::string& storedMessage, const ExpectedMessage& expected,
                            const std::string& workFolder) {
#ifdef _WIN32
  (void)storedMessage;
  (void)expected;
  (void)workFolder;
  return "no Python here";
#else
  std::string json = "{\"from\": [";
  AppendJsonString(json, expected.fromName);
  json += ", ";
  AppendJsonString(json, expected.fromAddress);
  json += "], \"to\": [";
  AppendJsonString(json, expected.toName);
  json += ", ";
  AppendJsonString(json, expected.toAddress);
  json += "], \"subject\": ";
  AppendJsonString(json, expected.subject);
  json += ", \"text\": ";
  // null tells the script that no text was set, which an empty string could not.
  if (expected.hasText)
    AppendJsonString(json, expected.text);
  else
    json += "null";
  json += ", \"charset\": ";
  AppendJsonString(json, expected.charset);
  json += ", \"encoding\": ";
  AppendJsonString(json, expected.encoding);
  json += ", \"attachments\": [";
  for (std::size_t i = 0; i < expected.attachments.size(); ++i) {
    const ExpectedAttachment& a = expected.attachments[i];
    json += i == 0 ? "{\"name\": " : ", {\"name\": ";
    AppendJsonString(json, a.name);
    json += ", \"type\": ";
    AppendJsonString(json, a.type);
    json += ", \"file\": ";
    AppendJsonString(json, a.file);
    json += "}";
  }
  json += "]}";
  const std::string messagePath = workFolder + "/stored.eml";
  const std::string expectPath = workFolder + "/expect.json";
  if (!WriteBytes(messagePath, storedMessage) || !WriteBytes(expectPath, json))
    return "cannot write the check's files";
  const char* source = std::getenv("TAVREL_SOURCE_DIR");
  const std::string command = std::string("/usr/bin/python3 '") + (source ? source : ".") +
                              "/tests/host_send/check_sent.py' '" + messagePath + "' '" +
                              expectPath + "' 2>&1";
  std::FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return "cannot run Python";
  std::string output;
  char block[4096];
  // Reading to the end before pclose keeps the script from blocking on a full pipe.
  for (std::size_t got; (got = std::fread(block, 1, sizeof block, pipe)) > 0;)
    output.append(block, got);
  const int status = pclose(pipe);
  // Callers take "" for success, so a failure without output needs words of its own.
  if (status != 0 && output.empty()) output = "the check failed without a word";
  return status == 0 ? std::string() : output;
#endif
}

}  // namespace tavrel::testing
