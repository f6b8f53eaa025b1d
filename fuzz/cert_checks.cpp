// The certificate rules over any names and any DER a server can put in a
// certificate. Each result is checked against a plain restatement: a name
// without "*" matches only its equal (letter case and one final dot
// aside), a wildcard only a host one label longer, a parsed address is 4
// or 16 bytes and always looks like one, an OID read from DER is dotted
// digits, and every name read from a subjectAltName or a subject is
// printable ASCII.
// Input: one byte choosing the function, then its bytes; a name pair is
// split at the first NUL.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/cert_checks.h"

using namespace tavrel::platform;

namespace {

std::string Folded(std::string_view text) {
  if (!text.empty() && text.back() == '.') text.remove_suffix(1);
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::size_t Dots(std::string_view text) {
  std::size_t n = 0;
  for (const char c : text) n += c == '.';
  return n;
}

void Check(bool condition) {
  if (!condition) std::abort();
}

bool Printable(const std::string& name) {
  if (name.empty()) return false;
  for (const char c : name)
    if (static_cast<unsigned char>(c) <= 0x20 || static_cast<unsigned char>(c) >= 0x7f) return false;
  return true;
}

bool Dotted(const std::string& oid) {
  if (oid.empty()) return true;
  bool digit = false;
  for (const char c : oid) {
    if (c == '.') {
      if (!digit) return false;
      digit = false;
    } else if (c >= '0' && c <= '9') {
      digit = true;
    } else {
      return false;
    }
  }
  return digit;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 6) {
    case 0: {
      const std::size_t split = input.find('\0');
      const std::string_view pattern = input.substr(0, split);
      const std::string_view host =
          split == std::string_view::npos ? std::string_view() : input.substr(split + 1);
      if (!DnsNameMatches(pattern, host)) break;
      Check(!LooksLikeAddress(host));
      if (pattern.find('*') == std::string_view::npos) {
        Check(Folded(pattern) == Folded(host));
      } else {
        Check(pattern.substr(0, 2) == "*." && pattern.find('*', 1) == std::string_view::npos);
        Check(Dots(Folded(host)) == Dots(Folded(pattern)) && Dots(Folded(pattern)) >= 2);
      }
      break;
    }
    case 1: {
      std::string bytes;
      if (ParseIpAddress(input, bytes)) {
        Check(bytes.size() == 4 || bytes.size() == 16);
        Check(LooksLikeAddress(input));
        CertificateNames names;
        names.hasSubjectAltName = true;
        names.ipAddresses.push_back(bytes);
        names.dnsNames.emplace_back(input);
        Check(HostMatchesCertificate(std::string(input), names));
        names.ipAddresses.clear();
        Check(!HostMatchesCertificate(std::string(input), names));
      }
      break;
    }
    case 2:
      Check(Dotted(detail::PssHashOid(input)));
      break;
    case 3: {
      CertificateNames names;
      const bool parsed = ParseSubjectAltName(input, names);
      Check(parsed || (names.dnsNames.empty() && names.ipAddresses.empty()));
      for (const std::string& name : names.dnsNames) Check(Printable(name));
      for (const std::string& ip : names.ipAddresses) Check(ip.size() == 4 || ip.size() == 16);
      break;
    }
    case 4: {
      std::vector<std::string> names;
      ParseCommonNames(input, names);
      for (const std::string& name : names) Check(Printable(name));
      break;
    }
    default:
      Check(Dotted(detail::OidToText(input)));
      break;
  }
  return 0;
}
