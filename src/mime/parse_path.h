// Folder paths handed to the parser end with a separator; this appends one.
#pragma once

#include <string>

#include "platform/files.h"

namespace tavrel::mime::detail {

inline void EnsureSeparator(std::string& folder) {
  if (folder.empty()) return;
  const char last = folder.back();
#ifdef _WIN32
  if (last == '\\' || last == '/') return;
#else
  if (last == platform::kPathSeparator) return;
#endif
  folder += platform::kPathSeparator;
}

}  // namespace tavrel::mime::detail
