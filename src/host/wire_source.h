// A message as it arrives over POP3 or IMAP, as a byte source for the
// splitter. A failed read is the server lost, never a failure of the
// caller's own, and is remembered so the caller can tell the two apart.
#pragma once

#include <cstddef>

#include "mime/byte_source.h"
#include "transport/imap_session.h"
#include "transport/mail_connection.h"

namespace tavrel::host {

class WireSource : public mime::ByteSource {
 public:
  explicit WireSource(transport::MailConnection& connection) : connection_(&connection) {}
  explicit WireSource(transport::ImapSession& imap) : imap_(&imap) {}
  long long Read(char* buffer, std::size_t size) override {
    const long long got =
        imap_ != nullptr ? imap_->ReadFetched(buffer, size) : connection_->ReadRetrieved(buffer, size);
    if (got < 0) lost_ = true;
    return got;
  }
  bool Lost() const { return lost_; }

 private:
  transport::MailConnection* connection_ = nullptr;
  transport::ImapSession* imap_ = nullptr;
  bool lost_ = false;
};

}  // namespace tavrel::host
