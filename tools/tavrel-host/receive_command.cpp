// tavrel-host receive: downloads a mailbox through the component's members
// as a host script would (ConnectForReply, SelectMessages, GetMessage, the
// properties, GetAttachment, Delete, Disconnect) and lists each message;
// with --save it copies every message out before Disconnect removes the
// component's files. With --delete a message is marked only once its copy
// is written and closed whole: a message that could not be saved stays on
// the server. The password is never shown.
#include <cstdio>
#include <string>
#include <vector>

#include "tavrel-host/exit_codes.h"
#include "tavrel-host/failures.h"
#include "tavrel-host/options.h"
#include "tavrel-host/receive_files.h"
#include "tavrel-host/subcommands.h"
#include "tavrel-host/system.h"
#include "tavrel-host/protocol_log.h"
#include "tavrel-host/transcript.h"

namespace tavrel::tools {
namespace {

struct ReceiveOptions {
  std::string server;
  std::string user;
  std::string passwordFile;
  std::string saveDir;
  bool remove = false;
  bool verbose = false;
  bool newOnly = false;
  bool markRead = false;
  std::string max;
  std::string maxSize;
  std::string folder;
  std::string moveTo;
  std::string logFile;  // --log
};

// The seen-list of --new-only, beside the numbered message folders.
constexpr char kSeenListName[] = "seen-list.txt";

// %XX for what the server string reads as its own syntax; the rest goes as
// it is, windows-1251 once the component has it.
std::string Escaped(const std::string& value, bool inPath) {
  std::string out;
  static const char kHex[] = "0123456789ABCDEF";
  for (const char c : value) {
    if (c == '%' || c == '&' || c == '?' || c == '#' || (!inPath && c == '/') ||
        static_cast<unsigned char>(c) < 0x20) {
      out += '%';
      out += kHex[static_cast<unsigned char>(c) >> 4];
      out += kHex[static_cast<unsigned char>(c) & 15];
    } else {
      out += c;
    }
  }
  return out;
}

// The server string with the folder and the options the flags ask for.
std::string ServerWithOptions(const ReceiveOptions& o) {
  std::string server = o.server;
  std::string query;
  const std::size_t question = server.find('?');
  if (question != std::string::npos) {
    query = server.substr(question + 1);
    server.erase(question);
  }
  if (!o.folder.empty()) {
    if (!server.empty() && server.back() == '/') server.pop_back();
    server += "/" + Escaped(o.folder, true);
  }
  const auto add = [&](const std::string& name, const std::string& value) {
    if (!query.empty()) query += '&';
    query += name + "=" + Escaped(value, false);
  };
  if (o.newOnly) add("seen", o.saveDir + sys::Separator() + kSeenListName);
  if (!o.max.empty()) add("max", o.max);
  if (!o.maxSize.empty()) add("maxsize", o.maxSize);
  if (!o.moveTo.empty()) add("moveto", o.moveTo);
  return query.empty() ? server : server + "?" + query;
}

int Usage(const std::string& why) {
  std::fprintf(stderr, "receive: %s (tavrel-host receive --help)\n", why.c_str());
  return kExitUsage;
}

int ParseOptions(const std::vector<std::string>& args, ReceiveOptions& options) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--delete" || arg == "-v" || arg == "--verbose" || arg == "--new-only" ||
        arg == "--mark-read") {
      (arg == "--delete"     ? options.remove
       : arg == "--new-only" ? options.newOnly
       : arg == "--mark-read" ? options.markRead
                              : options.verbose) = true;
      continue;
    }
    if (arg.rfind("--", 0) != 0) return Usage("unexpected argument \"" + arg + "\"");
    if (i + 1 >= args.size()) return Usage("\"" + arg + "\" wants a value");
    const std::string& value = args[++i];
    if (arg == "--server") options.server = value;
    else if (arg == "--user") options.user = value;
    else if (arg == "--password-file") options.passwordFile = value;
    else if (arg == "--log") options.logFile = value;
    else if (arg == "--save") options.saveDir = value;
    else if (arg == "--max") options.max = value;
    else if (arg == "--max-size") options.maxSize = value;
    else if (arg == "--folder") options.folder = value;
    else if (arg == "--move-to") options.moveTo = value;
    else return Usage("unknown option \"" + arg + "\"");
  }
  if (options.server.empty() || options.user.empty())
    return Usage("--server and --user are required");
  if (options.newOnly && options.saveDir.empty())
    return Usage("--new-only keeps its list in the --save folder");
  const auto digits = [](const std::string& text) {
    return !text.empty() && text.size() <= 18 && text.find_first_not_of("0123456789") == std::string::npos;
  };
  if (!options.max.empty() && (!digits(options.max) || options.max.size() > 9 || std::stol(options.max) < 1))
    return Usage("--max wants a number of messages from 1");
  if (!options.maxSize.empty() && !digits(options.maxSize))
    return Usage("--max-size wants a number of bytes");
  const bool imap = options.server.rfind("imap", 0) == 0 || options.server.rfind("IMAP", 0) == 0;
  if ((!options.folder.empty() || !options.moveTo.empty() || options.markRead) && !imap)
    return Usage("--folder, --move-to and --mark-read are for imaps:// and imap+starttls://");
  if ((options.newOnly || !options.max.empty() || !options.maxSize.empty()) &&
      options.server.find("://") == std::string::npos)
    return Usage("--new-only, --max and --max-size need a pop3s://, pop3+stls://, imaps:// or "
                 "imap+starttls:// server");
  return kExitOk;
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
  // The component puts the folder into element 0 and the name into element 1 of params. A result
  // of 1 as VT_I4 means both were given; anything else ends the caller's loop.
  const HRESULT hr = session.extender->CallAsFunc(number, &result, &params);
  const bool given = SUCCEEDED(hr) && result.vt == VT_I4 && result.lVal == 1;
  if (given) {
    for (LONG index : {0, 1}) {
      VARIANT out;
      VariantInit(&out);
      // SafeArrayGetElement copies the element, so out has to be cleared here although the array
      // is destroyed below.
      SafeArrayGetElement(params, &index, &out);
      (index == 0 ? attachment.folder : attachment.name) = Session::AsText(out);
      VariantClear(&out);
    }
  }
  VariantClear(&result);
  SafeArrayDestroy(params);
  return given;
}

struct Message {
  std::string subject, sender, text, header, html;
  bool htmlFound = false;
  std::vector<Attachment> attachments;
};

bool SaveMessage(const std::string& saveDir, long& folderNumber, const Message& message,
                 bool durable, std::string& error) {
  SavedMessage saved(durable);
  if (!saved.Create(saveDir, error)) return false;
  bool ok = saved.Write("header.txt", WithSystemLineEnds(message.header), error) &&
            saved.Write("text.txt", WithSystemLineEnds(message.text), error) &&
            (message.html.empty() || saved.Write("html.html", HtmlDeclaredUtf8(message.html), error));
  if (ok && !message.attachments.empty()) ok = saved.MakeSubfolder("attachments", error);
  for (std::size_t i = 0; ok && i < message.attachments.size(); ++i) {
    const Attachment& a = message.attachments[i];
    const std::string name = SafeName(a.name, "attachment" + std::to_string(i + 1));
    ok = saved.Copy(a.folder + a.name, std::string("attachments") + sys::Separator() + name, error);
  }
  if (ok) ok = saved.Finish(folderNumber, error);
  if (!ok) {
    error = saved.Folder() + ": " + error;
    saved.Discard();
  }
  return ok;
}

// Everything through the component's members: the properties, and the
// files GetAttachment names.
Message ReadMessage(Session& session) {
  Message m;
  m.subject = session.TextProp("SubjectMessage");
  m.sender = session.TextProp("Client");
  m.text = session.TextProp("TextMessage");
  m.header = session.TextProp("Header");
  for (Attachment next; NextAttachment(session, next);) m.attachments.push_back(next);
  m.htmlFound = session.FindProp("HtmlMessage") >= 0;
  if (m.htmlFound) m.html = session.TextProp("HtmlMessage");
  return m;
}

void PrintMessage(int number, const Message& m) {
  std::printf("message %d\n  subject: %s\n  from: %s\n  text: %zu bytes\n", number,
              m.subject.c_str(), m.sender.c_str(), m.text.size());
  if (m.htmlFound)
    std::printf("  html: %zu bytes\n", m.html.size());
  else
    std::printf("  html: (this component has no HtmlMessage)\n");
  for (const Attachment& a : m.attachments) std::printf("  attachment: %s\n", a.name.c_str());
}

// The server's id and size, and whether only the header came (--max-size).
void PrintIdentity(Session& session) {
  if (session.FindProp("MessageUID") < 0) return;
  const std::string id = session.TextProp("MessageUID");
  std::printf("  id: %s\n  size: %s\n", id == " " ? "" : id.c_str(),
              session.TextProp("MessageSize").c_str());
  if (session.TextProp("MessageComplete") == "0") std::printf("  complete: no (header only)\n");
}

}  // namespace

int CheckReceive(const std::vector<std::string>& args) {
  ReceiveOptions options;
  return ParseOptions(args, options);
}

int RunReceive(Session& session, const std::vector<std::string>& args) {
  ReceiveOptions options;
  if (const int parsed = ParseOptions(args, options); parsed != kExitOk) return parsed;
  if (!session.extender) {
    std::fprintf(stderr, "receive: the component offers no ILanguageExtender\n");
    return kExitUnavailable;
  }
  std::string error;
  if (!options.saveDir.empty() && !PrepareSaveFolder(options.saveDir, error)) {
    std::fprintf(stderr, "receive: cannot save into %s: %s\n", options.saveDir.c_str(),
                 error.c_str());
    return kExitCantCreate;
  }
  if (const int ca = CheckCaFile("receive", options.server, true); ca != kExitOk) return ca;
  std::string password;
  const std::string withOptions = ServerWithOptions(options);
  const ServerParts parts = SplitServer(options.server, true);
  if (const int got = ObtainPassword("receive", options.passwordFile, parts.host, options.user,
                                     password);
      got != kExitOk)
    return got;
  ProtocolLog log;
  if (!log.Begin(session, options.logFile, options.verbose, "receive") && !options.logFile.empty()) {
    Wipe(password);
    return kExitUnavailable;
  }
  TranscriptRelay relay;
  const std::string server =
      relay.Route(withOptions, true, options.verbose && !log.Active(), "receive", password);
  std::vector<VARIANT> login = {Session::Text(server), Session::Text(options.user),
                                Session::Text(password)};
  Wipe(password);
  const bool connected = session.CallValue("ConnectForReply", std::move(login)) == 1;
  log.Show();
  if (!connected) return ReportConnectFailure("receive", session, options.server, true);
  const bool selected = session.CallValue("SelectMessages") != -1;
  log.Show();
  if (!selected) {
    std::fprintf(stderr, "receive: the messages could not be received\n");
    session.CallValue("Disconnect");
    relay.Stop();
    log.Show();
    return kExitTempFail;
  }
  int number = 0;
  int result = kExitOk;
  int kept = 0;
  std::vector<std::string> names;
  long folderNumber = 1;
  if (!options.saveDir.empty() && sys::ListFolder(options.saveDir, names, error))
    folderNumber = NextFolderNumber(names);
  while (session.CallValue("GetMessage") == 1) {
    ++number;
    const Message message = ReadMessage(session);
    PrintMessage(number, message);
    PrintIdentity(session);
    if (!options.saveDir.empty()) {
      if (SaveMessage(options.saveDir, folderNumber, message, options.remove, error)) {
        std::printf("  saved: %s%c%ld\n", options.saveDir.c_str(), sys::Separator(), folderNumber);
        ++folderNumber;
      } else {
        std::fprintf(stderr, "receive: message %d could not be saved: %s%s\n", number,
                     error.c_str(), options.remove ? "; it stays on the server" : "");
        result = kExitCantCreate;
        ++kept;
        continue;  // never deleted
      }
    }
    if (options.markRead) {
      if (session.CallValue("MarkRead") == 1) {
        std::printf("  marked as read\n");
      } else {
        std::fprintf(stderr, "receive: message %d could not be marked as read\n", number);
        result = kExitTempFail;
      }
    }
    if (options.remove || !options.moveTo.empty()) {
      if (FAILED(session.Call("Delete", {}, nullptr))) {
        // The component has closed the connection: nothing more is marked.
        std::fprintf(stderr, "receive: message %d could not be %s\n", number,
                     options.moveTo.empty() ? "marked for deletion" : "moved");
        result = kExitTempFail;
        break;
      }
      std::printf(options.moveTo.empty() ? "  marked for deletion\n" : "  moved to %s\n",
                  options.moveTo.c_str());
    }
  }
  std::printf("%d message%s\n", number, number == 1 ? "" : "s");
  if (kept) std::fprintf(stderr, "receive: %d message%s not saved\n", kept, kept == 1 ? "" : "s");
  session.CallValue("Disconnect");
  relay.Stop();
  log.Show();
  return result;
}

}  // namespace tavrel::tools
