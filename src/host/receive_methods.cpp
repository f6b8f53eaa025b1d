// SelectMessages, GetMessage, GetAttachment, MessageHaveAttach and Delete:
// downloading the mailbox into message folders, one record per message, and
// walking the records. Each message is split as it arrives, with no copy of
// it on disk. A malformed message still gets its record. A lost server fails
// the whole download; a local failure (disk, names, memory) fails the call
// but keeps the messages completed before it and the connection in step.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "platform/files.h"
#include "mime/mime_engine.h"
#include "transport/imap_session.h"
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
constexpr auto kCannotWriteSeen =
    Cp1251(u8"Не удается записать список полученных сообщений (параметр seen=)!");
constexpr auto kNoFlags = Cp1251(u8"Протокол POP3 не хранит отметок о прочтении сообщений!");
constexpr auto kCannotMark = Cp1251(u8"Не удается отметить сообщение прочитанным!");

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
      record.serverHandle = number;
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

// One listed message into its folder and the store's next record: the
// whole message, or its header block alone when it is larger than
// maxsize=. kDone with no record for an IMAP message that went meanwhile.
Step ReceiveEntry(AddIn& addIn, const transport::MailboxEntry& entry, bool headerOnly) {
  if (addIn.tempPath.empty()) return Step::kLocalFailure;
  transport::MailConnection& connection = addIn.connection;
  transport::ImapSession* imap = connection.Imap();
  bool started = false;
  try {
    started = imap != nullptr ? imap->StartFetch(entry.handle, headerOnly)
              : headerOnly    ? connection.StartHeaderRetrieval(entry.handle)
                              : connection.StartRetrieval(entry.handle);
  } catch (...) {
    connection.Quit();
    started = false;
  }
  addIn.TakeServerReply();
  if (!started) {
    if (imap != nullptr && imap->IsOpen() && imap->Vanished()) return Step::kDone;
    return Step::kServerLost;
  }
  Step step = Step::kLocalFailure;
  std::string folder;
  WireSource source = imap != nullptr ? WireSource(*imap) : WireSource(connection);
  const auto finish = [&]() { return imap != nullptr ? imap->FinishFetch() : connection.FinishRetrieval(); };
  try {
    if (platform::MakeTempFolder(addIn.tempPath, "msg", folder)) {
      addIn.AddTempFolder(folder);
      mime::MimeEngine engine;
      std::string parseFolder = folder;
      ReceivedMessage record;
      record.attachmentCursor = 0;
      record.serverHandle = entry.handle;
      record.messageUid = entry.id;
      record.messageSize = static_cast<std::int32_t>(
          std::min<std::int64_t>(entry.size < 0 ? 0 : entry.size, std::numeric_limits<std::int32_t>::max()));
      record.messageComplete = headerOnly ? 0 : 1;
      const bool parsed = engine.ParseMessageStream(source, parseFolder);
      if (source.Lost() || (parsed && !finish())) {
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
  // A local failure leaves the rest of the reply unread: read and dropped,
  // the session stays in step.
  if (step == Step::kLocalFailure) {
    const bool inStep = imap != nullptr ? imap->FinishFetch() : connection.AbandonRetrieval();
    if (!inStep) step = Step::kServerLost;
  }
  return step;
}

bool SortedIds(const std::vector<transport::MailboxEntry>& entries, std::vector<std::string>& ids) {
  ids.clear();
  ids.reserve(entries.size());
  for (const transport::MailboxEntry& entry : entries) ids.push_back(entry.id);
  std::sort(ids.begin(), ids.end());
  return true;
}

}  // namespace

void AddIn::CloseReceiving() {
  const bool wasReceiving = connection.IsConnected() && mode == kModeReceiving;
  connection.Quit();
  CommitDeletions(wasReceiving && connection.QuitAccepted());
}

void AddIn::CommitDeletions(bool committed) {
  if (!seenListActive) return;
  seenListActive = false;
  std::vector<std::string> gone;
  gone.swap(deletedIds);
  if (!committed) return;
  if (const transport::ImapSession* imap = connection.Imap(); imap != nullptr) {
    // Only what the server expunged or moved leaves the list.
    gone.clear();
    for (const std::uint32_t uid : imap->Committed())
      gone.push_back(std::to_string(imap->UidValidity()) + "." + std::to_string(uid));
  }
  if (gone.empty()) return;
  for (const std::string& id : gone) seenList.Remove(id);
  // A list that cannot be written keeps the ids, which the next listing drops.
  seenList.SaveFile(connection.Target().receive.seenPath);
}

int AddIn::SelectListed(VARIANT* result) {
  const transport::ReceiveOptions& options = connection.Target().receive;
  transport::ImapSession* imap = connection.Imap();
  std::vector<transport::MailboxEntry> entries;
  bool listed = false;
  if (imap != nullptr) {
    listed = imap->Search(options.unseen, entries);
  } else {
    const transport::Listing uids = connection.ListUids(entries);
    // Without UIDL (only when seen= is not asked) LIST alone numbers them.
    listed = uids != transport::Listing::kLost && connection.ListSizes(entries);
  }
  TakeServerReply();
  if (!listed) {
    ResetComponent();
    return 0;
  }
  if (seenListActive) {
    seenList.Select(seenKey, imap != nullptr ? std::to_string(imap->UidValidity()) : std::string());
    // Ids no longer on the server leave the list as it is read.
    std::vector<std::string> onServer;
    if (imap != nullptr && options.unseen) {
      // UNSEEN lists only part of the folder: nothing can be dropped.
    } else {
      SortedIds(entries, onServer);
      seenList.KeepOnly(onServer);
    }
    std::vector<transport::MailboxEntry> fresh;
    for (transport::MailboxEntry& entry : entries)
      if (entry.id.empty() || !seenList.Contains(entry.id)) fresh.push_back(std::move(entry));
    entries.swap(fresh);
  }
  // Oldest first: the server lists by number or by UID.
  if (options.maxMessages != 0 && entries.size() > options.maxMessages) entries.resize(options.maxMessages);
  if (imap != nullptr && !imap->FetchSizes(entries)) {
    TakeServerReply();
    ResetComponent();
    return 0;
  }
  currentIndex = -1;
  std::vector<MessageRecord>().swap(messages);
  messageCount = 0;
  Step step = Step::kDone;
  const auto count = static_cast<unsigned>(entries.size());
  for (std::size_t i = 0; step == Step::kDone && i < entries.size(); ++i) {
    const transport::MailboxEntry& entry = entries[i];
    // An IMAP message the server no longer sizes has gone meanwhile.
    if (imap != nullptr && entry.size < 0) continue;
    char status[128];
    std::snprintf(status, sizeof status, kReceiving.c_str(), static_cast<unsigned>(i + 1), count);
    try {
      SetStatus(status);
      const bool headerOnly = options.maxSize >= 0 && entry.size > options.maxSize;
      step = ReceiveEntry(*this, entry, headerOnly);
    } catch (...) {
      step = Step::kLocalFailure;
    }
  }
  // As for a lost download of the whole mailbox: nothing of it counts.
  if (step == Step::kServerLost) {
    ResetComponent();
    ReportError(kCannotReceive);
    return 0;
  }
  // Only now, with every record made, do their ids go into the list.
  bool saved = true;
  if (seenListActive) {
    for (const MessageRecord& record : messages) seenList.Add(record.messageUid);
    saved = seenList.SaveFile(options.seenPath);
  }
  if (step != Step::kDone) {
    ReportError(kCannotReceive);
    return 0;
  }
  if (!saved) {
    ReportError(kCannotWriteSeen);
    return 0;
  }
  ResetStatus();
  SetIntVariant(result, messageCount != 0 ? 1 : 0);
  return 1;
}

int AddIn::MethodSelectMessages(VARIANT* result, SAFEARRAY**) {
  try {
    if (mode == kModeReceiving &&
        (connection.Imap() != nullptr || connection.Target().receive.NeedsListing())) {
      SetIntVariant(result, 0);
      return SelectListed(result);
    }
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
  const MessageRecord* record = CurrentMessage();
  if (transport::ImapSession* imap = connection.Imap(); imap != nullptr && mode == kModeReceiving) {
    // No message current: nothing the server could be asked to delete.
    const int done = record != nullptr && record->serverHandle != 0 ? imap->Delete(record->serverHandle) : 0;
    TakeServerReply();
    if (done != 1) {
      ResetComponent();
      ReportError(kCannotDelete);
      return 0;
    }
    return 1;
  }
  // Before any GetMessage this asks for message 0, which servers refuse.
  const std::int64_t number = record != nullptr && record->serverHandle != 0
                                  ? static_cast<std::int64_t>(record->serverHandle)
                                  : static_cast<std::int64_t>(currentIndex) + 1;
  if (number < 0 || connection.DeleteMessage(static_cast<std::uint32_t>(number)) == 0) {
    ResetComponent();
    ReportError(kCannotDelete);
    return 0;
  }
  if (record != nullptr && seenListActive && !record->messageUid.empty())
    deletedIds.push_back(record->messageUid);
  return 1;
}

int AddIn::MethodMarkRead(VARIANT* result, SAFEARRAY**) {
  SetIntVariant(result, 0);
  transport::ImapSession* imap = connection.Imap();
  if (imap == nullptr || mode != kModeReceiving) {
    // POP3 keeps no flags; with no connection there is nothing to mark.
    ReportError(mode == kModeReceiving ? std::string_view(kNoFlags) : std::string_view(kNotConnected));
    return 1;
  }
  const MessageRecord* record = CurrentMessage();
  const int done = record != nullptr && record->serverHandle != 0 ? imap->MarkSeen(record->serverHandle) : 0;
  TakeServerReply();
  if (done < 0) {
    ResetComponent();
    ReportError(kCannotMark);
    return 0;
  }
  if (done == 0) ReportError(kCannotMark);
  SetIntVariant(result, done == 1 ? 1 : 0);
  return 1;
}

}  // namespace tavrel::host
