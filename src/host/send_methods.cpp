// CreateMessage, AddAttachment and Send: outgoing records in the message
// store, and their composition and submission on the open SMTP connection.
// Every refusal reports one fixed text; Send empties the store when it ends,
// whether it succeeds or not, and earlier messages stay sent on a failure.
// A recipient the server refuses fails the message whole (RSET), and only
// then does the connection stay open after a failure.
// A small message is composed in memory and submitted from there; a larger
// one goes through a msg*.tmp file, deleted as soon as its message is sent
// or refused. Either way the host sees the same reports and the same wire.
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/sysinfo.h"
#include "charset/cp1251.h"
#include "mime/added_fields.h"
#include "mime/address.h"
#include "mime/compose_output.h"
#include "mime/composer.h"
#include "host/addin.h"
#include "host/cp1251_literal.h"
#include "host/limits.h"
#include "host/send_address.h"
#include "host/variant_args.h"

namespace tavrel::host {
namespace {

constexpr auto kBadCombination = Cp1251(u8"Недопустимая комбинация транспорта и кодировки!");
constexpr auto kWrongModeForCreate = Cp1251(u8"В данном режиме создание сообщения невозможно!");
constexpr auto kCannotCreate = Cp1251(u8"Не удается создать сообщение!");
constexpr auto kNoCurrentMessage = Cp1251(u8"Нет текущего сообщения!");
constexpr auto kNoMessages = Cp1251(u8"Нет созданных сообщений!");
constexpr auto kFileNotFound = Cp1251(u8"Файл не найден!");
constexpr auto kNotConnected = Cp1251(u8"Не установлено подключение");
constexpr auto kNoTempName =
    Cp1251(u8"Ошибка системы! (Не удается получить имя временного файла)");
constexpr auto kCannotSend = Cp1251(u8"Не удается отправить сообщение");
constexpr auto kNetworkFailure =
    Cp1251(u8"Не удается отправить сообщение (Ошибка сетевой подсистемы)!");
constexpr auto kBadRecipient =
    Cp1251(u8"Неверный формат строки адресата (Формат - \"Имя <user@example.com>)\"");
constexpr auto kBadSender =
    Cp1251(u8"Неверный формат строки отправителя\"Имя <user@example.com>)\"");
constexpr auto kRecipientRefused =
    Cp1251(u8"Не удается отправить сообщение (Сервер отклонил адресата): ");
constexpr auto kProgress = Cp1251(u8"Идет отправка сообщения (%u из %u)");
constexpr auto kNoSmtpUtf8 = Cp1251(
    u8": сервер не принимает адреса с национальными символами до знака @ (нет SMTPUTF8)");
constexpr auto kSentWithoutRecipient =
    Cp1251(u8"Письмо отправлено остальным адресатам; сервер отклонил адресата ");
constexpr std::int32_t kNotifyAll = 7;  // success, failure, delay
constexpr auto kBadHeader = Cp1251(
    u8"Неверный формат заголовка (Формат - \"X-Имя\", значение в одну строку; поля, "
    u8"которые компонента пишет сама, задаются ее свойствами)");
constexpr auto kBadContentId = Cp1251(
    u8"Неверный идентификатор встроенного изображения (Формат - \"logo@example.com\", "
    u8"у каждого изображения свой)");

constexpr std::int32_t kUcs2Charset = 7;

std::string ProgressText(unsigned number, unsigned total) {
  char line[128];
  std::snprintf(line, sizeof line, kProgress.c_str(), number, total);
  return line;
}

// The script's path may name a file, a folder or a wildcard pattern: any
// match passes, and the composer refuses what it cannot read as a file.
bool FileExists(const std::string& path) { return platform::PathExists(path); }

// A full store must not take the component down: the call fails instead.
bool AddOutgoingRecord(AddIn& addIn) {
  try {
    addIn.AppendMessage();
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

mime::OutgoingFields OutgoingFieldsOf(const MessageRecord& record) {
  mime::OutgoingFields m;
  m.to = record.client;
  m.cc = record.copyTo;
  m.replyTo = record.replyTo;
  m.from = record.from;
  m.subject = record.subject;
  m.text = record.text;
  m.html = record.html;
  m.attachments = record.attachments;
  m.attachmentNames = record.attachmentNames;
  for (const auto& [path, contentId] : record.inlineImages) m.inlineImages.push_back({path, contentId});
  m.extraFields = record.addedFields;
  m.priority = record.priority;
  m.readReceiptTo = record.readReceiptTo;
  m.inReplyTo = record.inReplyTo;
  m.charset = record.charset;
  m.transferEncoding = record.transferEncoding;
  return m;
}

// Client, then the copies, then the blind copies, each list in its order.
// Client must name someone; the copy lists may be empty. utf8 is set when
// a local part is not ASCII.
bool EnvelopeRecipients(const MessageRecord& record, std::vector<std::string>& recipients,
                        bool& utf8) {
  if (!EnvelopeMailboxes(record.client, recipients, &utf8)) return false;
  for (const std::string* line : {&record.copyTo, &record.blindCopyTo}) {
    if (line->empty()) continue;
    std::vector<std::string> more;
    if (!EnvelopeMailboxes(*line, more, &utf8)) return false;
    recipients.insert(recipients.end(), more.begin(), more.end());
  }
  return true;
}

// The recipients as the script wrote them, in the envelope's order, for
// what the script is told of refusals (the envelope holds A-labels).
std::vector<std::string> ScriptRecipients(const MessageRecord& record) {
  std::vector<std::string> shown;
  for (const std::string* line : {&record.client, &record.copyTo, &record.blindCopyTo})
    for (const mime::MailAddress& a : mime::ParseAddressList(*line)) shown.push_back(a.mailbox);
  return shown;
}

}  // namespace

int AddIn::MethodCreateMessage(VARIANT*, SAFEARRAY** params) {
  SAFEARRAY* array = params != nullptr ? *params : nullptr;
  const std::int32_t charset = GetIntParam(array, 0);
  const std::int32_t transferEncoding = GetIntParam(array, 1);
  // UCS-2 has no 8bit form.
  if (transferEncoding > 0 && charset == kUcs2Charset) {
    ReportError(kBadCombination);
    return 0;
  }
  if (mode == kModeReceiving) {
    ReportError(kWrongModeForCreate);
    return 0;
  }
  if (!AddOutgoingRecord(*this)) {
    ReportError(kCannotCreate);
    ResetComponent();
    return 0;
  }
  MessageRecord& record = *CurrentMessage();
  record.charset = charset;
  record.transferEncoding = transferEncoding;
  return 1;
}

int AddIn::MethodAddAttachment(VARIANT*, SAFEARRAY** params) {
  if (mode == kModeReceiving || currentIndex < 0) {
    ResetComponent();
    ReportError(kNoCurrentMessage);
    return 0;
  }
  if (messageCount == 0) {
    ResetComponent();
    ReportError(kNoMessages);
    return 0;
  }
  if (currentIndex >= messageCount) {
    ResetComponent();
    ReportError(kNoCurrentMessage);
    return 0;
  }
  SAFEARRAY* array = params != nullptr ? *params : nullptr;
  const std::string path = GetStringParam(array, 0);
  if (!FileExists(path)) {
    ResetComponent();
    ReportError(kFileNotFound);
    return 0;
  }
  MessageRecord& record = *CurrentMessage();
  record.attachmentNames.resize(record.attachments.size());
  record.attachmentNames.push_back(GetStringParam(array, 1));
  record.attachments.push_back(path);
  ++record.attachmentCount;
  ++record.attachmentCursor;
  return 1;
}

int AddIn::MethodSend(VARIANT* result, SAFEARRAY**) {
  SetIntVariant(result, 0);
  refusedRecipients.clear();
  if (mode != kModeSending) {
    ResetComponent();
    ReportError(kNotConnected);
    return 0;
  }
  try {
    return SendAll();
  } catch (...) {
    // Memory ran out on the way: the documented failure of a message that
    // could not be composed.
    ResetComponent();
    ReportError(kCannotSend);
    return 0;
  }
}

int AddIn::SendAll() {
  const std::int32_t total = messageCount;
  std::string composed;  // a small message; its room serves the next one too
  mime::ComposeContext context;
  // One look-up serves every message of the call.
  if (!platform::ComputerName(context.computerName)) context.computerName.clear();
  // A From never set is the script's to fix: said before anything goes
  // out, and the created messages stay for the next Send.
  for (std::int32_t i = 0; i < total; ++i) {
    const std::string& from = messages[static_cast<std::size_t>(i)].from;
    if (from.find_first_not_of(" \t") == std::string::npos) {
      ReportError(kBadSender);
      return 0;
    }
  }
  for (std::int32_t i = 0; i < total; ++i) {
    SetStatus(ProgressText(static_cast<unsigned>(i + 1), static_cast<unsigned>(total)));
    if (!HaveWorkFolder()) {
      ResetComponent();
      ReportError(kNoTempName);
      return 0;
    }
    const MessageRecord& record = messages[static_cast<std::size_t>(i)];
    mime::MessageComposer composer;
    const bool prepared = composer.Prepare(OutgoingFieldsOf(record), context);
    const bool inMemory = prepared && composer.ComposedSize() <= limits::kMaxComposedInMemory;
    std::string path;
    if (inMemory) {
      composed.clear();
      composed.reserve(static_cast<std::size_t>(composer.ComposedSize()));
      mime::ComposeOutput out(composed, limits::kMaxComposedInMemory);
      if (!composer.Write(out)) {
        ResetComponent();
        ReportError(kCannotSend);
        return 0;
      }
    } else {
      // A message that cannot be laid out fails here too, after the file,
      // so its report is the one it always had.
      if (!platform::MakeTempFile(tempPath, "msg", path)) {
        ResetComponent();
        ReportError(kNoTempName);
        return 0;
      }
      try {
        AddTempFile(path);
      } catch (...) {
        platform::RemoveFile(path);  // made, but nobody would know to remove it
        throw;
      }
      if (!prepared || !composer.WriteFile(path)) {
        ResetComponent();
        ReportError(kCannotSend);
        return 0;
      }
    }
    // Checked only now, after composing; the composed file goes with the store.
    std::vector<std::string> recipients;
    bool recipientsUtf8 = false;
    if (!EnvelopeRecipients(record, recipients, recipientsUtf8)) {
      ResetComponent();
      ReportError(kBadRecipient);
      return 0;
    }
    std::string sender;
    bool senderUtf8 = false;
    if (!EnvelopeMailbox(record.from, sender, &senderUtf8)) {
      ResetComponent();
      ReportError(kBadSender);
      return 0;
    }
    // A receipt goes to an address like any other.
    bool headerUtf8 = false;
    if (std::vector<std::string> receipt; !record.readReceiptTo.empty() &&
                                          !EnvelopeMailboxes(record.readReceiptTo, receipt, &headerUtf8)) {
      ResetComponent();
      ReportError(kBadRecipient);
      return 0;
    }
    // Reply-To is not checked (it never was), but a UTF-8 box in it needs SMTPUTF8 too.
    if (std::vector<std::string> replyTo; !record.replyTo.empty())
      EnvelopeMailboxes(record.replyTo, replyTo, &headerUtf8);
    transport::SubmitOptions options;
    options.partial = partialDelivery != 0;
    const bool utf8 = senderUtf8 || recipientsUtf8 || headerUtf8;
    if (utf8 || deliveryNotify != 0) {
      transport::SmtpExtensions offered;
      if (!connection.OfferedExtensions(offered)) {
        TakeServerReply();
        ResetComponent();
        ReportError(kNetworkFailure);
        return 0;
      }
      if (utf8 && !offered.smtpUtf8) {
        ResetComponent();
        ReportError(std::string(senderUtf8 ? kBadSender.c_str() : kBadRecipient.c_str()) + kNoSmtpUtf8.c_str());
        return 0;
      }
      options.smtpUtf8 = utf8;
      // Without DSN the message goes as it is: the notification is a wish.
      if (offered.dsn) {
        options.notify = deliveryNotify & kNotifyAll;
        options.envelopeId = composer.MessageId();
      }
    }
    std::size_t refused = 0;
    std::vector<transport::RecipientRefusal> refusals;
    const auto sent =
        inMemory ? connection.SubmitMemoryMessageTo(composed, sender, recipients, refused, options, &refusals)
                 : connection.SubmitMessageTo(path, sender, recipients, refused, options, &refusals);
    TakeServerReply();
    // Sent or refused, the file has served: disk use stays one message.
    if (!inMemory) DropTempFile(path);
    const std::vector<std::string> shown = ScriptRecipients(record);
    for (const transport::RecipientRefusal& r : refusals) {
      if (r.index >= shown.size()) continue;
      if (!refusedRecipients.empty()) refusedRecipients += ", ";
      refusedRecipients += shown[r.index];
    }
    if (sent == transport::MailConnection::Submission::kRecipientRefused) {
      // Nothing of this message went out, and the connection is ready for
      // the next Send: only the store goes.
      FreeMessages();
      ReportError(std::string(kRecipientRefused.c_str()) + recipients[refused]);
      return 0;
    }
    // The others have it: each refusal is told, and the script goes on.
    if (sent == transport::MailConnection::Submission::kSent) {
      for (const transport::RecipientRefusal& r : refusals) {
        if (r.index >= shown.size()) continue;
        ReportInfo(std::string(kSentWithoutRecipient.c_str()) + shown[r.index] + " (" + r.line + ")");
      }
    }
    if (sent != transport::MailConnection::Submission::kSent) {
      ResetComponent();
      ReportError(kNetworkFailure);
      return 0;
    }
    lastSentMessageId = composer.MessageId();
  }
  ResetStatus();
  FreeMessages();
  return 1;
}

// The two methods that add to the current outgoing message refuse without
// taking the store: what the script built so far stays.
MessageRecord* AddIn::OutgoingForAdding() {
  MessageRecord* record = mode == kModeReceiving ? nullptr : CurrentMessage();
  if (record != nullptr) return record;
  if (messageCount == 0 && currentIndex >= 0 && mode != kModeReceiving) {
    ReportError(kNoMessages);
  } else {
    ReportError(kNoCurrentMessage);
  }
  return record;
}

int AddIn::MethodAddInlineImage(VARIANT* result, SAFEARRAY** params) {
  SetIntVariant(result, 0);
  MessageRecord* record = OutgoingForAdding();
  if (record == nullptr) return 0;
  SAFEARRAY* array = params != nullptr ? *params : nullptr;
  const std::string path = GetStringParam(array, 0);
  std::string contentId;
  bool unique = mime::NormalizeContentId(GetStringParam(array, 1), contentId);
  for (const auto& image : record->inlineImages)
    if (unique && charset::UpperCp1251(image.second) == charset::UpperCp1251(contentId)) unique = false;
  if (!unique) {
    ReportError(kBadContentId);
    return 0;
  }
  if (!FileExists(path)) {
    ReportError(kFileNotFound);
    return 0;
  }
  record->inlineImages.emplace_back(path, contentId);
  SetIntVariant(result, 1);
  return 1;
}

int AddIn::MethodAddHeader(VARIANT* result, SAFEARRAY** params) {
  SetIntVariant(result, 0);
  MessageRecord* record = OutgoingForAdding();
  if (record == nullptr) return 0;
  SAFEARRAY* array = params != nullptr ? *params : nullptr;
  const std::string name = GetStringParam(array, 0);
  const std::string value = GetStringParam(array, 1);
  if (!mime::IsAddableFieldName(name) || !mime::IsAddableFieldValue(value)) {
    ReportError(kBadHeader);
    return 0;
  }
  record->addedFields.emplace_back(name, value);
  SetIntVariant(result, 1);
  return 1;
}

}  // namespace tavrel::host
