// tavrel-host receive: downloads a mailbox through the component's members
// as a host script would (ConnectForReply, SelectMessages, GetMessage, the
// properties, GetAttachment, Delete, Disconnect) and lists each message;
// with --save it copies every message out (html.html only when there is
// HTML) before Disconnect removes the component's files. The password comes
// from a file or standard input and is never shown. A lone space, the
// component's empty value, counts as empty.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "tavrel-host/receive_files.h"
#include "tavrel-host/subcommands.h"

namespace tavrel::tools {
namespace {

struct ReceiveOptions {
  std::string server;
  std::string user;
  std::string passwordFile;
  std::string saveDir;
  bool remove = false;
};

bool ParseOptions(const std::vector<std::string>& args, ReceiveOptions& options) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    const bool hasValue = i + 1 < args.size();
    if (arg == "--delete") {
      options.remove = true;
    } else if (arg == "--server" && hasValue) {
      options.server = args[++i];
    } else if (arg == "--user" && hasValue) {
      options.user = args[++i];
    } else if (arg == "--password-file" && hasValue) {
      options.passwordFile = args[++i];
    } else if (arg == "--save" && hasValue) {
      options.saveDir = args[++i];
    } else {
      std::fprintf(stderr, "receive: unexpected argument \"%s\"\n", arg.c_str());
      return false;
    }
  }
  if (options.server.empty() || options.user.empty()) {
    std::fprintf(stderr, "receive: --server and --user are required\n");
    return false;
  }
  return true;
}

// The first line of the file, or of standard input, without its line end.
bool ReadPassword(const std::string& file, std::string& password) {
  bool read = false;
  if (file.empty()) {
    read = static_cast<bool>(std::getline(std::cin, password)) || !password.empty();
  } else {
    std::ifstream in(file, std::ios::binary);
    read = in && (std::getline(in, password) || !password.empty());
  }
  while (!password.empty() && (password.back() == '\r' || password.back() == '\n'))
    password.pop_back();
  if (!read) std::fprintf(stderr, "receive: no password could be read\n");
  return read;
}

void Wipe(std::string& secret) {
  for (char& c : secret) *static_cast<volatile char*>(&c) = '\0';
  secret.clear();
}

// The call's VT_I4 value, or -1 when the call failed or gave none.
LONG CallValue(Session& session, const char* method, std::vector<VARIANT> params = {}) {
  VARIANT result;
  VariantInit(&result);
  const HRESULT hr = session.Call(method, std::move(params), &result);
  const LONG value = SUCCEEDED(hr) && result.vt == VT_I4 ? result.lVal : -1;
  VariantClear(&result);
  return value;
}

std::string Property(Session& session, const char* name) {
  VARIANT value;
  VariantInit(&value);
  std::string text;
  if (SUCCEEDED(session.GetProp(name, &value))) text = Session::AsText(value);
  VariantClear(&value);
  return text == " " ? std::string() : text;
}

struct Attachment {
  std::string folder;
  std::string name;
};

// GetAttachment has two out parameters, so it is called with an array of
// our own, which Session::Call does not hand back.
bool NextAttachment(Session& session, Attachment& attachment) {
  const LONG number = session.FindMethod("GetAttachment");
  SAFEARRAY* params = SafeArrayCreateVector(VT_VARIANT, 0, 2);
  if (number < 0 || params == nullptr) return false;
  VARIANT result;
  VariantInit(&result);
  const HRESULT hr = session.extender->CallAsFunc(number, &result, &params);
  const bool given = SUCCEEDED(hr) && result.vt == VT_I4 && result.lVal == 1;
  if (given) {
    for (LONG index : {0, 1}) {
      VARIANT out;
      VariantInit(&out);
      SafeArrayGetElement(params, &index, &out);
      (index == 0 ? attachment.folder : attachment.name) = Session::AsText(out);
      VariantClear(&out);
    }
  }
  VariantClear(&result);
  SafeArrayDestroy(params);
  return given;
}

bool SaveMessage(const std::string& dir, const std::string& header, const std::string& text,
                 const std::string& html, const std::vector<Attachment>& attachments) {
  bool saved = MakeFolders(dir) && WriteFile(dir + "/header.txt", header) &&
               WriteFile(dir + "/text.txt", text) &&
               (html.empty() || WriteFile(dir + "/html.html", html));
  for (std::size_t i = 0; saved && i < attachments.size(); ++i) {
    const std::string name = SafeName(attachments[i].name, "attachment" + std::to_string(i + 1));
    saved = MakeFolders(dir + "/attachments") &&
            CopySavedFile(attachments[i].folder + attachments[i].name, dir + "/attachments/" + name);
  }
  return saved;
}

// One message: listed, saved and marked as asked. False when something the
// run was asked for failed.
bool HandleMessage(Session& session, int number, const ReceiveOptions& options,
                   MessageFolders& folders) {
  const std::string subject = Property(session, "SubjectMessage");
  const std::string sender = Property(session, "Client");
  const std::string text = Property(session, "TextMessage");
  const std::string header = Property(session, "Header");
  std::vector<Attachment> attachments;
  for (Attachment next; NextAttachment(session, next);) attachments.push_back(next);
  bool htmlFound = false;
  const std::string html =
      MessageHtml(header, attachments.empty() ? std::string() : attachments[0].folder, folders,
                  htmlFound);

  std::printf("message %d\n  subject: %s\n  from: %s\n  text: %zu bytes\n", number,
              subject.c_str(), sender.c_str(), text.size());
  if (htmlFound)
    std::printf("  html: %zu bytes\n", html.size());
  else
    std::printf("  html: (message folder not found)\n");
  for (const Attachment& attachment : attachments) std::printf("  attachment: %s\n", attachment.name.c_str());

  bool ok = true;
  if (!options.saveDir.empty() &&
      !SaveMessage(options.saveDir + "/" + std::to_string(number), header, text, html, attachments)) {
    std::fprintf(stderr, "receive: message %d could not be saved\n", number);
    ok = false;
  }
  if (options.remove) {
    if (FAILED(session.Call("Delete", {}, nullptr))) {
      std::fprintf(stderr, "receive: message %d could not be marked for deletion\n", number);
      return false;
    }
    std::printf("  marked for deletion\n");
  }
  return ok;
}

}  // namespace

int RunReceive(Session& session, const std::vector<std::string>& args) {
  ReceiveOptions options;
  if (!ParseOptions(args, options)) return 2;
  if (!session.extender) {
    std::fprintf(stderr, "receive: the component offers no ILanguageExtender\n");
    return 1;
  }
  std::string password;
  if (!ReadPassword(options.passwordFile, password)) return 1;
  std::vector<VARIANT> login = {Session::Text(options.server), Session::Text(options.user),
                                Session::Text(password)};
  Wipe(password);
  const LONG connected = CallValue(session, "ConnectForReply", std::move(login));
  if (connected != 1) {
    std::fprintf(stderr, "receive: cannot log in to %s: %s\n", options.server.c_str(),
                 Property(session, "ServerResponseLine").c_str());
    return 1;
  }
  const LONG selected = CallValue(session, "SelectMessages");
  if (selected == -1) {
    std::fprintf(stderr, "receive: the messages could not be received\n");
    CallValue(session, "Disconnect");
    return 1;
  }
  int number = 0;
  bool ok = true;
  MessageFolders folders;
  while (CallValue(session, "GetMessage") == 1) {
    ++number;
    if (!HandleMessage(session, number, options, folders)) {
      ok = false;
      if (options.remove) break;  // Delete failing has closed the connection
    }
  }
  std::printf("%d message%s\n", number, number == 1 ? "" : "s");
  CallValue(session, "Disconnect");
  return ok ? 0 : 1;
}

}  // namespace tavrel::tools
