// The Date header value: "Tue, 05 Mar 2024 14:07:09 +0300", English names,
// two-digit fields, the zone as a sign and %04d of hours * 100 + minutes.
#pragma once

#include <string>

#include "platform/sysinfo.h"

namespace tavrel::mime {

// For a given local time; a zero offset from UTC is written "+0000".
// Out-of-range weekday or month numbers give "Sun" and "Jan".
std::string DateHeaderValue(const platform::LocalTime& now);
// For the current local time.
std::string DateHeaderValue();

}  // namespace tavrel::mime
