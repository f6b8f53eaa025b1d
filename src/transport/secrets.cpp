// Wiping goes through a volatile pointer so the compiler cannot drop the
// stores to a string that is about to die.
#include "transport/secrets.h"

namespace tavrel::transport::detail {

void Wipe(std::string& text) {
  volatile char* bytes = text.data();
  for (std::size_t i = 0; i < text.size(); ++i) bytes[i] = 0;
  text.clear();
}

void MaskSecret(std::string& text, std::string_view secret) {
  if (secret.empty()) return;
  for (std::size_t at = text.find(secret); at != std::string::npos;
       at = text.find(secret, at + secret.size())) {
    text.replace(at, secret.size(), secret.size(), '*');
  }
}

}  // namespace tavrel::transport::detail
