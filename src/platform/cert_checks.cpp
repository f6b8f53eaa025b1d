// The component's own certificate rules (see cert_checks.h). Names are
// compared in ASCII without letter case; a name with a character outside
// letters, digits, "-" and "_", an empty label or more than 253 bytes never
// matches. The public suffixes known here are the single labels (refused
// by the count of labels) and a short list of the common two-label ones;
// it is not the whole Public Suffix List, so a rarer registry suffix falls
// to the CA's own rules. Does not decode IDN: A-labels compare as text.
#include "platform/cert_checks.h"

#include <algorithm>
#include <cstdint>
#include <initializer_list>

namespace tavrel::platform {
namespace {

constexpr std::size_t kMaxDnsName = 253;
constexpr std::size_t kMaxLabel = 63;

// Second-level registries under which anyone can register a name, so
// "*.co.uk" would cover every company there.
constexpr std::string_view kPublicSuffixes[] = {
    "co.uk",  "org.uk", "me.uk",  "ltd.uk", "plc.uk", "net.uk", "ac.uk",  "gov.uk",
    "com.ru", "net.ru", "org.ru", "pp.ru",  "msk.ru", "spb.ru", "com.ua", "kiev.ua",
    "org.ua", "net.ua", "com.by", "com.kz", "org.kz", "com.au", "net.au", "org.au",
    "co.nz",  "co.jp",  "ne.jp",  "or.jp",  "co.za",  "com.br", "com.cn", "com.tr",
    "co.in",  "co.kr",  "com.mx", "com.pl", "co.il",  "com.tw", "com.hk", "com.sg",
};

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int HexValue(char c) {
  if (IsDigit(c)) return c - '0';
  c = Lower(c);
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Lower case, one final dot dropped; false when it is no well-formed name
// (a "*" is let through for the caller to judge).
bool Normalise(std::string_view text, std::string& out) {
  if (!text.empty() && text.back() == '.') text.remove_suffix(1);
  if (text.empty() || text.size() > kMaxDnsName) return false;
  out.clear();
  std::size_t label = 0;
  for (const char c : text) {
    if (c == '.') {
      if (label == 0) return false;
      label = 0;
    } else {
      const char l = Lower(c);
      const bool ok = (l >= 'a' && l <= 'z') || IsDigit(l) || l == '-' || l == '_' || l == '*';
      if (!ok || ++label > kMaxLabel) return false;
    }
    out.push_back(Lower(c));
  }
  return label != 0;
}

std::size_t CountLabels(std::string_view name) {
  return static_cast<std::size_t>(std::count(name.begin(), name.end(), '.')) + 1;
}

bool LastLabelIsNumeric(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  const std::string_view last = dot == std::string_view::npos ? name : name.substr(dot + 1);
  return !last.empty() && std::all_of(last.begin(), last.end(), IsDigit);
}

bool ParseIpv4(std::string_view text, std::string& bytes) {
  std::string out;
  std::size_t at = 0;
  for (int part = 0; part < 4; ++part) {
    if (part > 0) {
      if (at >= text.size() || text[at] != '.') return false;
      ++at;
    }
    const std::size_t start = at;
    int value = 0;
    while (at < text.size() && IsDigit(text[at]) && at - start < 3) value = value * 10 + (text[at++] - '0');
    const std::size_t digits = at - start;
    if (digits == 0 || value > 255 || (digits > 1 && text[start] == '0')) return false;
    out.push_back(static_cast<char>(value));
  }
  if (at != text.size()) return false;
  bytes = out;
  return true;
}

bool ParseIpv6(std::string_view text, std::string& bytes) {
  // Groups before and after "::"; an IPv4 tail counts as two groups.
  std::string head, tail;
  bool compressed = false;
  std::size_t at = 0;
  if (text.substr(0, 2) == "::") {
    compressed = true;
    at = 2;
  } else if (!text.empty() && text[0] == ':') {
    return false;
  }
  // Each turn reads one group (or the IPv4 tail) and its separator.
  while (at < text.size()) {
    std::string& groups = compressed ? tail : head;
    const std::size_t next = text.find(':', at);
    const std::string_view piece = text.substr(at, next == std::string_view::npos ? text.npos : next - at);
    if (piece.find('.') != std::string_view::npos) {
      std::string v4;
      if (next != std::string_view::npos || !ParseIpv4(piece, v4)) return false;
      groups += v4;
      at = text.size();
      break;
    }
    if (piece.empty() || piece.size() > 4) return false;
    unsigned value = 0;
    for (const char c : piece) {
      const int h = HexValue(c);
      if (h < 0) return false;
      value = value * 16 + static_cast<unsigned>(h);
    }
    groups.push_back(static_cast<char>(value >> 8));
    groups.push_back(static_cast<char>(value & 0xff));
    if (groups.size() > 16) return false;
    if (next == std::string_view::npos) {
      at = text.size();
      break;
    }
    at = next + 1;
    if (at < text.size() && text[at] == ':') {
      if (compressed) return false;
      compressed = true;
      ++at;
    } else if (at == text.size()) {
      return false;  // a single final colon
    }
  }
  const std::size_t given = head.size() + tail.size();
  if (compressed ? given > 14 : given != 16) return false;
  bytes = head + std::string(16 - given, '\0') + tail;
  return true;
}

bool IsPublicSuffix(std::string_view name) {
  return CountLabels(name) < 2 ||
         std::find(std::begin(kPublicSuffixes), std::end(kPublicSuffixes), name) !=
             std::end(kPublicSuffixes);
}

// A bounded reader of DER: one tag and its content at a time.
struct Der {
  std::string_view rest;
  bool Next(unsigned char& tag, std::string_view& content) {
    if (rest.size() < 2) return false;
    tag = static_cast<unsigned char>(rest[0]);
    std::size_t length = static_cast<unsigned char>(rest[1]);
    std::size_t header = 2;
    if (length & 0x80) {
      const std::size_t count = length & 0x7f;
      if (count == 0 || count > 3 || rest.size() < 2 + count) return false;
      length = 0;
      for (std::size_t i = 0; i < count; ++i)
        length = length << 8 | static_cast<unsigned char>(rest[2 + i]);
      header += count;
    }
    if (rest.size() - header < length) return false;
    content = rest.substr(header, length);
    rest.remove_prefix(header + length);
    return true;
  }
};

bool PrintableAscii(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return static_cast<unsigned char>(c) > 0x20 && static_cast<unsigned char>(c) < 0x7f;
  });
}

// A directory string as ASCII, or empty: one byte per character for the
// 8-bit types, two (BMPString) or four (UniversalString) big-endian.
std::string AsciiString(unsigned char tag, std::string_view value) {
  std::size_t width = 0;
  switch (tag) {
    case 0x0C:  // UTF8String
    case 0x13:  // PrintableString
    case 0x14:  // TeletexString
    case 0x16:  // IA5String
      width = 1;
      break;
    case 0x1E: width = 2; break;  // BMPString
    case 0x1C: width = 4; break;  // UniversalString
    default: return {};
  }
  if (value.size() % width != 0) return {};
  std::string out;
  for (std::size_t i = 0; i < value.size(); i += width) {
    for (std::size_t j = 0; j + 1 < width; ++j)
      if (value[i + j] != 0) return {};
    out.push_back(value[i + width - 1]);
  }
  return PrintableAscii(out) ? out : std::string();
}

bool IsOneOf(std::string_view oid, std::initializer_list<std::string_view> list) {
  return std::find(list.begin(), list.end(), oid) != list.end();
}

constexpr std::string_view kRsaPss = "1.2.840.113549.1.1.10";

bool StrongSignature(const CertificateStrength& cert) {
  const std::string_view oid = cert.signatureOid;
  if (oid == kRsaPss) {
    return IsOneOf(detail::PssHashOid(cert.pssParams),
                   {"2.16.840.1.101.3.4.2.1", "2.16.840.1.101.3.4.2.2", "2.16.840.1.101.3.4.2.3",
                    "2.16.840.1.101.3.4.2.8", "2.16.840.1.101.3.4.2.9", "2.16.840.1.101.3.4.2.10"});
  }
  return IsOneOf(oid, {
                          // RSA with SHA-256, -384, -512
                          "1.2.840.113549.1.1.11", "1.2.840.113549.1.1.12", "1.2.840.113549.1.1.13",
                          // ECDSA with SHA-256, -384, -512
                          "1.2.840.10045.4.3.2", "1.2.840.10045.4.3.3", "1.2.840.10045.4.3.4",
                          // DSA with SHA-256, -384, -512
                          "2.16.840.1.101.3.4.3.2", "2.16.840.1.101.3.4.3.3", "2.16.840.1.101.3.4.3.4",
                          // ECDSA and RSA with SHA3-256, -384, -512
                          "2.16.840.1.101.3.4.3.10", "2.16.840.1.101.3.4.3.11",
                          "2.16.840.1.101.3.4.3.12", "2.16.840.1.101.3.4.3.14",
                          "2.16.840.1.101.3.4.3.15", "2.16.840.1.101.3.4.3.16",
                          // Ed25519, Ed448
                          "1.3.101.112", "1.3.101.113",
                      });
}

bool StrongKey(const CertificateStrength& cert) {
  const std::string_view oid = cert.keyOid;
  if (IsOneOf(oid, {"1.2.840.113549.1.1.1", std::string_view(kRsaPss), "1.2.840.10040.4.1"}))
    return cert.keyBits >= kMinRsaKeyBits;
  if (oid == "1.2.840.10045.2.1") return cert.keyBits >= kMinEcKeyBits;
  return IsOneOf(oid, {"1.3.101.112", "1.3.101.113"});
}

}  // namespace

bool ParseIpAddress(std::string_view text, std::string& bytes) {
  if (text.find(':') != std::string_view::npos) return ParseIpv6(text, bytes);
  return ParseIpv4(text, bytes);
}

bool LooksLikeAddress(std::string_view host) {
  if (host.find(':') != std::string_view::npos) return true;
  if (!host.empty() && host.back() == '.') host.remove_suffix(1);
  return host.empty() || std::all_of(host.begin(), host.end(), [](char c) { return IsDigit(c) || c == '.'; }) ||
         LastLabelIsNumeric(host);
}

bool DnsNameMatches(std::string_view pattern, std::string_view host) {
  std::string p, h;
  if (LooksLikeAddress(host) || !Normalise(pattern, p) || !Normalise(host, h)) return false;
  if (h.find('*') != std::string::npos) return false;
  if (p.find('*') == std::string::npos) return p == h;
  // "*." and then a name without stars, of two labels at least, that is not
  // a public suffix and does not end like an address.
  if (p.size() < 2 || p[0] != '*' || p[1] != '.') return false;
  const std::string_view rest = std::string_view(p).substr(2);
  if (rest.find('*') != std::string_view::npos || IsPublicSuffix(rest) || LastLabelIsNumeric(rest))
    return false;
  const std::size_t dot = h.find('.');
  return dot != std::string::npos && std::string_view(h).substr(dot + 1) == rest;
}

bool ParseSubjectAltName(std::string_view der, CertificateNames& names) {
  Der outer{der};
  unsigned char tag = 0;
  std::string_view sequence;
  if (!outer.Next(tag, sequence) || tag != 0x30 || !outer.rest.empty()) return false;
  CertificateNames found;
  Der entries{sequence};
  // Each turn takes one GeneralName; the DER's length bounds the turns.
  while (!entries.rest.empty()) {
    std::string_view value;
    if (!entries.Next(tag, value)) return false;
    if (tag == 0x82 && PrintableAscii(value)) found.dnsNames.emplace_back(value);  // [2] dNSName
    if (tag == 0x87 && (value.size() == 4 || value.size() == 16))                  // [7] iPAddress
      found.ipAddresses.emplace_back(value);
  }
  names.dnsNames.insert(names.dnsNames.end(), found.dnsNames.begin(), found.dnsNames.end());
  names.ipAddresses.insert(names.ipAddresses.end(), found.ipAddresses.begin(), found.ipAddresses.end());
  return true;
}

void ParseCommonNames(std::string_view der, std::vector<std::string>& out) {
  constexpr std::string_view kCommonName = "\x55\x04\x03";  // 2.5.4.3
  Der outer{der};
  unsigned char tag = 0;
  std::string_view rdns;
  if (!outer.Next(tag, rdns) || tag != 0x30) return;
  Der sets{rdns};
  std::string_view set;
  // Each turn takes one relative name, each inner turn one attribute.
  while (sets.Next(tag, set)) {
    if (tag != 0x31) return;
    Der attributes{set};
    std::string_view attribute;
    while (attributes.Next(tag, attribute)) {
      if (tag != 0x30) return;
      Der parts{attribute};
      std::string_view oid, value;
      unsigned char valueTag = 0;
      if (!parts.Next(tag, oid) || tag != 0x06 || !parts.Next(valueTag, value)) return;
      if (oid != kCommonName) continue;
      std::string text = AsciiString(valueTag, value);
      if (!text.empty()) out.push_back(std::move(text));
    }
  }
}

bool HostMatchesCertificate(const std::string& host, const CertificateNames& names) {
  std::string address;
  if (ParseIpAddress(host, address))
    return std::find(names.ipAddresses.begin(), names.ipAddresses.end(), address) !=
           names.ipAddresses.end();
  if (LooksLikeAddress(host)) return false;
  const std::vector<std::string>& candidates =
      names.hasSubjectAltName ? names.dnsNames : names.commonNames;
  return std::any_of(candidates.begin(), candidates.end(),
                     [&](const std::string& pattern) { return DnsNameMatches(pattern, host); });
}

bool IsStrongEnough(const CertificateStrength& cert, bool checkSignature) {
  return StrongKey(cert) && (!checkSignature || StrongSignature(cert));
}

namespace detail {

std::string OidToText(std::string_view der) {
  if (der.empty() || static_cast<unsigned char>(der.back()) & 0x80) return {};
  std::string text;
  std::uint64_t value = 0;
  bool first = true;
  int bytes = 0;
  for (const char ch : der) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (bytes == 0 && c == 0x80) return {};  // a padded sub-identifier
    if (++bytes > 9) return {};
    value = value << 7 | (c & 0x7f);
    if (c & 0x80) continue;
    if (first) {
      const std::uint64_t top = value < 40 ? 0 : value < 80 ? 1 : 2;
      text = std::to_string(top) + "." + std::to_string(value - top * 40);
      first = false;
    } else {
      text += "." + std::to_string(value);
    }
    value = 0;
    bytes = 0;
  }
  return text;
}

std::string PssHashOid(std::string_view params) {
  constexpr std::string_view kSha1 = "1.3.14.3.2.26";
  Der outer{params};
  unsigned char tag = 0;
  std::string_view sequence;
  if (params.empty()) return std::string(kSha1);
  if (!outer.Next(tag, sequence) || tag != 0x30) return {};
  Der fields{sequence};
  std::string_view hash;
  if (fields.rest.empty()) return std::string(kSha1);
  if (!fields.Next(tag, hash)) return {};
  if (tag != 0xA0) return std::string(kSha1);  // hashAlgorithm left at its default
  Der algorithm{hash};
  std::string_view identifier;
  if (!algorithm.Next(tag, identifier) || tag != 0x30) return {};
  Der oid{identifier};
  std::string_view content;
  if (!oid.Next(tag, content) || tag != 0x06) return {};
  return OidToText(content);
}

}  // namespace detail

}  // namespace tavrel::platform
