// ConnectForSending, ConnectForReply and Disconnect: opening and closing the
// component's one mail connection. A connection that fails is not an error
// of the call: the script sees the value 0, ServerResponseLine and
// ErrorCode, and the error log says why (no such host, refused, timed out,
// the server's refusal, a TLS failure and which), plain or secure; the
// password never appears in what is reported.
#include "charset/cp1251.h"
#include "host/addin.h"
#include "host/cp1251_literal.h"
#include "host/variant_args.h"
#include "transport/imap_session.h"
#include "transport/secrets.h"

namespace tavrel::host {
namespace {

using transport::ConnectFault;
using transport::ServerStringFault;

// Opens and closes the one mail connection and keeps the component's mode in step with it: idle
// before a connect, sending or receiving after one, idle again after a disconnect. Both connect
// methods take the same path: refuse unless idle, copy the arguments, call ConnectServer, wipe the
// secrets, record the server's reply and any new refresh token, then turn the fault stored in the
// connection into one of these windows-1251 texts. Receiving adds a step, the list of messages
// already seen, which can still undo a connection that succeeded. The int a method returns says
// whether the call worked; the outcome of connecting goes into the result variant.
constexpr auto kAlreadyConnected = Cp1251(u8"Имеется активное подключение!");
constexpr auto kUnknownScheme = Cp1251(
    u8"Неверная строка сервера: неизвестная схема (допустимы smtps://, smtp+starttls://, "
    u8"pop3s://, pop3+stls://, imaps://, imap+starttls://)!");
constexpr auto kSchemeForSending =
    Cp1251(u8"Неверная строка сервера: для отправки используйте smtps:// или smtp+starttls://!");
constexpr auto kSchemeForReceiving = Cp1251(
    u8"Неверная строка сервера: для получения используйте pop3s://, pop3+stls://, imaps:// или "
    u8"imap+starttls://!");
constexpr auto kSchemeWithoutSlashes = Cp1251(
    u8"Неверная строка сервера: после схемы пишется \"://\" (например, smtps://сервер)!");
constexpr auto kEmptyHost = Cp1251(u8"Неверная строка сервера: не указано имя сервера!");
constexpr auto kBadPort = Cp1251(u8"Неверная строка сервера: неверный номер порта!");
constexpr auto kUnknownOption = Cp1251(
    u8"Неверная строка сервера: неизвестный параметр (допустимы auth=, ca=, oauth=, client_id=, "
    u8"client_secret= и scope=)!");
constexpr auto kOAuthIncomplete = Cp1251(
    u8"Неверная строка сервера: для oauth= нужен client_id=, а auth= может быть только xoauth2!");
// The receiving counterpart of kUnknownOption: it also names seen=, max=, maxsize=, unseen= and
// moveto=. ServerStringMessage picks between the two, so an option added to one direction belongs
// in that direction's text.
constexpr auto kUnknownReceiveOption = Cp1251(
    u8"Неверная строка сервера: неизвестный параметр (допустимы auth=, ca=, oauth=, client_id=, "
    u8"client_secret=, scope=, seen=, max=, maxsize=, unseen= и moveto=)!");
constexpr auto kOptionForImap = Cp1251(
    u8"Неверная строка сервера: папка, unseen= и moveto= есть только у imaps:// и "
    u8"imap+starttls://!");
constexpr auto kNoSuchFolder = Cp1251(u8"На сервере нет такой папки!");
constexpr auto kNoUniqueIds = Cp1251(
    u8"Сервер не сообщает идентификаторы сообщений (UIDL): параметр seen= с ним невозможен!");
constexpr auto kSeenListForeign = Cp1251(
    u8"Файл из параметра seen= не является списком полученных сообщений; он оставлен как есть!");
constexpr auto kSeenListUnreadable = Cp1251(u8"Не удается прочитать файл из параметра seen=!");
constexpr auto kCannotReceiveList = Cp1251(u8"Не удается получить сообщения!");
constexpr auto kBadOptionValue = Cp1251(
    u8"Неверная строка сервера: неверное значение параметра (auth=plain, login или xoauth2; "
    u8"ca=путь к файлу; oauth=google, microsoft, yandex, mailru или https://адрес)!");
constexpr auto kLoginWithoutTls = Cp1251(
    u8"Имя пользователя и пароль передаются только по защищенному соединению: укажите сервер "
    u8"как smtps://сервер или smtp+starttls://сервер!");
constexpr auto kTlsNotOffered = Cp1251(u8"Сервер не поддерживает защищенное соединение!");
constexpr auto kTlsFailed = Cp1251(u8"Не удается установить защищенное соединение с сервером!");
constexpr auto kDataBeforeTls = Cp1251(
    u8"Не удается установить защищенное соединение: сервер прислал данные до его начала!");
constexpr auto kCertUntrusted = Cp1251(u8"Сертификат сервера не является доверенным!");
constexpr auto kCertExpired = Cp1251(u8"Срок действия сертификата сервера истек!");
constexpr auto kCertWrongName = Cp1251(u8"Сертификат сервера выдан для другого имени!");
constexpr auto kCertWeak =
    Cp1251(u8"Сертификат сервера подписан устаревшим алгоритмом или слишком коротким ключом!");
constexpr auto kCaUnreadable =
    Cp1251(u8"Не удается прочитать сертификаты из файла, указанного в параметре ca=!");
constexpr auto kAuthRefused = Cp1251(u8"Сервер отклонил имя пользователя или пароль!");
constexpr auto kNoSuchHost = Cp1251(u8"Не удается подключиться к серверу: имя сервера не найдено!");
constexpr auto kConnectRefused = Cp1251(
    u8"Не удается подключиться к серверу: подключение отклонено (на этом порту сервер не работает)!");
constexpr auto kUnreachable =
    Cp1251(u8"Не удается подключиться к серверу: сервер недоступен (нет маршрута в его сеть)!");
constexpr auto kConnectTimedOut =
    Cp1251(u8"Не удается подключиться к серверу: сервер не отвечает (истекло время ожидания)!");
constexpr auto kConnectFailed = Cp1251(u8"Не удается подключиться к серверу!");
constexpr auto kReplyTimedOut =
    Cp1251(u8"Сервер не ответил за отведенное время (Ошибка сетевой подсистемы)!");
constexpr auto kServerRefused =
    Cp1251(u8"Сервер отклонил подключение (его ответ - в СтрокаОтветаСервера)!");
constexpr auto kImplicitTlsSmtp = Cp1251(
    u8"Сервер ждет защищенное соединение с первого байта (порт 465 ожидает smtps://): укажите "
    u8"сервер как smtps://сервер!");
constexpr auto kImplicitTlsPop3 = Cp1251(
    u8"Сервер ждет защищенное соединение с первого байта (порт 995 ожидает pop3s://): укажите "
    u8"сервер как pop3s://сервер!");
constexpr auto kLineBreakInLogin =
    Cp1251(u8"Имя пользователя или пароль содержит перевод строки: ничего не отправлено!");
constexpr auto kTokenUnreachable =
    Cp1251(u8"Не удается получить токен доступа: сервер авторизации недоступен!");
constexpr auto kTokenCertUntrusted = Cp1251(
    u8"Не удается получить токен доступа: сертификат сервера авторизации не является доверенным!");
// This text and kTokenBadAnswer have no closing exclamation mark, because WithProviderText adds it
// after the provider's words.
constexpr auto kTokenRefused = Cp1251(u8"Сервер авторизации отклонил токен обновления");
constexpr auto kTokenBadAnswer =
    Cp1251(u8"Сервер авторизации прислал ответ, который не является ответом OAuth 2.0");
constexpr auto kConnectionLost =
    Cp1251(u8"Соединение с сервером прервано (Ошибка сетевой подсистемы)!");
constexpr auto kProtocolError = Cp1251(
    u8"Сервер прислал ответ, не соответствующий протоколу (Ошибка сетевой подсистемы)!");

// Words a server string that could not be used. The pop3 flag means receiving in general, IMAP
// included, as the texts it selects show. The returned view points into the constants above, so it
// stays valid after the call; None gives an empty view.
std::string_view ServerStringMessage(ServerStringFault fault, bool pop3) {
  switch (fault) {
    case ServerStringFault::UnknownScheme: return kUnknownScheme;
    case ServerStringFault::SchemeForOtherProtocol:
      // Each constant is a Cp1251Text of its own length and so a type of its own; both branches
      // are converted to string_view to give the conditional one common type.
      return pop3 ? std::string_view(kSchemeForReceiving) : std::string_view(kSchemeForSending);
    case ServerStringFault::EmptyHost: return kEmptyHost;
    case ServerStringFault::SchemeWithoutSlashes: return kSchemeWithoutSlashes;
    case ServerStringFault::BadPort: return kBadPort;
    case ServerStringFault::UnknownOption:
      return pop3 ? std::string_view(kUnknownReceiveOption) : std::string_view(kUnknownOption);
    case ServerStringFault::OptionForImap: return kOptionForImap;
    case ServerStringFault::BadOptionValue: return kBadOptionValue;
    case ServerStringFault::OAuthIncomplete: return kOAuthIncomplete;
    case ServerStringFault::None: break;
  }
  return {};
}

// The provider's words (UTF-8) in brackets after the message.
std::string WithProviderText(std::string_view message, const std::string& utf8) {
  // With the message "M" and the words "invalid_grant" the result is "M (invalid_grant)!"; with no
  // words it is "M!". The words are converted first, because the message around them is already
  // windows-1251 and one string cannot mix the encodings.
  std::string text(message);
  if (!utf8.empty()) text += " (" + charset::Utf8ToCp1251(utf8) + ")";
  return text + "!";
}

// Empty for a failure that stays silent.
std::string FaultMessage(const transport::MailConnection& connection, bool pop3) {
  // Reads the fault that ConnectServer left in the connection, so it must run before anything else
  // uses that connection again. It returns an owned string, not a view, because the two token
  // faults build their text on the spot. The switch has no default, which lets a compiler warn
  // when a new fault has no text.
  switch (connection.connectFault) {
    case ConnectFault::None: return {};
    case ConnectFault::BadServerString:
      // A bad server string has a second-level reason, kept in serverStringFault. If that is None,
      // the text is empty and the callers report nothing.
      return std::string(ServerStringMessage(connection.serverStringFault, pop3));
    case ConnectFault::LoginWithoutTls: return std::string(kLoginWithoutTls);
    case ConnectFault::TlsNotOffered: return std::string(kTlsNotOffered);
    case ConnectFault::TlsFailed: return std::string(kTlsFailed);
    case ConnectFault::DataBeforeTls: return std::string(kDataBeforeTls);
    case ConnectFault::CertUntrusted: return std::string(kCertUntrusted);
    case ConnectFault::CertExpired: return std::string(kCertExpired);
    case ConnectFault::CertWrongName: return std::string(kCertWrongName);
    case ConnectFault::CertWeak: return std::string(kCertWeak);
    case ConnectFault::CaUnreadable: return std::string(kCaUnreadable);
    case ConnectFault::AuthRefused: return std::string(kAuthRefused);
    case ConnectFault::TokenUnreachable: return std::string(kTokenUnreachable);
    case ConnectFault::TokenCertUntrusted: return std::string(kTokenCertUntrusted);
    // Shares its text with CaUnreadable: for the script the cure is the same, the file named in
    // ca=.
    case ConnectFault::TokenCaUnreadable: return std::string(kCaUnreadable);
    case ConnectFault::TokenRefused: return WithProviderText(kTokenRefused, connection.OAuth().ErrorText());
    case ConnectFault::TokenBadAnswer: return WithProviderText(kTokenBadAnswer, connection.OAuth().ErrorText());
    case ConnectFault::NoSuchHost: return std::string(kNoSuchHost);
    case ConnectFault::ConnectRefused: return std::string(kConnectRefused);
    case ConnectFault::Unreachable: return std::string(kUnreachable);
    case ConnectFault::ConnectTimedOut: return std::string(kConnectTimedOut);
    case ConnectFault::ConnectFailed: return std::string(kConnectFailed);
    case ConnectFault::ReplyTimedOut: return std::string(kReplyTimedOut);
    case ConnectFault::ServerRefused: return std::string(kServerRefused);
    case ConnectFault::ImplicitTlsExpected:
      return std::string(pop3 ? std::string_view(kImplicitTlsPop3) : std::string_view(kImplicitTlsSmtp));
    case ConnectFault::LineBreakInLogin: return std::string(kLineBreakInLogin);
    case ConnectFault::ConnectionLost: return std::string(kConnectionLost);
    case ConnectFault::ProtocolError: return std::string(kProtocolError);
    case ConnectFault::NoSuchFolder: return std::string(kNoSuchFolder);
    case ConnectFault::NoUniqueIds: return std::string(kNoUniqueIds);
    case ConnectFault::SeenListForeign: return std::string(kSeenListForeign);
    case ConnectFault::SeenListUnreadable: return std::string(kSeenListUnreadable);
  }
  return {};
}

}  // namespace

// Copies the token the connection now holds into the component's own field. Both connect methods
// call it whether or not the connection succeeded, so a token renewed on the way to a refused
// login is kept.
void AddIn::TakeRefreshToken() {
  const std::string& latest = connection.OAuth().RefreshToken();
  // An empty token must not erase the one already held, and an equal one needs no wipe and copy.
  if (latest.empty() || latest == refreshToken) return;
  // Wiped before the assignment, which by itself may leave the old characters in the buffer or in
  // released memory.
  transport::detail::Wipe(refreshToken);
  refreshToken = latest;
}

int AddIn::MethodConnectForSending(VARIANT* result, SAFEARRAY** params) {
  // A second connect while one is active ends the first: the component is reset, and returning 0
  // makes CallAsFunc answer E_FAIL. The result variant is left empty, unlike the 0 of a connection
  // that fails. The reset leaves the component idle, so the script may connect again.
  if (mode != kModeIdle) {
    ResetComponent();
    ReportError(kAlreadyConnected);
    return 0;
  }
  // Only the outer pointer is tested here; a null array is passed on to GetStringParam.
  SAFEARRAY* array = params != nullptr ? *params : nullptr;
  std::string server = GetStringParam(array, 0);  // may hold client_secret=
  const std::string user = GetStringParam(array, 1);
  // Like server, a non-const copy, so that it can be wiped once the connection attempt is over.
  std::string password = GetStringParam(array, 2);
  // The last argument chooses the direction: 0 for sending, 1 for receiving. Only a return of
  // exactly 1 counts as connected.
  const int connected = connection.ConnectServer(server, user, password, 0);
  // Both secrets are wiped right after their only use, before any reporting, so the messages built
  // below cannot draw on them.
  transport::detail::Wipe(password);
  transport::detail::Wipe(server);
  // Taken on success and failure alike, because a refusal is explained to the script by the
  // server's own line.
  TakeServerReply();
  TakeRefreshToken();
  SetIntVariant(result, connected == 1 ? 1 : 0);
  // On failure the mode stays idle, so the script can try again without calling Disconnect.
  if (connected == 1) mode = kModeSending;
  if (connected != 1) {
    const std::string message = FaultMessage(connection, false);
    if (!message.empty()) ReportError(message);
  }
  // A failed connection is still a completed call: 1 becomes S_OK, and the script tests the value
  // 0 set above.
  return 1;
}

// Follows MethodConnectForSending up to the server's reply, then opens the seen list. Only when
// both steps succeed does the script get 1 and the mode stay receiving.
int AddIn::MethodConnectForReply(VARIANT* result, SAFEARRAY** params) {
  if (mode != kModeIdle) {
    ResetComponent();
    ReportError(kAlreadyConnected);
    return 0;
  }
  SAFEARRAY* array = params != nullptr ? *params : nullptr;
  std::string server = GetStringParam(array, 0);  // may hold client_secret=
  const std::string user = GetStringParam(array, 1);
  std::string password = GetStringParam(array, 2);
  int connected = connection.ConnectServer(server, user, password, 1);
  transport::detail::Wipe(password);
  transport::detail::Wipe(server);
  mode = connected == 1 ? kModeReceiving : kModeIdle;
  TakeServerReply();
  TakeRefreshToken();
  std::string message;
  if (connected == 1) {
    // Clears what an earlier session left. OpenSeenList turns the flag on only at its successful
    // end, so without seen= it stays false for this connection.
    seenListActive = false;
    deletedIds.clear();
    // An empty text means success, which includes having no seen= at all. The user name is passed
    // because it is part of the mailbox key.
    message = std::string(OpenSeenList(user));
    if (!message.empty()) {
      // The login worked but the list cannot be used, so the connection is closed and the outcome
      // turned into an ordinary failure: mode idle, value 0, and the list's message in the log.
      connection.Quit();
      mode = kModeIdle;
      connected = 0;
    }
  } else {
    message = FaultMessage(connection, true);
  }
  // Set only now, because the seen list may have changed connected from 1 to 0.
  SetIntVariant(result, connected == 1 ? 1 : 0);
  if (!message.empty()) ReportError(message);
  return 1;
}

// Loads the file named by seen= and works out which mailbox its entries belong to. It needs a live
// connection, since the folder name and the check for unique ids come from the session. It returns
// the message to report, a view of a constant, or an empty view on success.
std::string_view AddIn::OpenSeenList(const std::string& user) {
  const transport::ServerTarget& target = connection.Target();
  if (target.receive.seenPath.empty()) return {};
  // A file that is not such a list, or cannot be read, ends the attempt before seenListActive is
  // set.
  switch (seenList.LoadFile(target.receive.seenPath)) {
    case SeenList::Load::kOk: break;
    case SeenList::Load::kForeign: return kSeenListForeign;
    case SeenList::Load::kUnreadable: return kSeenListUnreadable;
  }
  if (const transport::ImapSession* imap = connection.Imap(); imap != nullptr) {
    // The key joins protocol and host, user, and folder. The differing prefixes keep the IMAP and
    // POP3 records of one account on one host apart; POP3 has no folders, so its third part is
    // empty.
    seenKey = MailboxKey{"imap://" + target.host, user, imap->FolderName()};
  } else {
    // Only a server that gives unique ids can tell new from seen.
    std::vector<transport::MailboxEntry> entries;
    // The entries are thrown away; only the outcome matters. A refusal means the server has no
    // unique ids, while any other failure is reported as being unable to receive.
    const transport::Listing listing = connection.ListUids(entries);
    // Comes before the outcome is tested, so the reply is recorded for a refused listing too.
    TakeServerReply();
    if (listing == transport::Listing::kRefused) return kNoUniqueIds;
    if (listing != transport::Listing::kOk) return kCannotReceiveList;
    seenKey = MailboxKey{"pop3://" + target.host, user, std::string()};
  }
  // The last step on purpose: each early return above leaves the list inactive.
  seenListActive = true;
  return {};
}

// Ends the session in whatever mode it is. Called while idle it still returns 1, so a script may
// disconnect without checking first. The result variant is not touched.
int AddIn::MethodDisconnect(VARIANT*, SAFEARRAY**) {
  // The reply to QUIT tells the script whether POP3 deletions were committed.
  if (connection.IsConnected()) {
    const bool wasReceiving = mode == kModeReceiving;
    connection.QuitKeepingReply();
    TakeServerReply();
    // Deletions count as committed only if the session was receiving and the server accepted the
    // QUIT; a sending session or a refused QUIT passes false.
    CommitDeletions(wasReceiving && connection.QuitAccepted());
  }
  // Runs on both paths. When the connection was already gone it is the only call, and false says
  // that no server confirmed the deletions.
  CommitDeletions(false);
  FreeMessages();
  mode = kModeIdle;
  return 1;
}

}  // namespace tavrel::host
