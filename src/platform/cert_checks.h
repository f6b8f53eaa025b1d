// What the component itself asks of a server certificate, the same in
// both builds whatever the TLS library would let through: that it names
// the host (RFC 6125 with the CA/Browser Forum's rules for wildcards), and
// that its signatures and keys are not weak. Pure functions over plain data
// that each TLS side extracts; nothing here parses a whole certificate.
//
// Names: a server string that is an IP address (v4 or v6) matches only an
// IP entry of the subjectAltName, compared as bytes; a DNS name matches
// only DNS entries, and the subject's CN only when the certificate has no
// subjectAltName at all. A wildcard is accepted only as the whole left-most
// label, over at least two further labels that are not a public suffix,
// and stands for exactly one label. Anything malformed does not match.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tavrel::platform {

struct CertificateNames {
  bool hasSubjectAltName = false;    // the extension is present, whatever it holds
  std::vector<std::string> dnsNames;     // ASCII as stored; unusable entries left out
  std::vector<std::string> ipAddresses;  // 4 or 16 raw bytes each
  std::vector<std::string> commonNames;  // the subject's CN values, ASCII only
};

// The DNS and IP entries of a subjectAltName extension's value (its DER),
// read the same way in both builds. A DNS entry that is not printable
// ASCII (an embedded NUL among others) is left out, an IP entry of another
// length than 4 or 16 too. False, with nothing taken, when the DER is
// malformed.
bool ParseSubjectAltName(std::string_view der, CertificateNames& names);
// The CN values of a subject Name (its DER) that are printable ASCII, in
// any of the string types a CN comes in.
void ParseCommonNames(std::string_view der, std::vector<std::string>& out);

// True when host (the server string's host, no brackets) is what the
// certificate was issued for.
bool HostMatchesCertificate(const std::string& host, const CertificateNames& names);

// One DNS pattern from a certificate against a DNS host name.
bool DnsNameMatches(std::string_view pattern, std::string_view host);

// The 4 or 16 bytes of a dotted IPv4 address (four decimal parts, no
// leading zeros) or an IPv6 literal (no zone); false for anything else.
bool ParseIpAddress(std::string_view text, std::string& bytes);

// Whether host must be treated as an address: a valid one, or anything
// made only of digits and dots or holding a colon, which no DNS name is.
// Such a host is never sent as SNI and never matched against DNS names.
bool LooksLikeAddress(std::string_view host);

// The weakest keys a certificate of the chain may hold: below these a key
// can be broken or forged with means well within reach (NIST SP 800-131A).
inline constexpr int kMinRsaKeyBits = 2048;  // RSA and DSA moduli
inline constexpr int kMinEcKeyBits = 256;    // the field of an EC curve (P-256)

// Strength of one certificate of the chain, described by dotted OIDs.
struct CertificateStrength {
  std::string signatureOid;  // the algorithm of the issuer's signature on it
  std::string pssParams;     // DER of RSASSA-PSS parameters, when that is the algorithm
  std::string keyOid;        // the subject public key's algorithm
  int keyBits = 0;           // RSA/DSA modulus bits, EC field bits
};

// A signature needs SHA-256 or better (or an algorithm with its own hash,
// Ed25519/Ed448); an RSA or DSA key kMinRsaKeyBits, an EC key kMinEcKeyBits. An
// unknown algorithm is weak. checkSignature false for the trust anchor,
// whose own signature nobody relies on.
bool IsStrongEnough(const CertificateStrength& cert, bool checkSignature);

namespace detail {
// The dotted form of DER object identifier content bytes; empty if malformed.
std::string OidToText(std::string_view der);
// The hash OID of RSASSA-PSS parameters (SHA-1 when absent, as their
// default says); empty when they cannot be read.
std::string PssHashOid(std::string_view params);
}  // namespace detail

}  // namespace tavrel::platform
