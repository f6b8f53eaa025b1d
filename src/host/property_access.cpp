// Property reads and writes over the component's fields and the current
// message record, with the refusals the host shows.
#include "host/property_access.h"

#include "platform/files.h"

#include "host/addin.h"
#include "host/catalogue.h"
#include "host/cp1251_literal.h"

namespace tavrel::host {
namespace {

constexpr auto kNoMessageSelected = Cp1251(u8"Не выбрано сообщение!");
constexpr auto kReadOnly = Cp1251(u8"Данное свойство только для чтения!");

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
  // Every number beyond the catalogue sits behind the record test.
  MessageRecord* record = addIn.CurrentMessage();
  if (record == nullptr) {
    addIn.ReportError(kNoMessageSelected);
    return PropertyOutcome::kRefused;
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
  *RecordField(*record, number) = text;
  // What the script wrote replaces the received file's text.
  if (std::string* file = StoredFile(*record, number)) file->clear();
  return PropertyOutcome::kDone;
}

}  // namespace tavrel::host
