// The parts of TLS that are the same on every system: reading a ca= file
// through the platform's own files (so its name is converted like every
// other path) with its size bounded before a byte is read, and telling an
// address from a host name.
#include <string>

#include "platform/cert_checks.h"
#include "platform/files.h"
#include "platform/tls.h"

namespace tavrel::platform::detail {

bool ReadCaFile(const std::string& path, std::string& bytes) {
  bytes.clear();
  File file;
  if (path.empty() || !file.Open(path, File::Mode::Read)) return false;
  const std::int64_t size = file.Size();
  if (size < 0 || size > kMaxCaFileBytes) return false;
  // The size can be 0 for a device or grow while being read: the reads
  // stop one byte past the limit either way.
  bytes.reserve(static_cast<std::size_t>(size));
  char buffer[16384];
  for (;;) {
    const long long n = file.Read(buffer, sizeof buffer);
    if (n < 0) return false;
    if (n == 0) return true;
    bytes.append(buffer, static_cast<std::size_t>(n));
    if (static_cast<std::int64_t>(bytes.size()) > kMaxCaFileBytes) {
      bytes.clear();
      return false;
    }
  }
}

bool IsAddressLiteral(const std::string& host) { return LooksLikeAddress(host); }

}  // namespace tavrel::platform::detail
