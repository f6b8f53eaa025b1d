// Connection failures and their exit codes.
#include "tavrel-host/failures.h"

#include <cstdio>

#include "tavrel-host/exit_codes.h"
#include "tavrel-host/options.h"
#include "tavrel-host/system.h"

namespace tavrel::tools {
namespace {

// The component's reports of a connection that did not come about or broke
// off: the tool's own probe and the reply say more (and choose the exit
// status), so they are handled as when the component said nothing.
bool SaysOnlyTheNetworkFailed(const std::string& said) {
  for (const char* head : {"Не удается подключиться к серверу", "Сервер не ответил за отведенное",
                           "Соединение с сервером прервано", "Сервер прислал ответ",
                           "Сервер отклонил подключение"})
    if (said.rfind(head, 0) == 0) return true;
  return false;
}

// A 4xx reply may pass; anything else is for good.
int ExitForReply(const std::string& reply) {
  if (reply.empty()) return kExitTempFail;  // no reply at all: the network
  return reply[0] == '4' ? kExitTempFail : kExitUnavailable;
}

}  // namespace

int ReportConnectFailure(const char* who, Session& session, const std::string& server, bool pop3) {
  const ServerParts parts = SplitServer(server, pop3);
  // A secure connection or a server string the component refused: it has
  // said why, on stderr already.
  if (session.host && !session.host->errors.empty() &&
      !SaysOnlyTheNetworkFailed(session.host->errors.back())) {
    const std::string& said = session.host->errors.back();
    if (said.find("отклонил имя пользователя") != std::string::npos) {
      std::fprintf(stderr, "%s: %s port %u refused the login: %s\n", who, parts.host.c_str(),
                   static_cast<unsigned>(parts.port),
                   session.TextProp("ServerResponseLine").c_str());
      return kExitNoPerm;
    }
    // The token endpoint, asked before the server: a refused refresh token
    // is a refused login; an endpoint that could not answer may answer later.
    if (said.find("отклонил токен обновления") != std::string::npos) {
      std::fprintf(stderr, "%s: the token endpoint refused the refresh token\n", who);
      return kExitNoPerm;
    }
    if (said.find("сервер авторизации недоступен") != std::string::npos) {
      std::fprintf(stderr, "%s: the token endpoint cannot be reached\n", who);
      return kExitTempFail;
    }
    if (said.find("Сервер авторизации прислал") != std::string::npos) {
      std::fprintf(stderr, "%s: the token endpoint gave no usable answer\n", who);
      return kExitUnavailable;
    }
    std::fprintf(stderr, "%s: no connection to %s port %u\n", who, parts.host.c_str(),
                 static_cast<unsigned>(parts.port));
    if (said.find("Неверная строка сервера") != std::string::npos ||
        said.find("только по защищенному соединению") != std::string::npos)
      return kExitUsage;
    return kExitUnavailable;
  }
  bool nameFailed = false;
  // The component tells only that it failed; a connection of our own tells why.
  const std::string reason = sys::ConnectFailure(parts.host, parts.port, nameFailed);
  if (!reason.empty()) {
    std::fprintf(stderr, "%s: cannot connect to %s port %u: %s\n", who, parts.host.c_str(),
                 static_cast<unsigned>(parts.port), reason.c_str());
    return nameFailed ? kExitNoHost : kExitUnavailable;
  }
  const std::string reply = session.TextProp("ServerResponseLine");
  if (pop3) {
    std::fprintf(stderr, "%s: %s port %u refused the login: %s\n", who, parts.host.c_str(),
                 static_cast<unsigned>(parts.port), reply.empty() ? "(no reply)" : reply.c_str());
    return reply.rfind("-ERR", 0) == 0 ? kExitNoPerm : kExitUnavailable;
  }
  std::fprintf(stderr, "%s: %s port %u refused the session: %s\n", who, parts.host.c_str(),
               static_cast<unsigned>(parts.port), reply.empty() ? "(no reply)" : reply.c_str());
  return ExitForReply(reply);
}

}  // namespace tavrel::tools
