// The component's own certificate rules, as tables: host names against
// certificate names, address parsing, and the strength of signatures and
// keys. The same functions decide in both builds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/cert_checks.h"

namespace tavrel::platform {
namespace {

// Builds the four raw bytes an IPv4 address has in a certificate entry, first number first. Braces
// pick the character-list constructor, so zero bytes are kept: V4(127, 0, 3, 10) has length 4,
// where a C string would end after the first byte. The casts are required, since an unsigned does
// not narrow to char inside braces. Arguments must stay within 0 to 255, or the high bits are
// lost.
std::string V4(unsigned a, unsigned b, unsigned c, unsigned d) {
  return {static_cast<char>(a), static_cast<char>(b), static_cast<char>(c), static_cast<char>(d)};
}

// Fifteen zero bytes and a one, 16 in all. The count constructor is used because a literal that
// starts with a NUL would give an empty string.
std::string V6Loopback() { return std::string(15, '\0') + '\x01'; }

// Several refused rows have the same text on both sides, such as "tavrel..test" or the name with a
// space: equality is not enough, both sides must also be well-formed names. The row with 64
// letters goes one past the 63 that DNS allows in a label.
TEST(DnsNameMatches, FollowsTheWildcardRules) {
  const struct {
    // The two sides are not interchangeable: a star has meaning in the pattern alone, so
    // "mail.tavrel.test" against the host "*.tavrel.test" is refused.
    std::string pattern;
    std::string host;
    bool matches;
  } rows[] = {
      {"mail.tavrel.test", "mail.tavrel.test", true},
      {"MAIL.Tavrel.TEST", "mail.tavrel.test", true},
      {"mail.tavrel.test", "MAIL.TAVREL.test", true},
      {"mail.tavrel.test.", "mail.tavrel.test", true},  // absolute forms
      {"mail.tavrel.test", "mail.tavrel.test.", true},
      {"mail.tavrel.test", "mail.tavrel.tes", false},
      {"mail.tavrel.test", "xmail.tavrel.test", false},
      {"localhost", "localhost", true},
      // a whole left-most label over a name that is no public suffix
      {"*.tavrel.test", "mail.tavrel.test", true},
      {"*.tavrel.test", "MAIL.TAVREL.TEST", true},
      {"*.tavrel.test", "tavrel.test", false},
      {"*.tavrel.test", ".tavrel.test", false},
      {"*.tavrel.test", "a.b.tavrel.test", false},  // one label only
      {"*.tavrel.test", "mail.tavrel.test.x", false},
      {"*.example.co.uk", "mail.example.co.uk", true},
      // never partial, never elsewhere, never two
      {"f*.tavrel.test", "foo.tavrel.test", false},
      {"*o.tavrel.test", "foo.tavrel.test", false},
      {"f*o.tavrel.test", "foo.tavrel.test", false},
      {"mail.*.test", "mail.tavrel.test", false},
      {"*.*.test", "a.tavrel.test", false},
      {"**.tavrel.test", "mail.tavrel.test", false},
      {"*", "localhost", false},
      {"*.", "localhost", false},
      // never over a single label or a public suffix
      {"*.com", "tavrel.com", false},
      {"*.test", "tavrel.test", false},
      {"*.co.uk", "tavrel.co.uk", false},
      {"*.com.ru", "tavrel.com.ru", false},
      {"*.msk.ru", "tavrel.msk.ru", false},
      {"*.CO.UK", "tavrel.co.uk", false},
      // never anything that ends like an address
      {"*.0.3.10", "127.0.3.10", false},
      {"127.0.3.*", "127.0.3.10", false},
      {"*.3.10", "x.3.10", false},
      {"127.0.3.10", "127.0.3.10", false},  // a DNS entry for an address host
      // malformed on either side
      {"", "tavrel.test", false},
      {"tavrel.test", "", false},
      {"tavrel..test", "tavrel..test", false},
      {".tavrel.test", ".tavrel.test", false},
      {"tav rel.test", "tav rel.test", false},
      {"*.tavrel.test", "*.tavrel.test", false},
      {"mail.tavrel.test", "*.tavrel.test", false},
      {"\xD0\xBF\xD0\xBE\xD1\x87\xD1\x82\xD0\xB0.test", "\xD0\xBF\xD0\xBE\xD1\x87\xD1\x82\xD0\xB0.test",
       false},
      {"xn--80a1acny.test", "xn--80a1acny.test", true},  // IDN as its A-label
      {std::string(64, 'a') + ".test", std::string(64, 'a') + ".test", false},
  };
  for (const auto& row : rows)
    EXPECT_EQ(DnsNameMatches(row.pattern, row.host), row.matches) << row.pattern << " / " << row.host;
}

// Success yields raw bytes in network order, 4 for IPv4 and 16 for IPv6, the form in which
// HostMatchesCertificate finds them in CertificateNames::ipAddresses. An IPv4-mapped address stays
// at 16 bytes (10 zeros, two 0xff, then the 4) and is not shortened to the IPv4 form.
TEST(ParseIpAddress, TakesBothFamiliesAndNothingElse) {
  const struct {
    const char* text;
    bool parses;
    // A std::string, as the expected bytes contain NULs. Rows that must not parse leave it empty
    // as a filler, which is not compared.
    std::string bytes;
  } rows[] = {
      {"127.0.3.10", true, V4(127, 0, 3, 10)},
      {"0.0.0.0", true, V4(0, 0, 0, 0)},
      {"255.255.255.255", true, V4(255, 255, 255, 255)},
      {"256.0.0.1", false, ""},
      {"127.0.3", false, ""},
      {"127.0.3.10.1", false, ""},
      {"127.0.03.10", false, ""},  // leading zeros read as octal elsewhere
      {"127.0.3.", false, ""},
      {"127..3.10", false, ""},
      {"127.0.3.10 ", false, ""},
      {"0x7f.0.0.1", false, ""},
      {"::1", true, V6Loopback()},
      {"0:0:0:0:0:0:0:1", true, V6Loopback()},
      {"::", true, std::string(16, '\0')},
      {"2001:DB8::10", true, std::string("\x20\x01\x0d\xb8", 4) + std::string(11, '\0') + "\x10"},
      {"::ffff:127.0.3.10", true, std::string(10, '\0') + "\xff\xff" + V4(127, 0, 3, 10)},
      {"1::2::3", false, ""},
      {":::1", false, ""},
      {"1:2:3:4:5:6:7:8:9", false, ""},
      {"1:2:3:4:5:6:7", false, ""},
      {"1:2:3:4:5:6:7:", false, ""},
      {":1:2:3:4:5:6:7", false, ""},
      {"12345::1", false, ""},
      {"fe80::1%eth0", false, ""},
      {"[::1]", false, ""},
      {"localhost", false, ""},
      {"", false, ""},
  };
  for (const auto& row : rows) {
    // Fresh for each row, so bytes from an earlier row cannot make a later one pass.
    std::string bytes;
    EXPECT_EQ(ParseIpAddress(row.text, bytes), row.parses) << row.text;
    // What a failed parse leaves in bytes is not pinned down here, so callers should go by the
    // return value.
    if (row.parses) {
      EXPECT_EQ(bytes, row.bytes) << row.text;
    }
  }
  for (const char* host : {"127.0.3.10", "::1", "127.0.03.10", "1.2.3", "10.1", "x.3.10", "fe80::1%eth0"})
    EXPECT_TRUE(LooksLikeAddress(host)) << host;
  // Digits at the front do not make an address: "10.tavrel.test" and "3com.test" end in a label
  // with letters and remain ordinary names.
  for (const char* host : {"localhost", "mail.tavrel.test", "10.tavrel.test", "3com.test"})
    EXPECT_FALSE(LooksLikeAddress(host)) << host;
}

// The host decides which list is consulted: one that looks like an address is compared with
// ipAddresses alone, another with dnsNames, and commonNames step in just when the certificate has
// no subjectAltName.
TEST(HostMatchesCertificate, AddressesTakeOnlyAddressesAndCnOnlyWithoutSan) {
  // The common name is bait: "localhost" would match it if the fallback ignored hasSubjectAltName.
  CertificateNames ipSan;
  ipSan.hasSubjectAltName = true;
  ipSan.ipAddresses = {V4(127, 0, 3, 10), V6Loopback()};
  ipSan.commonNames = {"localhost"};
  // Holds the address as DNS entries, spelled exactly and with wildcards, so a text comparison
  // would accept it. The rows expect a refusal, because an address must come from an IP entry.
  CertificateNames dnsLookingLikeIp;
  dnsLookingLikeIp.hasSubjectAltName = true;
  dnsLookingLikeIp.dnsNames = {"127.0.3.10", "*.0.3.10", "127.0.3.*", "::1"};
  // hasSubjectAltName is left at its default, and the "localhost" row relies on that default being
  // false.
  CertificateNames cnOnly;
  cnOnly.commonNames = {"localhost", "127.0.3.10"};
  CertificateNames cnBesideSan;
  cnBesideSan.hasSubjectAltName = true;
  cnBesideSan.dnsNames = {"other.test"};
  cnBesideSan.commonNames = {"localhost"};
  CertificateNames sanWithoutDns;  // the extension holds only other kinds of name
  // Both name lists stay empty on purpose. The flag, not an empty list, must switch off the common
  // name; a test for empty dnsNames would wrongly accept "localhost" here.
  sanWithoutDns.hasSubjectAltName = true;
  sanWithoutDns.commonNames = {"localhost"};
  CertificateNames wildcard;
  wildcard.hasSubjectAltName = true;
  // Both entries are needed: the wildcard covers "mail.tavrel.test" but not the bare
  // "tavrel.test", and neither covers the two-label "a.mail.tavrel.test".
  wildcard.dnsNames = {"*.tavrel.test", "tavrel.test"};

  const struct {
    const char* host;
    // A reference to the locals above, which therefore have to be declared before the table and
    // outlive it.
    const CertificateNames& names;
    bool matches;
  } rows[] = {
      {"127.0.3.10", ipSan, true},
      {"::1", ipSan, true},
      {"0:0::1", ipSan, true},  // compared as bytes, not as text
      {"127.0.3.1", ipSan, false},
      {"127.0.3.100", ipSan, false},
      {"localhost", ipSan, false},  // a SAN is there: the CN does not count
      {"127.0.3.10", dnsLookingLikeIp, false},
      {"::1", dnsLookingLikeIp, false},
      {"localhost", cnOnly, true},
      {"127.0.3.10", cnOnly, false},  // never the CN for an address
      {"localhost", cnBesideSan, false},
      {"other.test", cnBesideSan, true},
      {"localhost", sanWithoutDns, false},
      {"mail.tavrel.test", wildcard, true},
      {"tavrel.test", wildcard, true},
      {"a.mail.tavrel.test", wildcard, false},
      {"127.0.03.10", ipSan, false},  // looks like an address, is none
      {"", ipSan, false},
  };
  for (const auto& row : rows)
    EXPECT_EQ(HostMatchesCertificate(row.host, row.names), row.matches) << row.host;
}

// The size is passed by hand because the bytes contain NULs. It must equal the bytes written in
// the literal: less cuts the value, more than the array holds reads past its end.
std::string Der(const char* bytes, std::size_t size) { return std::string(bytes, size); }

// subjectAltName values as a certificate carries them, read into names.
TEST(ParseSubjectAltName, TakesDnsAndIpEntriesOnly) {
  // Unusable entries and broken structure are told apart. An entry with a NUL, a space or 5
  // address bytes is dropped while the parse still succeeds; wrong lengths fail the whole value.
  // In the first row the list length 0x0e is 14: 2 + 6 for the DNS entry and 2 + 4 for the
  // address. Literals are split before names like "a.test" because a hex escape would otherwise
  // swallow the letter a.
  const struct {
    const char* what;
    std::string der;
    bool parses;
    std::vector<std::string> dns;
    std::vector<std::string> ips;
  } rows[] = {
      {"a DNS and an IP entry", Der("\x30\x0e\x82\x06" "a.test" "\x87\x04\x7f\x00\x03\x0a", 16), true,
       {"a.test"}, {V4(127, 0, 3, 10)}},
      {"an IPv6 entry", Der("\x30\x12\x87\x10", 4) + V6Loopback(), true, {}, {V6Loopback()}},
      {"an e-mail and a URI are passed over",
       Der("\x30\x15\x81\x08" "a@b.test" "\x86\x09" "http://x", 22) + "y", true, {}, {}},
      {"an otherName is passed over", Der("\x30\x0c\xa0\x02\x05\x00\x82\x06" "b.test", 14), true,
       {"b.test"}, {}},
      {"a NUL inside a DNS entry", Der("\x30\x0a\x82\x08" "a.te\0.xx", 12), true, {}, {}},
      {"a space inside a DNS entry", Der("\x30\x08\x82\x06" "a test", 10), true, {}, {}},
      {"an IP entry of 5 bytes", Der("\x30\x07\x87\x05\x7f\x00\x00\x01\x00", 9), true, {}, {}},
      {"an empty list", Der("\x30\x00", 2), true, {}, {}},
      {"cut short", Der("\x30\x0e\x82\x06" "a.te", 8), false, {}, {}},
      {"an entry longer than the list", Der("\x30\x04\x82\x06" "a.test", 10), false, {}, {}},
      {"bytes after the list", Der("\x30\x00\x00", 3), false, {}, {}},
      {"no sequence", Der("\x31\x00", 2), false, {}, {}},
      {"nothing", "", false, {}, {}},
  };
  for (const auto& row : rows) {
    CertificateNames names;
    EXPECT_EQ(ParseSubjectAltName(row.der, names), row.parses) << row.what;
    // Checked for failing rows too, unlike in the address test: a value that does not parse must
    // leave no names behind.
    EXPECT_EQ(names.dnsNames, row.dns) << row.what;
    EXPECT_EQ(names.ipAddresses, row.ips) << row.what;
  }
}

// A subject Name: SEQUENCE of SETs of {OID, value}.
std::string Attribute(const std::string& oid, char tag, const std::string& value) {
  // Wraps from the inside out, as each length counts what it encloses. For a common name of
  // "localhost" the inner part is 5 bytes of OID and 2 + 9 of value, 16 in all; the sequence is
  // then 18 bytes and the set 20. Lengths are written as one byte, which DER allows up to 127, so
  // keep values short.
  const std::string inner = std::string("\x06") + static_cast<char>(oid.size()) + oid + tag +
                            static_cast<char>(value.size()) + value;
  const std::string sequence = "\x30" + std::string(1, static_cast<char>(inner.size())) + inner;
  return "\x31" + std::string(1, static_cast<char>(sequence.size())) + sequence;
}

// Adds the outer sequence around one or more Attribute results joined together. The same one-byte
// length limit applies to their sum.
std::string Name(const std::string& rdns) {
  return "\x30" + std::string(1, static_cast<char>(rdns.size())) + rdns;
}

// A value that cannot be read as plain ASCII is dropped, not converted or cut at the odd
// character. BMPString has two bytes per character, high byte first, so six bytes give "a.t". The
// "cut short" row keeps 10 of 22 bytes while the header still announces 20.
TEST(ParseCommonNames, ReadsEveryStringTypeAsAscii) {
  const std::string cn("\x55\x04\x03", 3);
  // Differs from cn in the last byte alone, so a parser that compared just the start of the OID
  // would be caught.
  const std::string org("\x55\x04\x0a", 3);
  const struct {
    const char* what;
    std::string der;
    std::vector<std::string> names;
  } rows[] = {
      {"PrintableString", Name(Attribute(cn, '\x13', "localhost")), {"localhost"}},
      {"UTF8String", Name(Attribute(cn, '\x0c', "mail.test")), {"mail.test"}},
      {"IA5String", Name(Attribute(cn, '\x16', "mail.test")), {"mail.test"}},
      {"BMPString", Name(Attribute(cn, '\x1e', std::string("\0a\0.\0t", 6))), {"a.t"}},
      {"BMPString beyond ASCII", Name(Attribute(cn, '\x1e', std::string("\x04\x30\0t", 4))), {}},
      {"UTF-8 beyond ASCII", Name(Attribute(cn, '\x0c', "\xd0\xbf.test")), {}},
      {"a NUL inside", Name(Attribute(cn, '\x13', std::string("a\0b", 3))), {}},
      {"an organisation is no CN", Name(Attribute(org, '\x13', "localhost")), {}},
      {"two CNs, both kept", Name(Attribute(org, '\x13', "Org") + Attribute(cn, '\x13', "a.test") +
                                   Attribute(cn, '\x13', "b.test")),
       {"a.test", "b.test"}},
      {"cut short", Name(Attribute(cn, '\x13', "localhost")).substr(0, 10), {}},
      {"nothing", "", {}},
  };
  for (const auto& row : rows) {
    std::vector<std::string> names;
    // No result is checked here; malformed input shows as an empty list.
    ParseCommonNames(row.der, names);
    EXPECT_EQ(names, row.names) << row.what;
  }
}

// DER of RSASSA-PSS parameters with SHA-256, and with the defaults (SHA-1).
const char kPssSha256[] =
    "\x30\x34\xa0\x0f\x30\x0d\x06\x09\x60\x86\x48\x01\x65\x03\x04\x02\x01\x05\x00\xa1\x1c\x30\x1a"
    "\x06\x09\x2a\x86\x48\x86\xf7\x0d\x01\x01\x08\x30\x0d\x06\x09\x60\x86\x48\x01\x65\x03\x04\x02"
    "\x01\x05\x00\xa2\x03\x02\x01\x20";

// The minimum key size depends on the key type: 2048 bits pass for RSA and 2047 do not, while 256
// pass for an elliptic curve and 253 for Ed25519. Unknown signature or key algorithms are refused,
// so a new one has to be admitted explicitly.
TEST(IsStrongEnough, RefusesOldHashesAndShortKeys) {
  const std::string rsa = "1.2.840.113549.1.1.1";
  const std::string ec = "1.2.840.10045.2.1";
  const std::string pss = "1.2.840.113549.1.1.10";
  // The array contains NULs, so the length comes from sizeof, less one for the terminator the
  // literal adds.
  const std::string pssSha256(kPssSha256, sizeof kPssSha256 - 1);
  const struct {
    // Filled by position: signature OID, its parameters, key OID, key bits. The parameters matter
    // for PSS, whose OID does not name the hash; empty or truncated ones are refused.
    CertificateStrength cert;
    bool strong;
  } rows[] = {
      {{"1.2.840.113549.1.1.11", "", rsa, 2048}, true},   // SHA-256 with RSA
      {{"1.2.840.113549.1.1.13", "", rsa, 4096}, true},   // SHA-512
      {{"1.2.840.113549.1.1.11", "", rsa, 2047}, false},
      {{"1.2.840.113549.1.1.11", "", rsa, 1024}, false},
      {{"1.2.840.113549.1.1.4", "", rsa, 2048}, false},   // MD5
      {{"1.2.840.113549.1.1.5", "", rsa, 2048}, false},   // SHA-1
      {{"1.3.14.3.2.29", "", rsa, 2048}, false},          // SHA-1, the old OID
      {{"1.2.840.113549.1.1.2", "", rsa, 2048}, false},   // MD2
      {{"1.2.840.113549.1.1.14", "", rsa, 2048}, false},  // SHA-224
      {{"1.2.840.10045.4.3.2", "", ec, 256}, true},       // ECDSA P-256
      {{"1.2.840.10045.4.3.3", "", ec, 384}, true},
      {{"1.2.840.10045.4.3.2", "", ec, 224}, false},
      {{"1.2.840.10045.4.1", "", ec, 256}, false},        // ECDSA with SHA-1
      {{"1.3.101.112", "", "1.3.101.112", 253}, true},    // Ed25519
      {{pss, pssSha256, rsa, 2048}, true},
      {{pss, "\x30\x00", rsa, 2048}, false},              // the SHA-1 default
      {{pss, "", rsa, 2048}, false},
      {{pss, "\x30\x05\xa0\x03\x30", rsa, 2048}, false},  // cut short
      {{"1.2.3.4", "", rsa, 4096}, false},                // unknown algorithms
      {{"1.2.840.113549.1.1.11", "", "1.2.3.4", 4096}, false},
  };
  // With true the signature is judged as well as the key.
  for (const auto& row : rows)
    EXPECT_EQ(IsStrongEnough(row.cert, true), row.strong)
        << row.cert.signatureOid << " " << row.cert.keyOid << " " << row.cert.keyBits;
  // The trust anchor's own signature is not judged, its key is.
  EXPECT_TRUE(IsStrongEnough({"1.2.840.113549.1.1.5", "", rsa, 2048}, false));
  // The signature here is a strong one, so the refusal can come from the key size alone.
  EXPECT_FALSE(IsStrongEnough({"1.2.840.113549.1.1.11", "", rsa, 1024}, false));
}

// The first byte packs two numbers as 40 * a + b: 0x2a is 42, giving "1.2". Later numbers take 7
// bits per byte, with the top bit set on all but the last: 0x86 0x48 is 6 * 128 + 72 = 840.
// Malformed input gives an empty string.
TEST(OidToText, ReadsDerContent) {
  EXPECT_EQ(detail::OidToText(std::string("\x2a\x86\x48\x86\xf7\x0d\x01\x01\x0b", 9)),
            "1.2.840.113549.1.1.11");
  EXPECT_EQ(detail::OidToText(std::string("\x2b\x65\x70", 3)), "1.3.101.112");
  EXPECT_EQ(detail::OidToText(std::string("\x2a\x86", 2)), "");  // ends inside a number
  // A number may not begin with 0x80, which adds nothing but leading zeros. Accepting it would let
  // two encodings read as the same OID, here "1.2.1".
  EXPECT_EQ(detail::OidToText(std::string("\x2a\x80\x01", 3)), "");
  EXPECT_EQ(detail::OidToText(""), "");
  // The hash OID is dug out of the PSS parameters, the same bytes that the strong PSS row in
  // IsStrongEnough uses.
  EXPECT_EQ(detail::PssHashOid(std::string(kPssSha256, sizeof kPssSha256 - 1)), "2.16.840.1.101.3.4.2.1");
}

}  // namespace
}  // namespace tavrel::platform
