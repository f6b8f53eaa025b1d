// SelectMessages, GetMessage, GetAttachment, MessageHaveAttach and Delete:
// downloading the mailbox into message folders, one record per message, and
// walking the records. A malformed message still gets its record; only the
// network and the file system fail the whole download.
#include <cstdint>
#include <cstdio>
#include <exception>
#include <limits>
#include <optional>
#include <string>

#include "platform/files.h"
#include "mime/mime_engine.h"
#include "host/addin.h"
#include "host/cp1251_literal.h"
#include "host/receive_folder.h"
#include "host/variant_args.h"

namespace tavrel::host {
namespace {

constexpr auto kNotConnected = Cp1251(u8"Не установлено соединение с сервером!");
constexpr auto kCannotReceive = Cp1251(u8"Не удается получить сообщения!");
constexpr auto kCannotDelete = Cp1251(u8"Не удается удалить сообщение (Ошибка сетевой подсистемы)!");
constexpr auto kReceiving = Cp1251(u8"Идет получение сообщения (%u из %u)");

// The previous records give way to count empty ones. False when the store
// cannot hold that many: a server's count is not to be trusted with memory.
bool AllocateReceivedRecords(AddIn& addIn, std::int32_t count) {
  try {
    std::vector<MessageRecord> records(static_cast<std::size_t>(count));
    for (MessageRecord& record : records) record.attachmentCursor = 0;
    addIn.messages.swap(records);
  } catch (const std::exception&) {
    return false;
  }
  addIn.messageCount = count;
  return true;
}

// The message folder's name: the reserving file's path without its extension.
std::string FolderOf(const std::string& reservingFile) {
  const std::size_t dot = reservingFile.rfind('.');
  return reservingFile.substr(0, dot) + platform::kPathSeparator;
}

}  // namespace

int AddIn::MethodSelectMessages(VARIANT* result, SAFEARRAY**) {
  if (mode != kModeReceiving) {
    ResetComponent();
    ReportError(kNotConnected);
    return 0;
  }
  SetIntVariant(result, 0);
  const int count = connection.MessageCount();
  if (count < 0) {
    ResetComponent();
    return 0;
  }
  currentIndex = -1;
  if (count == 0) {
    ResetComponent();
    return 1;
  }

  bool retrieved = AllocateReceivedRecords(*this, count);
  for (std::int32_t i = 1; retrieved && i <= count; ++i) {
    char status[128];
    std::snprintf(status, sizeof status, kReceiving.c_str(), static_cast<unsigned>(i),
                  static_cast<unsigned>(count));
    SetStatus(status);
    const std::optional<std::string> path = connection.RetrieveMessage(static_cast<std::uint32_t>(i));
    TakeServerReply();
    if (!path) {
      retrieved = false;
      break;
    }
    AddTempFile(*path);
    std::string reserved;
    if (!platform::MakeTempFile(tempPath, "msg", reserved)) {
      retrieved = false;
      break;
    }
    AddTempFile(reserved);
    std::string folder = FolderOf(reserved);
    if (!platform::MakeFolder(folder.substr(0, folder.size() - 1))) {
      retrieved = false;
      break;
    }
    // Registered before parsing, so a folder left half-written by a failure
    // goes with the rest.
    AddTempFolder(folder);
    mime::MimeEngine engine;
    std::string parseFolder = folder;
    retrieved = engine.ParseMessageFile(*path, parseFolder) &&
                ReadMessageFolder(folder, engine.parseOutcome, messages[static_cast<std::size_t>(i - 1)]);
  }

  if (!retrieved) {
    std::vector<MessageRecord>().swap(messages);
    messageCount = 0;
    mode = kModeIdle;
    connection.Quit();
    DeleteTempFiles();
    ReportError(kCannotReceive);
    return 0;
  }
  ResetStatus();
  SetIntVariant(result, messageCount != 0 ? 1 : 0);
  return 1;
}

int AddIn::MethodGetMessage(VARIANT* result, SAFEARRAY**) {
  SetIntVariant(result, 0);
  if (messageCount == 0) return 1;
  // Past the end it keeps counting, but never into overflow.
  if (currentIndex < std::numeric_limits<std::int32_t>::max() - 1) ++currentIndex;
  SetIntVariant(result, currentIndex < messageCount ? 1 : 0);
  return 1;
}

int AddIn::MethodGetAttachment(VARIANT* result, SAFEARRAY** params) {
  SetIntVariant(result, 0);
  MessageRecord* record = CurrentMessage();
  if (record == nullptr || record->attachmentCount <= 0 || record->attachmentCursor < 0 ||
      record->attachmentCursor >= record->attachmentCount ||
      static_cast<std::size_t>(record->attachmentCursor) >= record->attachments.size())
    return 1;
  SAFEARRAY* array = params != nullptr ? *params : nullptr;
  const std::string& name = record->attachments[static_cast<std::size_t>(record->attachmentCursor)];
  // A name the host could not take is not handed out, so it is not skipped.
  if (!PutStringParam(array, 0, record->attachmentFolder) || !PutStringParam(array, 1, name))
    return 1;
  ++record->attachmentCursor;
  SetIntVariant(result, 1);
  return 1;
}

int AddIn::MethodMessageHaveAttach(VARIANT* result, SAFEARRAY**) {
  const MessageRecord* record = CurrentMessage();
  SetIntVariant(result, record != nullptr && record->attachmentCount > 0 ? 1 : 0);
  return 1;
}

int AddIn::MethodDelete(VARIANT*, SAFEARRAY**) {
  // Before any GetMessage this asks for message 0, which servers refuse.
  const std::int64_t number = static_cast<std::int64_t>(currentIndex) + 1;
  if (number < 0 || connection.DeleteMessage(static_cast<std::uint32_t>(number)) == 0) {
    ResetComponent();
    ReportError(kCannotDelete);
    return 0;
  }
  return 1;
}

}  // namespace tavrel::host
