// tavrel-host send: sends one message, or --count copies of it, through the
// component's members as a host script would (ConnectForSending,
// CreateMessage, the properties, AddAttachment, Send, Disconnect), then
// prints the server's last reply. The component's own reports and status
// line reach stderr through the host connection. Exit 0 only when Send
// succeeded; 2 for a bad command line.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "tavrel-host/subcommands.h"

namespace tavrel::tools {
namespace {

struct SendOptions {
  std::string server, from, to, subject, text, textFile;
  std::string cc, bcc, replyTo, html, htmlFile;  // address lists joined with ", "
  bool textGiven = false;
  std::vector<std::string> attachments;
  LONG charset = 0;
  LONG encoding = 0;
  long count = 1;
};

bool ParseNumber(const std::string& text, long& number) {
  char* end = nullptr;
  number = std::strtol(text.c_str(), &end, 10);
  return !text.empty() && end != nullptr && *end == '\0';
}

bool ParseOptions(const std::vector<std::string>& args, SendOptions& options) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (i + 1 >= args.size()) {
      std::fprintf(stderr, "send: \"%s\" wants a value\n", arg.c_str());
      return false;
    }
    const std::string& value = args[++i];
    long number = 0;
    if (arg == "--server") {
      options.server = value;
    } else if (arg == "--from") {
      options.from = value;
    } else if (arg == "--to" || arg == "--cc" || arg == "--bcc") {
      // Each may be given again: the addresses make one list.
      std::string& list = arg == "--to" ? options.to : arg == "--cc" ? options.cc : options.bcc;
      list += (list.empty() ? "" : ", ") + value;
    } else if (arg == "--reply-to") {
      options.replyTo = value;
    } else if (arg == "--html-file") {
      options.htmlFile = value;
    } else if (arg == "--subject") {
      options.subject = value;
    } else if (arg == "--text") {
      options.text = value;
      options.textGiven = true;
    } else if (arg == "--text-file") {
      options.textFile = value;
    } else if (arg == "--attach") {
      options.attachments.push_back(value);
    } else if ((arg == "--charset" || arg == "--encoding" || arg == "--count") &&
               ParseNumber(value, number)) {
      if (arg == "--charset") options.charset = static_cast<LONG>(number);
      if (arg == "--encoding") options.encoding = static_cast<LONG>(number);
      if (arg == "--count") options.count = number;
    } else {
      std::fprintf(stderr, "send: unexpected argument \"%s\"\n", arg.c_str());
      return false;
    }
  }
  if (options.server.empty() || options.from.empty() || options.to.empty()) {
    std::fprintf(stderr, "send: --server, --from and --to are required\n");
    return false;
  }
  if (options.textGiven && !options.textFile.empty()) {
    std::fprintf(stderr, "send: give --text or --text-file, not both\n");
    return false;
  }
  if (options.count < 1) {
    std::fprintf(stderr, "send: --count must be 1 or more\n");
    return false;
  }
  return true;
}

bool ReadTextFile(const std::string& path, std::string& text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "send: cannot read \"%s\"\n", path.c_str());
    return false;
  }
  text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

// The component takes the file name after the last folder separator, so a
// bare name is given one.
std::string WithFolder(const std::string& path) {
#ifdef _WIN32
  if (path.find_first_of("\\/") != std::string::npos) return path;
  return ".\\" + path;
#else
  if (path.find('/') != std::string::npos) return path;
  return "./" + path;
#endif
}

std::string Property(Session& session, const char* name) {
  VARIANT value;
  VariantInit(&value);
  std::string text;
  if (SUCCEEDED(session.GetProp(name, &value))) text = Session::AsText(value);
  VariantClear(&value);
  return text;
}

bool SetText(Session& session, const char* property, const std::string& utf8) {
  VARIANT value = Session::Text(utf8);
  const bool set = SUCCEEDED(session.SetProp(property, value));
  VariantClear(&value);
  if (!set) std::fprintf(stderr, "send: %s could not be set\n", property);
  return set;
}

bool CreateOne(Session& session, const SendOptions& options) {
  if (FAILED(session.Call("CreateMessage",
                          {Session::Int(options.charset), Session::Int(options.encoding)},
                          nullptr)))
    return false;
  if (!SetText(session, "From", options.from) || !SetText(session, "Client", options.to) ||
      !SetText(session, "SubjectMessage", options.subject) ||
      !SetText(session, "TextMessage", options.text))
    return false;
  // Set only when given, so a component without these properties still sends.
  const std::pair<const char*, const std::string*> optional[] = {
      {"CopyTo", &options.cc}, {"BlindCopyTo", &options.bcc},
      {"ReplyTo", &options.replyTo}, {"HtmlMessage", &options.html}};
  for (const auto& [property, value] : optional)
    if (!value->empty() && !SetText(session, property, *value)) return false;
  for (const std::string& path : options.attachments)
    if (FAILED(session.Call("AddAttachment", {Session::Text(WithFolder(path))}, nullptr)))
      return false;
  return true;
}

}  // namespace

int RunSend(Session& session, const std::vector<std::string>& args) {
  SendOptions options;
  if (!ParseOptions(args, options)) return 2;
  if (!options.textFile.empty() && !ReadTextFile(options.textFile, options.text)) return 2;
  if (!options.htmlFile.empty() && !ReadTextFile(options.htmlFile, options.html)) return 2;
  if (!session.extender) {
    std::fprintf(stderr, "send: the component offers no ILanguageExtender\n");
    return 1;
  }
  VARIANT connected;
  VariantInit(&connected);
  const HRESULT connect = session.Call("ConnectForSending", {Session::Text(options.server)}, &connected);
  const bool open = SUCCEEDED(connect) && connected.vt == VT_I4 && connected.lVal == 1;
  VariantClear(&connected);
  if (!open) {
    std::fprintf(stderr, "send: cannot connect to %s\n", options.server.c_str());
    std::printf("%s\n", Property(session, "ServerResponseLine").c_str());
    return 1;
  }
  bool sent = true;
  for (long i = 0; sent && i < options.count; ++i) sent = CreateOne(session, options);
  if (sent) sent = SUCCEEDED(session.Call("Send", {}, nullptr));
  std::printf("%s\n", Property(session, "ServerResponseLine").c_str());
  session.Call("Disconnect", {}, nullptr);
  return sent ? 0 : 1;
}

}  // namespace tavrel::tools
