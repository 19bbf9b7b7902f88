#pragma once
// Who may send requests to the component server: one bearer token per
// hospital, kept by the server only as its SHA-256 digest, or a TLS client
// certificate, known by its SHA-256 fingerprint.
//
// The credentials file holds one credential per line:
//
//   # hospital   SHA-256 of the token, in hexadecimal (sha256sum)
//   130534001    9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08
//   *            60303ae22b998861bce3b28f33eec1be758a213c86c93c076dbe9f558c11c752
//   # hospital   "cert:" and the SHA-256 fingerprint of its client certificate
//   #            (openssl x509 -noout -fingerprint -sha256; the colons may stay)
//   130534102    cert:5E:0F:...:9A
//
// "*" is the scheme's office: it may act for every hospital and send every
// command. Blank lines and lines starting with '#' are ignored. A token is
// compared by its digest in constant time, so neither the file nor the
// comparison gives a token away. A certificate names its hospital only
// through this file: what its subject says is not read, so a certificate
// is withdrawn by removing its line, whoever issued it.
//
// Thread rules: immutable after loading; any thread may look up.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/status.h"

namespace zanq::server {

inline constexpr char kAnyHospital[] = "*";

// The hexadecimal SHA-256 of `text` (64 lower-case digits).
std::string Sha256Hex(std::string_view text);

class Credentials {
 public:
  // Reads the credentials file; an error names the file and the first bad
  // line (a digest that is not 64 hexadecimal digits, a missing hospital).
  static Result<Credentials> Load(const std::string& path);

  // The hospital of `token` ("*" for the scheme's office); nullopt when no
  // credential matches.
  std::optional<std::string> HospitalOf(std::string_view token) const;
  // The hospital of the certificate whose DER encoding has the SHA-256
  // `fingerprint` (32 raw bytes); nullopt when none is listed.
  std::optional<std::string> HospitalOfCertificate(std::string_view fingerprint) const;

  bool empty() const { return entries_.empty() && certificates_.empty(); }
  size_t size() const { return entries_.size() + certificates_.size(); }

  // For tests: a credential added in memory.
  void Add(std::string hospital, std::string digest_hex);

 private:
  struct Entry {
    std::string hospital;
    std::string digest;  // 32 raw bytes
  };
  std::vector<Entry> entries_;       // bearer tokens
  std::vector<Entry> certificates_;  // client certificates by fingerprint
};

}  // namespace zanq::server
