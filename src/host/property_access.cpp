// Property reads and writes over the component's fields and the current
// message record, with the refusals the host shows.
#include "host/property_access.h"

#include "platform/files.h"

#include "mime/added_fields.h"
#include "host/addin.h"
#include "host/catalogue.h"
#include "host/cp1251_literal.h"

namespace tavrel::host {
namespace {

constexpr auto kNoMessageSelected = Cp1251(u8"Не выбрано сообщение!");
constexpr auto kReadOnly = Cp1251(u8"Данное свойство только для чтения!");
constexpr auto kBadMessageId =
    Cp1251(u8"Неверный формат идентификатора письма (Формат - \"<id@example.com>\")");
constexpr auto kNotANumber = Cp1251(u8"Значение свойства должно быть целым числом!");

std::string* RecordField(MessageRecord& record, std::int32_t number) {
  switch (number) {
    case kPropTextMessage: return &record.text;
    case kPropSubjectMessage: return &record.subject;
    case kPropHeader: return &record.header;
    case kPropClient: return &record.client;
    case kPropFrom: return &record.from;
    case kPropCopyTo: return &record.copyTo;
    case kPropBlindCopyTo: return &record.blindCopyTo;
    case kPropReplyTo: return &record.replyTo;
    case kPropHtmlMessage: return &record.html;
    default: return nullptr;
  }
}

std::int32_t* RecordNumber(MessageRecord& record, std::int32_t number) {
  switch (number) {
    case kPropMessageSize: return &record.messageSize;
    case kPropMessageComplete: return &record.messageComplete;
    case kPropPriority: return &record.priority;
    default: return nullptr;
  }
}

std::string* RecordString(MessageRecord& record, std::int32_t number) {
  switch (number) {
    case kPropMessageUID: return &record.messageUid;
    case kPropReadReceiptTo: return &record.readReceiptTo;
    case kPropInReplyTo: return &record.inReplyTo;
    case kPropMessageID: return &record.messageId;
    default: return nullptr;
  }
}

// Properties of the object as a whole: readable with no record current.
std::int32_t* ObjectNumber(AddIn& addIn, std::int32_t number) {
  switch (number) {
    case kPropPartialDelivery: return &addIn.partialDelivery;
    case kPropDeliveryNotify: return &addIn.deliveryNotify;
    default: return nullptr;
  }
}

std::string* ObjectText(AddIn& addIn, std::int32_t number) {
  switch (number) {
    case kPropRefusedRecipients: return &addIn.refusedRecipients;
    case kPropRefreshToken: return &addIn.refreshToken;
    case kPropLogFile: return &addIn.logFile;
    default: return nullptr;
  }
}

// A decimal integer, as the host hands numbers over once converted to text.
bool ParseNumber(const std::string& text, std::int32_t& out) {
  std::size_t i = 0;
  const bool negative = !text.empty() && text[0] == '-';
  if (negative) ++i;
  if (i == text.size() || text.size() - i > 9) return false;
  std::int32_t value = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + (text[i] - '0');
  }
  out = negative ? -value : value;
  return true;
}

// The file a received record keeps a property's text in, or null when the
// property's text is always held in the record.
std::string* StoredFile(MessageRecord& record, std::int32_t number) {
  switch (number) {
    case kPropTextMessage: return &record.textFile;
    case kPropHeader: return &record.headerFile;
    case kPropHtmlMessage: return &record.htmlFile;
    default: return nullptr;
  }
}

}  // namespace

PropertyOutcome ReadProperty(AddIn& addIn, std::int32_t number, PropertyValue& value) {
  value = PropertyValue{};
  if (number == kPropServerResponseLine) {
    value.text = addIn.serverResponseLine;
    return PropertyOutcome::kDone;
  }
  if (number == kPropErrorCode) {
    value.isNumber = true;
    value.number = addIn.errorCode;
    return PropertyOutcome::kDone;
  }
  // The component's state, not a record's field.
  if (number == kPropMode) {
    value.isNumber = true;
    value.number = addIn.mode;
    return PropertyOutcome::kDone;
  }
  if (std::int32_t* n = ObjectNumber(addIn, number)) {
    value.isNumber = true;
    value.number = *n;
    return PropertyOutcome::kDone;
  }
  if (std::string* t = ObjectText(addIn, number)) {
    value.text = *t;
    return PropertyOutcome::kDone;
  }
  // After a Send no record is current, and MessageID then tells what went
  // out; so does it beside a message still being written (no header file).
  if (number == kPropMessageID &&
      (addIn.CurrentMessage() == nullptr || addIn.CurrentMessage()->headerFile.empty())) {
    value.text = addIn.lastSentMessageId;
    return PropertyOutcome::kDone;
  }
  // Every number beyond the catalogue sits behind the record test.
  MessageRecord* record = addIn.CurrentMessage();
  if (record == nullptr) {
    addIn.ReportError(kNoMessageSelected);
    return PropertyOutcome::kRefused;
  }
  if (std::int32_t* n = RecordNumber(*record, number)) {
    value.isNumber = true;
    value.number = *n;
    return PropertyOutcome::kDone;
  }
  if (std::string* t = RecordString(*record, number)) {
    value.text = t->empty() ? std::string(" ") : *t;
    return PropertyOutcome::kDone;
  }
  const std::string* field = RecordField(*record, number);
  if (field == nullptr) return PropertyOutcome::kUnknown;
  const std::string* file = StoredFile(*record, number);
  // A received text comes from its file now. One that cannot be read (gone
  // from the folder, or too big for the memory left) fails the read alone.
  if (!RecordText(*field, file != nullptr ? *file : std::string(), value.text))
    return PropertyOutcome::kRefused;
  // The host treats an empty string as no value at all; a space keeps it a string.
  if (value.text.empty()) value.text = " ";
  return PropertyOutcome::kDone;
}

PropertyOutcome WriteProperty(AddIn& addIn, std::int32_t number, const std::string& text) {
  const PropertyInfo* objectInfo = FindPropertyInfo(number);
  if (objectInfo != nullptr && objectInfo->writable) {
    if (std::int32_t* n = ObjectNumber(addIn, number)) {
      if (!ParseNumber(text, *n)) {
        addIn.ReportError(kNotANumber);
        return PropertyOutcome::kRefused;
      }
      return PropertyOutcome::kDone;
    }
    if (std::string* t = ObjectText(addIn, number)) {
      *t = text;
      if (number == kPropLogFile) addIn.ApplyLogFile();
      return PropertyOutcome::kDone;
    }
  }
  MessageRecord* record = addIn.CurrentMessage();
  if (record == nullptr) {
    addIn.ReportError(kNoMessageSelected);
    return PropertyOutcome::kRefused;
  }
  const PropertyInfo* info = FindPropertyInfo(number);
  if (info == nullptr) return PropertyOutcome::kUnknown;
  if (!info->writable) {
    addIn.ReportError(kReadOnly);
    return PropertyOutcome::kRefused;
  }
  if (std::int32_t* n = RecordNumber(*record, number)) {
    if (!ParseNumber(text, *n)) {
      addIn.ReportError(kNotANumber);
      return PropertyOutcome::kRefused;
    }
    return PropertyOutcome::kDone;
  }
  if (number == kPropInReplyTo && !text.empty()) {
    std::string id;
    if (!mime::NormalizeMessageId(text, id)) {
      addIn.ReportError(kBadMessageId);
      return PropertyOutcome::kRefused;
    }
    record->inReplyTo = id;
    return PropertyOutcome::kDone;
  }
  if (std::string* t = RecordString(*record, number)) {
    *t = text;
    return PropertyOutcome::kDone;
  }
  *RecordField(*record, number) = text;
  // What the script wrote replaces the received file's text.
  if (std::string* file = StoredFile(*record, number)) file->clear();
  return PropertyOutcome::kDone;
}

}  // namespace tavrel::host
