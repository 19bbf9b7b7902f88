#include "common/scramble.h"

#include <cstdlib>
#include <mutex>

#include "platform/desktop/diagnostic_log.h"
#include "platform/text/codepage.h"

namespace zanq {
namespace {

// Number of continuation bytes that follow a UTF-8 lead byte; 0 for ASCII,
// for continuation bytes and for bytes that never start a sequence.
int ContinuationCount(unsigned char b) {
  if (b >= 0xC0 && b < 0xE0) return 1;
  if (b >= 0xE0 && b < 0xF0) return 2;
  if (b >= 0xF0 && b < 0xF8) return 3;
  return 0;
}

bool IsContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// Walks a UTF-8 text and applies `scramble` to each ASCII byte (with the key
// code in step with it); bytes of multi-byte sequences are copied.
//
// The same walk serves both directions. A scrambled ASCII character may come
// out as code 128 (0x80), which is also a continuation byte; the walk tells
// the two apart by position: a continuation byte belongs to a sequence only
// right after its lead byte, and a scrambled character never sits there,
// because in a UTF-8 text nothing but continuation bytes follows a lead byte.
template <typename Scramble>
std::string WalkLoginText(std::string_view text, std::string_view key, bool unscrambling,
                          Scramble scramble) {
  std::string out;
  out.reserve(text.size());
  int pending = 0;  // continuation bytes still expected in the current sequence
  for (size_t i = 0; i < text.size(); ++i) {
    auto b = static_cast<unsigned char>(text[i]);
    int k = key.empty() ? 0 : static_cast<unsigned char>(key[i % key.size()]);
    if (pending > 0 && IsContinuation(b)) {
      --pending;
      out.push_back(static_cast<char>(b));
      continue;
    }
    pending = 0;
    bool scrambled = b < 0x80 || (unscrambling && b == 0x80);
    if (scrambled) {
      out.push_back(static_cast<char>(scramble(b, k)));
    } else {
      pending = ContinuationCount(b);
      out.push_back(static_cast<char>(b));
    }
  }
  return out;
}

}  // namespace

std::string EncodeConfigBytes(std::string_view ansi_bytes) {
  std::string out;
  out.reserve(ansi_bytes.size());
  for (size_t i = ansi_bytes.size(); i-- > 0;) {
    auto b = static_cast<unsigned char>(ansi_bytes[i]);
    out.push_back(static_cast<char>((b + kConfigShift) & 0xFF));
  }
  return out;
}

std::string DecodeConfigBytes(std::string_view scrambled) {
  std::string out;
  out.reserve(scrambled.size());
  for (size_t i = scrambled.size(); i-- > 0;) {
    auto b = static_cast<unsigned char>(scrambled[i]);
    out.push_back(static_cast<char>((b + 256 - kConfigShift) & 0xFF));
  }
  return out;
}

std::string gf_encode(std::string_view a_input) { return EncodeConfigBytes(Utf8ToAnsi(a_input)); }

std::string gf_decode(std::string_view a_input) { return AnsiToUtf8(DecodeConfigBytes(a_input)); }

std::string f_jm(std::string_view as_code, std::string_view key_para) {
  if (as_code.empty()) return "";
  return WalkLoginText(as_code, key_para, false, [](int code, int key) {
    int sum = code + key;
    while (sum > kLoginModulus) sum -= kLoginModulus;
    return sum;
  });
}

std::string f_jm2(std::string_view as_code, std::string_view key_para) {
  if (as_code.empty()) return "";
  return WalkLoginText(as_code, key_para, true, [](int code, int key) {
    int diff = code - key;
    while (diff < 0) diff += kLoginModulus;
    return diff;
  });
}

bool IsValidLoginKey(std::string_view key) {
  if (key.size() != 5) return false;
  for (char c : key) {
    if (c < 'a' || c > 'z') return false;
  }
  return true;
}

std::string LoginKey() {
  const char* configured = std::getenv(kLoginKeyVariable);
  if (configured != nullptr && IsValidLoginKey(configured)) return configured;
  if (configured != nullptr && *configured != '\0') {
    static std::once_flag told;
    std::call_once(told, [] { WriteDiagnostic(LoginKeySettingError() + "; using the default"); });
  }
  return kDefaultLoginKey;
}

std::string LoginKeySettingError() {
  const char* configured = std::getenv(kLoginKeyVariable);
  if (configured == nullptr || *configured == '\0' || IsValidLoginKey(configured)) return "";
  return std::string(kLoginKeyVariable) + ": not a login key (exactly five lower-case letters a-z)";
}

}  // namespace zanq
