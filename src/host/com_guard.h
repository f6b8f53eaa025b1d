// The last line at the COM boundary. An exception that reaches an entry
// point (memory running out, mostly) becomes that call's failure result:
// unwinding into the host would end the host's process.
#pragma once

#include "platform/com.h"

namespace tavrel::host {

template <typename Body>
HRESULT GuardedCall(HRESULT onException, Body&& body) noexcept {
  try {
    return body();
  } catch (...) {
    return onException;
  }
}

}  // namespace tavrel::host
