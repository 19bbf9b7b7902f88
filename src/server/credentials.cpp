/*
 * Turns the lines of a credentials file into two lists of hospital and raw SHA-256 digest, one for
 * bearer tokens and one for client certificates, and looks hospitals up in them. Digests are
 * decoded from hexadecimal on the way in, so a lookup compares 32 raw bytes. A token is hashed
 * here before it is compared, whereas a certificate's fingerprint must arrive already hashed.
 */
#include "server/credentials.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <fstream>

namespace zanq::server {
namespace {

// Raw digest bytes, or an empty string when OpenSSL fails; HospitalOf's length check then lets
// that match no entry.
std::string Digest(std::string_view text) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(text.data(), text.size(), out, &length, EVP_sha256(), nullptr) != 1) return {};
  return std::string(reinterpret_cast<const char*>(out), length);
}

// Takes digits of either case, two to a byte: "9f" gives 9 << 4 = 144, then 144 | 15 = 159.
std::optional<std::string> FromHex(std::string_view hex) {
  if (hex.size() != 64) return std::nullopt;
  std::string out;
  for (size_t i = 0; i < hex.size(); i += 2) {
    int value = 0;
    for (char c : hex.substr(i, 2)) {
      value <<= 4;
      if (c >= '0' && c <= '9') {
        value |= c - '0';
      } else if (c >= 'a' && c <= 'f') {
        value |= c - 'a' + 10;
      } else if (c >= 'A' && c <= 'F') {
        value |= c - 'A' + 10;
      } else {
        return std::nullopt;
      }
    }
    out.push_back(static_cast<char>(value));
  }
  return out;
}

std::string Trim(std::string_view s) {
  const char* blanks = " \t\r\n";
  size_t b = s.find_first_not_of(blanks);
  if (b == std::string_view::npos) return {};
  size_t e = s.find_last_not_of(blanks);
  return std::string(s.substr(b, e - b + 1));
}

}  // namespace

std::string Sha256Hex(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  // The bytes must be unsigned: a negative char shifted right would index before the start of
  // kHex.
  for (unsigned char c : Digest(text)) {
    out.push_back(kHex[c >> 4]);
    out.push_back(kHex[c & 15]);
  }
  return out;
}

// One bad line fails the whole load, so no partial set of credentials is returned.
Result<Credentials> Credentials::Load(const std::string& path) {
  std::ifstream in(path);
  if (!in) return Result<Credentials>::Error("cannot read the credentials file " + path);
  Credentials credentials;
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    std::string text = Trim(line);
    if (text.empty() || text[0] == '#') continue;
    size_t gap = text.find_first_of(" \t");
    std::string hospital = text.substr(0, gap);
    // A line without a gap gets an empty digest, which FromHex refuses by its length.
    std::string digest = gap == std::string::npos ? "" : Trim(text.substr(gap));
    const bool certificate = digest.rfind("cert:", 0) == 0;
    if (certificate) {
      digest.erase(0, 5);
      // As openssl prints a fingerprint: pairs of digits between colons.
      std::string digits;
      for (size_t i = 0; i < digest.size(); ++i) {
        // Colons are dropped only at indexes 2, 5, 8 and so on, as in "5E:0F:"; one elsewhere
        // stays and makes FromHex refuse the line.
        if (digest[i] == ':' && i % 3 == 2) continue;
        digits.push_back(digest[i]);
      }
      digest = digits;
    }
    std::optional<std::string> raw = FromHex(digest);
    if (hospital.empty() || !raw) {
      return Result<Credentials>::Error(
          path + ", line " + std::to_string(number) +
          ": expected a hospital number and the 64 hexadecimal digits of its token's SHA-256, "
          "or \"cert:\" and its certificate's SHA-256 fingerprint");
    }
    (certificate ? credentials.certificates_ : credentials.entries_).push_back({hospital, *raw});
  }
  return credentials;
}

std::optional<std::string> Credentials::HospitalOf(std::string_view token) const {
  if (token.empty()) return std::nullopt;
  const std::string digest = Digest(token);
  std::optional<std::string> found;
  // Every entry is compared, whatever matched before, so the time taken
  // does not tell which entry a token is close to.
  for (const Entry& e : entries_) {
    if (e.digest.size() == digest.size() &&
        CRYPTO_memcmp(e.digest.data(), digest.data(), digest.size()) == 0 && !found) {
      found = e.hospital;
    }
  }
  return found;
}

std::optional<std::string> Credentials::HospitalOfCertificate(std::string_view fingerprint) const {
  // A fingerprint is public: no need to hide which entry it is close to.
  for (const Entry& e : certificates_) {
    if (e.digest == fingerprint) return e.hospital;
  }
  return std::nullopt;
}

// Adds bearer tokens only; a malformed digest is dropped without an error.
void Credentials::Add(std::string hospital, std::string digest_hex) {
  std::optional<std::string> raw = FromHex(digest_hex);
  if (raw) entries_.push_back({std::move(hospital), *raw});
}

}  // namespace zanq::server
