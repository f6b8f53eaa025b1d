// Address fields of a received header as the host is given them: the
// encoded words (or raw UTF-8) of each display name decoded, and a decoded
// name that holds specials ("Иванов, Иван") written as an RFC 5322 quoted
// string with its escapes, so the field's value is an address line that can
// be handed back as it is (as Client of a reply). Mailboxes, comments,
// separators and names that decoding leaves alone stay as they were; a name
// that came quoted stays quoted. Never fails.
#pragma once

#include <string>
#include <string_view>

#include "charset/foreign.h"

namespace tavrel::mime::detail {

// From, To, Cc, Bcc, Reply-To, Sender and their Resent- forms, any case.
bool IsAddressField(std::string_view name);

// The value of such a field (after its colon), decoded as above.
std::string DecodeAddressList(std::string_view value, const charset::ForeignCharsets* foreign);

}  // namespace tavrel::mime::detail
