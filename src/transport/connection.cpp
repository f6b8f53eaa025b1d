// The connection's life: starting the socket layer, connecting with the
// protocol's opening exchange, sending, and QUIT. A failed connect or opening
// returns 0 and leaves the object idle; the reply fields are only ever changed
// by the judges.
#include <string>

#include "platform/socket.h"
#include "platform/sysinfo.h"
#include "transport/commands.h"
#include "transport/mail_connection.h"
#include "transport/server_address.h"

namespace tavrel::transport {
namespace {

// windows-1251 bytes of the socket-layer message: "Неверная версия WinSock"
// and "Ошибка".
constexpr char kBadSocketLayerText[] =
    "\xCD\xE5\xE2\xE5\xF0\xED\xE0\xFF \xE2\xE5\xF0\xF1\xE8\xFF WinSock";
constexpr char kErrorCaption[] = "\xCE\xF8\xE8\xE1\xEA\xE0";

constexpr std::uint16_t kSmtpPort = 25;
constexpr std::uint16_t kPop3Port = 110;

}  // namespace

MailConnection::MailConnection(Timeouts timeouts) : timeouts_(timeouts) {
  socketLayerStarted_ = platform::StartSocketLayer();
  if (!socketLayerStarted_) platform::ShowErrorBox(kBadSocketLayerText, kErrorCaption);
}

MailConnection::~MailConnection() {
  Quit();
  socket_.Close();
  if (socketLayerStarted_) platform::StopSocketLayer();
}

int MailConnection::ConnectServer(const std::string& server, const std::string& user,
                                  const std::string& password, int pop3) {
  if (connected != 0) return 0;
  const bool usePop3 = pop3 != 0;
  std::string host;
  std::uint16_t port = 0;
  if (!detail::SplitServerAddress(server, usePop3 ? kPop3Port : kSmtpPort, host, port)) return 0;
  pending_.clear();
  if (!OpenSocket(host, port)) return 0;
  dialect_ = usePop3 ? Dialect::Pop3 : Dialect::Smtp;
  const bool opened = usePop3 ? LoginPop3(user, password) : OpenSmtp();
  if (!opened) {
    DropConnection();
    return 0;
  }
  protocol = usePop3 ? 2 : 1;
  connected = 1;
  return 1;
}

void MailConnection::Quit() {
  if (connected == 0) return;
  SendText("QUIT\r\n");
  SocketShutdownSend();
  ReadReply();  // read so the server sees an orderly end; the text is not kept
  DropConnection();
}

void MailConnection::DropConnection() {
  SocketClose();
  pending_.clear();
  protocol = 0;
  connected = 0;
}

bool MailConnection::SendText(const std::string& text) {
  if (text.empty()) return true;
  return SocketSend(text.data(), text.size(), timeouts_.ioMs);
}

bool MailConnection::SendCommand(std::string_view head, std::string_view value) {
  std::string line;
  return detail::BuildCommand(head, value, line) && SendText(line);
}

bool MailConnection::OpenSocket(const std::string& host, std::uint16_t port) {
  return socket_.Connect(host, port, timeouts_.connectMs);
}

bool MailConnection::SocketSend(const void* data, std::size_t size, int timeoutMs) {
  return socket_.IsOpen() && socket_.SendAll(data, size, timeoutMs);
}

long long MailConnection::SocketReceive(void* buffer, std::size_t size, int timeoutMs) {
  if (!socket_.IsOpen()) return -1;
  return socket_.Receive(buffer, size, timeoutMs);
}

void MailConnection::SocketShutdownSend() {
  if (socket_.IsOpen()) socket_.ShutdownSend();
}

void MailConnection::SocketClose() {
  if (!socket_.IsOpen()) return;
  socket_.ShutdownBoth();
  socket_.Close();
}

}  // namespace tavrel::transport
