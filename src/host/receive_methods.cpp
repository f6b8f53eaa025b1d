// SelectMessages, GetMessage, GetAttachment, MessageHaveAttach and Delete:
// downloading the mailbox into message folders, one record per message, and
// walking the records. Each message is split as it arrives, with no copy of
// it on disk. A malformed message still gets its record. A lost server fails
// the whole download; a local failure (disk, names, memory) fails the call
// but keeps the messages completed before it and the connection in step.
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "platform/files.h"
#include "mime/mime_engine.h"
#include "transport/mail_connection.h"
#include "host/addin.h"
#include "host/cp1251_literal.h"
#include "host/receive_folder.h"
#include "host/wire_source.h"
#include "host/variant_args.h"

namespace tavrel::host {
namespace {

constexpr auto kNotConnected = Cp1251(u8"Не установлено соединение с сервером!");
constexpr auto kCannotReceive = Cp1251(u8"Не удается получить сообщения!");
constexpr auto kCannotDelete = Cp1251(u8"Не удается удалить сообщение (Ошибка сетевой подсистемы)!");
constexpr auto kReceiving = Cp1251(u8"Идет получение сообщения (%u из %u)");

// Where a message's retrieval stopped.
enum class Step {
  kDone,
  // RETR failed and the connection is gone: nothing of the download counts.
  kServerLost,
  // The disk, a name or memory failed here: the connection still stands and
  // the messages before this one are complete.
  kLocalFailure,
};

// One message into its folder and the store's next record, split as it
// arrives; the RETR of the next goes as soon as this one's end line is in,
// so the server prepares it while the split finishes. A local failure here
// may leave the rest of the reply, and that early RETR's reply, unread: the
// caller puts the connection back in step.
Step ReceiveOne(AddIn& addIn, std::uint32_t number, std::uint32_t count) {
  // No folder of its own (Init failed, or after Done): nowhere to put it.
  if (!addIn.HaveWorkFolder()) return Step::kLocalFailure;
  transport::MailConnection& connection = addIn.connection;
  bool started = false;
  try {
    started = connection.StartRetrieval(number);
  } catch (...) {
    // Stopped in the middle of a reply: the stream is out of step.
    connection.Quit();
    started = false;
  }
  if (!started) {
    addIn.TakeServerReply();
    return Step::kServerLost;
  }
  if (number < count) connection.SendNextRetrievalEarly(number + 1);
  Step step = Step::kLocalFailure;
  std::string folder;
  WireSource source(connection);
  try {
    addIn.TakeServerReply();
    if (platform::MakeTempFolder(addIn.tempPath, "msg", folder)) {
      // Registered before parsing, so a folder left half-written by a
      // failure goes with the rest.
      addIn.AddTempFolder(folder);
      mime::MimeEngine engine;
      std::string parseFolder = folder;
      ReceivedMessage record;
      record.attachmentCursor = 0;
      // The split may end at the last closing delimiter; the rest of the
      // reply is read before the record counts.
      const bool parsed = engine.ParseMessageStream(source, parseFolder);
      if (source.Lost() || (parsed && !connection.FinishRetrieval())) {
        step = Step::kServerLost;
      } else if (parsed && ReadMessageFolder(folder, engine.parseOutcome, record)) {
        addIn.messages.push_back(std::move(record));
        addIn.messageCount = static_cast<std::int32_t>(addIn.messages.size());
        step = Step::kDone;
      }
    }
  } catch (...) {
    step = source.Lost() ? Step::kServerLost : Step::kLocalFailure;
  }
  if (step != Step::kDone && !folder.empty()) addIn.DropTempFolder(folder);
  return step;
}

}  // namespace

int AddIn::MethodSelectMessages(VARIANT* result, SAFEARRAY**) {
  try {
    return SelectAll(result);
  } catch (...) {
    // Memory ran out outside a message's own steps: a failed retrieval.
    ResetComponent();
    ReportError(kCannotReceive);
    return 0;
  }
}

int AddIn::SelectAll(VARIANT* result) {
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

  // The previous records give way; their folders stay until the store is
  // emptied. Records then grow one per message as it arrives: the server's
  // count is not to be trusted with memory.
  std::vector<MessageRecord>().swap(messages);
  messageCount = 0;
  Step step = Step::kDone;
  for (std::int32_t i = 1; step == Step::kDone && i <= count; ++i) {
    char status[128];
    std::snprintf(status, sizeof status, kReceiving.c_str(), static_cast<unsigned>(i),
                  static_cast<unsigned>(count));
    try {
      SetStatus(status);
      step = ReceiveOne(*this, static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(count));
    } catch (...) {
      step = Step::kLocalFailure;
    }
  }
  // A local failure may come with the rest of a reply unread, and the reply
  // to the next RETR, sent early; both are read and dropped so Delete and
  // the rest stay in step.
  if (step == Step::kLocalFailure && !connection.AbandonRetrieval()) step = Step::kServerLost;

  // Nothing of a lost download counts, so nothing of it stays on disk: a
  // script that retries without Disconnect would pile up folders it cannot
  // reach.
  if (step == Step::kServerLost) ResetComponent();
  // A local failure keeps the complete records and the connection, so the
  // script can still read and Delete them and make room for the rest.
  if (step != Step::kDone) {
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

int AddIn::MethodMarkRead(VARIANT* result, SAFEARRAY**) {
  // No session of today's protocols keeps flags.
  SetIntVariant(result, 0);
  return 1;
}

}  // namespace tavrel::host
