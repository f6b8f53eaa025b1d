// ConnectForSending, ConnectForReply and Disconnect: opening and closing the
// component's one mail connection. A failed connection is not an error of
// the call: the script sees the value 0, ServerResponseLine and ErrorCode.
#include "host/addin.h"
#include "host/cp1251_literal.h"
#include "host/variant_args.h"

namespace tavrel::host {
namespace {

constexpr auto kAlreadyConnected = Cp1251(u8"Имеется активное подключение!");

}  // namespace

int AddIn::MethodConnectForSending(VARIANT* result, SAFEARRAY** params) {
  if (mode != kModeIdle) {
    ResetComponent();
    ReportError(kAlreadyConnected);
    return 0;
  }
  SAFEARRAY* array = params != nullptr ? *params : nullptr;
  const std::string server = GetStringParam(array, 0);
  const int connected = connection.ConnectServer(server, "", "", 0);
  TakeServerReply();
  SetIntVariant(result, connected == 1 ? 1 : 0);
  if (connected == 1) mode = kModeSending;
  return 1;
}

int AddIn::MethodConnectForReply(VARIANT* result, SAFEARRAY** params) {
  if (mode != kModeIdle) {
    ResetComponent();
    ReportError(kAlreadyConnected);
    return 0;
  }
  SAFEARRAY* array = params != nullptr ? *params : nullptr;
  const std::string server = GetStringParam(array, 0);
  const std::string user = GetStringParam(array, 1);
  const std::string password = GetStringParam(array, 2);
  const int connected = connection.ConnectServer(server, user, password, 1);
  TakeServerReply();
  SetIntVariant(result, connected == 1 ? 1 : 0);
  mode = connected == 1 ? kModeReceiving : kModeIdle;
  return 1;
}

int AddIn::MethodDisconnect(VARIANT*, SAFEARRAY**) {
  connection.Quit();
  FreeMessages();
  mode = kModeIdle;
  return 1;
}

}  // namespace tavrel::host
