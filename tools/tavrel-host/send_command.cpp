// tavrel-host send: sends one message, or --count copies of it, through the
// component's members as a host script would (ConnectForSending,
// CreateMessage, the properties, AddAttachment, AddInlineImage, AddHeader,
// one Send per copy, Disconnect), then prints the server's last reply and
// the Message-ID of each message sent. Every file is checked before
// connecting.
// The component's own reports and status line reach stderr through the
// host connection.
#include <cstdio>
#include <iostream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "tavrel-host/exit_codes.h"
#include "tavrel-host/failures.h"
#include "tavrel-host/input_text.h"
#include "tavrel-host/options.h"
#include "tavrel-host/subcommands.h"
#include "tavrel-host/system.h"
#include "tavrel-host/protocol_log.h"
#include "tavrel-host/transcript.h"

namespace tavrel::tools {
namespace {

struct Attachment {
  std::string path, name;  // name "" the file's own
};

struct SendOptions {
  std::string server, from, subject, text, textFile, htmlFile, user, passwordFile;
  std::vector<std::string> to, cc, bcc, replyTo;
  std::vector<Attachment> attachments;
  std::vector<std::pair<std::string, std::string>> inlineImages;  // path, content id
  std::vector<std::pair<std::string, std::string>> headers;       // name, value
  std::string receiptTo, inReplyTo;
  LONG priority = 0;
  bool partial = false;
  LONG notify = 0;
  bool textGiven = false;
  bool verbose = false;
  std::string logFile;  // --log
  LONG charset = 0;
  LONG encoding = 0;
  long count = 1;
};

// PATH[=NAME]: a value that names a file as a whole is a path, so a file
// name holding "=" still attaches; else the name follows the first "=".
Attachment ParseAttach(const std::string& value) {
  std::string error;
  const std::size_t eq = value.find('=');
  if (eq == std::string::npos || eq == 0 || sys::CheckReadable(value, error)) return {value, ""};
  return {value.substr(0, eq), value.substr(eq + 1)};
}

bool ParsePriority(const std::string& value, LONG& priority) {
  if (value == "normal") priority = 0;
  else if (value == "high") priority = 1;
  else if (value == "low") priority = 2;
  else return false;
  return true;
}

// "success,failure,delay", any of them, in any order.
bool ParseNotify(const std::string& value, LONG& notify) {
  notify = 0;
  std::size_t start = 0;
  // Each round takes one word.
  for (;;) {
    const std::size_t comma = value.find(',', start);
    const std::string word = value.substr(start, comma == std::string::npos ? comma : comma - start);
    if (word == "success") notify |= 1;
    else if (word == "failure") notify |= 2;
    else if (word == "delay") notify |= 4;
    else return false;
    if (comma == std::string::npos) return true;
    start = comma + 1;
  }
}

int Usage(const std::string& why) {
  std::fprintf(stderr, "send: %s (tavrel-host send --help)\n", why.c_str());
  return kExitUsage;
}

int ParseOptions(const std::vector<std::string>& args, SendOptions& options) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "-v" || arg == "--verbose") {
      options.verbose = true;
      continue;
    }
    if (arg == "--partial") {
      options.partial = true;
      continue;
    }
    if (arg.rfind("--", 0) != 0) return Usage("unexpected argument \"" + arg + "\"");
    if (i + 1 >= args.size()) return Usage("\"" + arg + "\" wants a value");
    const std::string& value = args[++i];
    if (arg == "--server") options.server = value;
    else if (arg == "--from") options.from = value;
    else if (arg == "--to") options.to.push_back(value);
    else if (arg == "--cc") options.cc.push_back(value);
    else if (arg == "--bcc") options.bcc.push_back(value);
    else if (arg == "--reply-to") options.replyTo.push_back(value);
    else if (arg == "--subject") options.subject = value;
    else if (arg == "--text") options.text = value, options.textGiven = true;
    else if (arg == "--text-file") options.textFile = value;
    else if (arg == "--html-file") options.htmlFile = value;
    else if (arg == "--attach") options.attachments.push_back(ParseAttach(value));
    else if (arg == "--inline") {
      const std::size_t eq = value.rfind('=');
      if (eq == std::string::npos || eq == 0 || eq + 1 == value.size())
        return Usage("--inline wants PATH=CID");
      options.inlineImages.emplace_back(value.substr(0, eq), value.substr(eq + 1));
    } else if (arg == "--header") {
      const std::size_t colon = value.find(':');
      if (colon == std::string::npos || colon == 0) return Usage("--header wants \"Name: value\"");
      const std::size_t start = value.find_first_not_of(' ', colon + 1);
      options.headers.emplace_back(value.substr(0, colon),
                                   start == std::string::npos ? "" : value.substr(start));
    } else if (arg == "--priority") {
      if (!ParsePriority(value, options.priority)) return Usage("--priority wants high, normal or low");
    } else if (arg == "--receipt-to") options.receiptTo = value;
    else if (arg == "--in-reply-to") options.inReplyTo = value;
    else if (arg == "--notify") {
      if (!ParseNotify(value, options.notify))
        return Usage("--notify wants success, failure or delay, separated by commas");
    }
    else if (arg == "--user") options.user = value;
    else if (arg == "--password-file") options.passwordFile = value;
    else if (arg == "--log") options.logFile = value;
    else if (arg == "--charset") {
      if (!ParseCharset(value, options.charset))
        return Usage("unknown charset \"" + value + "\" (0-7 or a name such as koi8-r)");
    } else if (arg == "--encoding") {
      if (!ParseEncoding(value, options.encoding))
        return Usage("unknown encoding \"" + value + "\" (0, qp, 1 or 8bit)");
    } else if (arg == "--count") {
      if (!ParseCount(value, options.count)) return Usage("--count wants a number of 1 or more");
    } else {
      return Usage("unknown option \"" + arg + "\"");
    }
  }
  if (options.server.empty() || options.from.empty() || options.to.empty())
    return Usage("--server, --from and --to are required");
  if (options.textGiven && !options.textFile.empty())
    return Usage("give --text or --text-file, not both");
  if (options.charset == 7 && options.encoding > 0)
    return Usage("ucs-2 (charset 7) goes only with quoted-printable");
  return kExitOk;
}

// A bare mailbox gets the angle brackets the component looks for.
std::string AddressLine(const std::string& line) {
  if (line.find('<') != std::string::npos) return line;
  return "<" + line + ">";
}

std::string AddressList(const std::vector<std::string>& lines) {
  std::string list;
  // list is still empty only for the first entry, so the comma falls between entries. AddressLine
  // brackets each entry on its own before it is joined.
  for (const std::string& line : lines) list += (list.empty() ? "" : ", ") + AddressLine(line);
  return list;
}

// The component takes the file name after the last folder separator, so a
// bare name is given one.
std::string WithFolder(const std::string& path) {
  // Where the separator is a backslash, either slash counts as a folder; elsewhere only the
  // forward slash does. A plain a.txt becomes ./a.txt there, while docs/a.txt passes unchanged.
  if (path.find_first_of(sys::Separator() == '\\' ? "\\/" : "/") != std::string::npos) return path;
  return std::string(".") + sys::Separator() + path;
}

// A text for the component: refused when windows-1251, in which the
// component keeps it, lacks one of its characters.
int CheckFits(const std::string& what, const std::string& text) {
  Unrepresentable found;
  if (!FindUnrepresentable(text, found)) return kExitOk;
  std::fprintf(stderr, "send: %s, %s\n", what.c_str(), DescribeUnrepresentable(found).c_str());
  return kExitDataErr;
}

int ReadInput(const std::string& path, const char* what, std::string& text) {
  std::string error;
  std::string bytes;
  if (path == "-") {
    bytes.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
  } else if (!sys::ReadWholeFile(path, bytes, error)) {
    std::fprintf(stderr, "send: cannot read the %s %s: %s\n", what, path.c_str(), error.c_str());
    return kExitNoInput;
  }
  text = InputTextToUtf8(bytes);
  return CheckFits(std::string("the ") + what + " " + (path == "-" ? "on standard input" : path),
                   text);
}

// Every text of the command line, checked as the files are.
int CheckTexts(const SendOptions& options) {
  std::vector<std::pair<std::string, const std::string*>> texts = {
      {"--from", &options.from}, {"--subject", &options.subject}};
  if (options.textGiven) texts.emplace_back("--text", &options.text);
  texts.emplace_back("--receipt-to", &options.receiptTo);
  for (const Attachment& a : options.attachments) texts.emplace_back("--attach", &a.name);
  for (const auto& [name, value] : options.headers) texts.emplace_back("--header", &value);
  for (const auto* list : {&options.to, &options.cc, &options.bcc, &options.replyTo})
    for (const std::string& line : *list) texts.emplace_back("an address", &line);
  for (const auto& [what, text] : texts)
    if (const int fits = CheckFits(what, *text); fits != kExitOk) return fits;
  return kExitOk;
}

int CheckFiles(const SendOptions& options) {
  std::string error;
  for (const Attachment& a : options.attachments) {
    if (!sys::CheckReadable(a.path, error)) {
      std::fprintf(stderr, "send: cannot read the attachment %s: %s\n", a.path.c_str(), error.c_str());
      return kExitNoInput;
    }
  }
  for (const auto& [path, cid] : options.inlineImages) {
    if (!sys::CheckReadable(path, error)) {
      std::fprintf(stderr, "send: cannot read the inline image %s: %s\n", path.c_str(), error.c_str());
      return kExitNoInput;
    }
  }
  return kExitOk;
}

// An empty list counts as success without touching the property, so a component without CopyTo
// still works when --cc is not used.
bool SetList(Session& session, const char* property, const std::vector<std::string>& lines) {
  return lines.empty() || session.SetTextProp(property, AddressList(lines));
}

bool CreateOne(Session& session, const SendOptions& options, const std::string& html) {
  if (FAILED(session.Call("CreateMessage",
                          {Session::Int(options.charset), Session::Int(options.encoding)},
                          nullptr)))
    return false;
  if (!session.SetTextProp("From", AddressLine(options.from)) ||
      !session.SetTextProp("Client", AddressList(options.to)) ||
      !session.SetTextProp("SubjectMessage", options.subject) ||
      !session.SetTextProp("TextMessage", options.text) ||
      !SetList(session, "CopyTo", options.cc) || !SetList(session, "BlindCopyTo", options.bcc) ||
      !SetList(session, "ReplyTo", options.replyTo))
    return false;
  if (!options.htmlFile.empty() && !session.SetTextProp("HtmlMessage", html)) return false;
  for (const Attachment& a : options.attachments) {
    std::vector<VARIANT> args = {Session::Text(WithFolder(a.path))};
    if (!a.name.empty()) args.push_back(Session::Text(a.name));
    if (FAILED(session.Call("AddAttachment", std::move(args), nullptr))) return false;
  }
  for (const auto& [path, cid] : options.inlineImages)
    if (session.CallValue("AddInlineImage", {Session::Text(WithFolder(path)), Session::Text(cid)}) != 1)
      return false;
  for (const auto& [name, value] : options.headers)
    if (session.CallValue("AddHeader", {Session::Text(name), Session::Text(value)}) != 1) return false;
  if (options.priority != 0 && !session.SetTextProp("Priority", std::to_string(options.priority)))
    return false;
  if (!options.receiptTo.empty() && !session.SetTextProp("ReadReceiptTo", AddressLine(options.receiptTo)))
    return false;
  if (!options.inReplyTo.empty() && !session.SetTextProp("InReplyTo", options.inReplyTo)) return false;
  return true;
}

}  // namespace

// Parses only, without a session or a look at the files. The options are thrown away, and RunSend
// parses its arguments again.
int CheckSend(const std::vector<std::string>& args) {
  SendOptions options;
  return ParseOptions(args, options);
}

int RunSend(Session& session, const std::vector<std::string>& args) {
  SendOptions options;
  if (const int parsed = ParseOptions(args, options); parsed != kExitOk) return parsed;
  if (!options.textFile.empty())
    if (const int read = ReadInput(options.textFile, "text file", options.text); read != kExitOk)
      return read;
  std::string html;
  if (!options.htmlFile.empty())
    if (const int read = ReadInput(options.htmlFile, "HTML file", html); read != kExitOk)
      return read;
  if (const int checked = CheckFiles(options); checked != kExitOk) return checked;
  if (const int fits = CheckTexts(options); fits != kExitOk) return fits;
  if (const int ca = CheckCaFile("send", options.server, false); ca != kExitOk) return ca;
  if (!session.extender) {
    std::fprintf(stderr, "send: the component offers no ILanguageExtender\n");
    return kExitUnavailable;
  }
  // Options that need members of newer components are refused before connecting.
  const struct {
    bool wanted;
    const char* property;
    const char* option;
  } needs[] = {{!options.cc.empty(), "CopyTo", "--cc"},
               {!options.bcc.empty(), "BlindCopyTo", "--bcc"},
               {!options.replyTo.empty(), "ReplyTo", "--reply-to"},
               {!options.htmlFile.empty(), "HtmlMessage", "--html-file"},
               {options.priority != 0, "Priority", "--priority"},
               {!options.receiptTo.empty(), "ReadReceiptTo", "--receipt-to"},
               {!options.inReplyTo.empty(), "InReplyTo", "--in-reply-to"},
               {options.partial, "PartialDelivery", "--partial"},
               {options.notify != 0, "DeliveryNotify", "--notify"}};
  for (const auto& need : needs) {
    if (need.wanted && session.FindProp(need.property) < 0) {
      std::fprintf(stderr, "send: %s needs a component with the %s property\n", need.option,
                   need.property);
      return kExitUnavailable;
    }
  }
  const struct {
    bool wanted;
    const char* method;
    const char* option;
  } methodNeeds[] = {{!options.inlineImages.empty(), "AddInlineImage", "--inline"},
                     {!options.headers.empty(), "AddHeader", "--header"}};
  for (const auto& need : methodNeeds) {
    if (need.wanted && session.FindMethod(need.method) < 0) {
      std::fprintf(stderr, "send: %s needs a component with the %s method\n", need.option,
                   need.method);
      return kExitUnavailable;
    }
  }
  std::string password;
  if (!options.user.empty()) {
    const ServerParts parts = SplitServer(options.server, false);
    if (const int got = ObtainPassword("send", options.passwordFile, parts.host, options.user,
                                       password);
        got != kExitOk)
      return got;
  }
  ProtocolLog log;
  if (!log.Begin(session, options.logFile, options.verbose, "send") && !options.logFile.empty())
    return kExitUnavailable;
  TranscriptRelay relay;
  const std::string server =
      relay.Route(options.server, false, options.verbose && !log.Active(), "send", password);
  std::vector<VARIANT> connect = {Session::Text(server)};
  if (!options.user.empty()) {
    connect.push_back(Session::Text(options.user));
    connect.push_back(Session::Text(password));
    Wipe(password);
  }
  const bool connected = session.CallValue("ConnectForSending", std::move(connect)) == 1;
  log.Show();
  if (!connected) return ReportConnectFailure("send", session, options.server, false);
  bool sent = true;
  if (options.partial) sent = session.SetTextProp("PartialDelivery", "1");
  if (sent && options.notify != 0) sent = session.SetTextProp("DeliveryNotify", std::to_string(options.notify));
  // One Send per copy, so each copy's Message-ID can be read after it; the
  // commands on the wire are the same as for one Send of them all.
  const bool ids = session.FindProp("MessageID") >= 0;
  std::vector<std::string> messageIds;
  for (long i = 0; sent && i < options.count; ++i) {
    sent = CreateOne(session, options, html) && SUCCEEDED(session.Call("Send", {}, nullptr));
    if (sent && ids) messageIds.push_back(session.TextProp("MessageID"));
  }
  const std::string reply = session.TextProp("ServerResponseLine");
  std::printf("%s\n", reply.c_str());
  for (const std::string& id : messageIds) std::printf("Message-ID: %s\n", id.c_str());
  session.Call("Disconnect", {}, nullptr);
  relay.Stop();
  log.Show();
  if (sent) return kExitOk;
  // The component names a failed exchange with the server as a network
  // failure; its other refusals are of what it was given.
  const std::vector<std::string>& reports = session.host->errors;
  const bool network = !reports.empty() && reports.back().find("сетевой") != std::string::npos;
  if (network) return reply.empty() || reply[0] != '5' ? kExitTempFail : kExitUnavailable;
  return kExitDataErr;
}

}  // namespace tavrel::tools
