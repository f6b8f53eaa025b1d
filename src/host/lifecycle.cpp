// IInitDone and the object's shared housekeeping: the host callbacks, the
// error report, the reset step and the message store.
#include <utility>

#include "platform/files.h"
#include "platform/work_folder.h"
#include "charset/cp1251.h"
#include "host/addin.h"
#include "transport/imap_session.h"
#include "host/com_guard.h"
#include "host/cp1251_literal.h"
#include "host/variant_args.h"

namespace tavrel::host {
namespace {

constexpr auto kLogUnwritable = Cp1251(
    u8"Не удается записать протокол в файл, указанный в свойстве ФайлПротокола (LogFile); "
    u8"работа продолжается без протокола.");

}  // namespace

namespace {

// Takes interface iid from the host's connection; null when it has none.
template <typename Interface>
Interface* QueryHost(IDispatch* connection, REFIID iid) {
  // A successful QueryInterface hands over a counted reference, which the caller owns and gives
  // back through ReleaseHost. Each host interface is optional, so the code using one tests for
  // null first.
  void* found = nullptr;
  if (!connection || FAILED(connection->QueryInterface(iid, &found))) return nullptr;
  return static_cast<Interface*>(found);
}

// Takes the pointer by reference so that it can be set to null. A repeated Done, or an Init after
// Done, then releases nothing twice.
template <typename Interface>
void ReleaseHost(Interface*& held) {
  if (held) held->Release();
  held = nullptr;
}

}  // namespace

HRESULT AddIn::Init(IDispatch* pConnection) {
  return GuardedCall(E_FAIL, [&]() -> HRESULT {
    // A second Init must not leak the first one's references.
    ReleaseHost(statusLine);
    ReleaseHost(propertyProfile);
    ReleaseHost(errorLog);
    ReleaseHost(asyncEvent);

    hostConnection = pConnection;
    errorLog = QueryHost<IErrorLog>(pConnection, IID_IErrorLog);
    propertyProfile = QueryHost<IPropertyProfile>(pConnection, IID_IPropertyProfile);
    if (propertyProfile) {
      BSTR profile = Cp1251ToBstr(kComponentTitle);
      propertyProfile->RegisterProfileAs(profile);
      SysFreeString(profile);
    }
    statusLine = QueryHost<IStatusLine>(pConnection, IID_IStatusLine);
    asyncEvent = QueryHost<IAsyncEvent>(pConnection, IID_IAsyncEvent);

    currentIndex = -1;
    messages.clear();
    messageCount = 0;
    mode = kModeIdle;
    // A second Init keeps the folder the first one made. A first one clears
    // away what objects of processes that ended without Done left behind.
    if (tempPath.empty()) {
      if (platform::kSweepAtStart) platform::RemoveAbandonedWorkFolders();
      if (!platform::MakeWorkFolder(tempPath, workMark)) {
        tempPath.clear();
        return E_FAIL;
      }
    }
    return S_OK;
  });
}

HRESULT AddIn::Done() {
  ReleaseHost(statusLine);
  ReleaseHost(propertyProfile);
  ReleaseHost(errorLog);
  ReleaseHost(asyncEvent);
  // Done cannot fail: whatever stops the clean-up leaves files behind, not
  // an exception in the host.
  GuardedCall(S_OK, [&]() -> HRESULT {
    CloseReceiving();
    FreeMessages();
    RemoveTempFolders();
    DeleteTempFiles();
    RemoveWorkFolder();
    transcript.EndCall();
    return S_OK;
  });
  return S_OK;
}

void AddIn::RemoveWorkFolder() {
  if (tempPath.empty()) return;
  platform::RemoveWorkFolder(tempPath, workMark);
  tempPath.clear();
}

bool AddIn::HaveWorkFolder() {
  if (tempPath.empty()) return false;
  if (platform::WorkFolderHeld(tempPath, workMark)) return true;
  // A cleaner of the temporary directory took it: without a new one every
  // later download and large send would fail until the object goes. One
  // made under its name since is not ours to write in.
  std::string fresh;
  platform::FolderMark mark;
  if (!platform::MakeWorkFolder(fresh, mark)) return false;
  tempPath = std::move(fresh);
  workMark = std::move(mark);
  return true;
}

HRESULT AddIn::GetInfo(SAFEARRAY** pInfo) {
  return GuardedCall(E_FAIL, [&]() -> HRESULT {
    if (!pInfo || !*pInfo) return E_POINTER;
    VARIANT version;
    VariantInit(&version);
    SetIntVariant(&version, kInterfaceVersion);
    // The array belongs to the host; the version goes into its element 0.
    LONG index = 0;
    SafeArrayPutElement(*pInfo, &index, &version);
    return S_OK;
  });
}

void AddIn::ReportError(std::string_view message) {
  if (transcript.Enabled()) transcript.Message(charset::Cp1251ToUtf8(message));
  Report(kErrorCode, message);
}

void AddIn::ReportInfo(std::string_view message) {
  if (transcript.Enabled()) transcript.Message(charset::Cp1251ToUtf8(message));
  Report(kInfoCode, message);
}

void AddIn::Report(WORD code, std::string_view message) {
  if (!errorLog) return;
  EXCEPINFO info{};
  info.wCode = code;
  info.bstrSource = Cp1251ToBstr(kComponentTitle);
  info.bstrDescription = Cp1251ToBstr(message);
  errorLog->AddError(nullptr, &info);
  SysFreeString(info.bstrSource);
  SysFreeString(info.bstrDescription);
}

void AddIn::ApplyLogFile() {
  transcript.SetPath(logFile);
  connection.SetLog(transcript.Enabled() ? &transcript : nullptr);
}

void AddIn::EndLogCall() {
  transcript.EndCall();
  // Information: the host shows it and the script goes on; the mail call
  // has its own result. Not logged, as the log is what failed.
  if (transcript.TakeFailure()) Report(kInfoCode, kLogUnwritable);
}

void AddIn::ResetComponent() {
  CloseReceiving();
  mode = kModeIdle;
  FreeMessages();
}

void AddIn::FreeMessages() {
  // Swapping with an empty vector gives the memory back, whereas clear() would keep the capacity.
  // currentIndex is left as it was: with messageCount at 0, CurrentMessage returns null for any
  // index.
  std::vector<MessageRecord>().swap(messages);
  messageCount = 0;
  DeleteTempFiles();
  RemoveTempFolders();
}

MessageRecord* AddIn::CurrentMessage() {
  if (currentIndex < 0 || currentIndex >= messageCount ||
      static_cast<std::size_t>(currentIndex) >= messages.size())
    return nullptr;
  return &messages[static_cast<std::size_t>(currentIndex)];
}

// The new record becomes the current one: with two messages stored, the count becomes 3 and the
// index 2. The reference is good only until the next append, which may move the records.
MessageRecord& AddIn::AppendMessage() {
  messages.emplace_back();
  messageCount = static_cast<std::int32_t>(messages.size());
  currentIndex = messageCount - 1;
  return messages.back();
}

void AddIn::TakeServerReply() {
  // An IMAP session keeps its own last tagged reply.
  if (const transport::ImapSession* imap = connection.Imap(); imap != nullptr && mode == kModeReceiving) {
    serverResponseLine = imap->replyLine;
    errorCode = imap->replyCode;
    return;
  }
  serverResponseLine = connection.replyLine;
  errorCode = connection.replyCode;
}

void AddIn::SetStatus(std::string_view text) {
  if (!statusLine) return;
  BSTR line = Cp1251ToBstr(text);
  statusLine->SetStatusLine(line);
  SysFreeString(line);
}

void AddIn::ResetStatus() {
  if (statusLine) statusLine->ResetStatusLine();
}

}  // namespace tavrel::host
