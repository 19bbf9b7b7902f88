#include "common/scramble.h"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <optional>

#include "platform/desktop/diagnostic_log.h"
#include "platform/text/codepage.h"

namespace zanq {
namespace {

// f_jm works on characters. An ASCII character is scrambled with the
// modulus; any other character is moved, by the key code, around the class
// of characters it belongs to, so the scrambled text is text again, of the
// same length in bytes, and holds only characters the password's own could
// be stored as: the common Chinese characters (U+4E00 to U+9FA5, all in
// GBK) stay among themselves, and so do the other two-, three- and
// four-byte characters (surrogates never come out).
struct Interval {
  uint32_t lo, hi;  // inclusive
};
struct CharClass {
  std::array<Interval, 3> parts;
  int count;
  uint32_t size() const {
    uint32_t n = 0;
    for (int i = 0; i < count; ++i) n += parts[i].hi - parts[i].lo + 1;
    return n;
  }
};
constexpr CharClass kTwoByte{{{{0x80, 0x7FF}}}, 1};
constexpr CharClass kChinese{{{{0x4E00, 0x9FA5}}}, 1};
constexpr CharClass kThreeByte{{{{0x800, 0x4DFF}, {0x9FA6, 0xD7FF}, {0xE000, 0xFFFF}}}, 3};
constexpr CharClass kFourByte{{{{0x10000, 0x10FFFF}}}, 1};

const CharClass& ClassOf(uint32_t code) {
  if (code <= 0x7FF) return kTwoByte;
  if (code >= 0x4E00 && code <= 0x9FA5) return kChinese;
  if (code <= 0xFFFF) return kThreeByte;
  return kFourByte;
}

// `code` moved by `shift` places (forward or back) within its class.
uint32_t Rotate(uint32_t code, int shift) {
  const CharClass& c = ClassOf(code);
  uint32_t index = 0;
  for (int i = 0; i < c.count; ++i) {
    if (code >= c.parts[i].lo && code <= c.parts[i].hi) {
      index += code - c.parts[i].lo;
      break;
    }
    index += c.parts[i].hi - c.parts[i].lo + 1;
  }
  const int64_t size = c.size();
  index = static_cast<uint32_t>(((static_cast<int64_t>(index) + shift) % size + size) % size);
  for (int i = 0; i < c.count; ++i) {
    const uint32_t width = c.parts[i].hi - c.parts[i].lo + 1;
    if (index < width) return c.parts[i].lo + index;
    index -= width;
  }
  return code;  // not reached
}

// The well-formed UTF-8 character at `text[i]` (its length in `*length`),
// or nullopt when none starts there.
std::optional<uint32_t> CharacterAt(std::string_view text, size_t i, size_t* length) {
  const auto c = static_cast<unsigned char>(text[i]);
  size_t n = 0;
  uint32_t code = 0, min = 0;
  if ((c & 0xE0) == 0xC0) {
    n = 2, code = c & 0x1F, min = 0x80;
  } else if ((c & 0xF0) == 0xE0) {
    n = 3, code = c & 0x0F, min = 0x800;
  } else if ((c & 0xF8) == 0xF0) {
    n = 4, code = c & 0x07, min = 0x10000;
  } else {
    return std::nullopt;
  }
  if (text.size() - i < n) return std::nullopt;
  for (size_t k = 1; k < n; ++k) {
    const auto b = static_cast<unsigned char>(text[i + k]);
    if ((b & 0xC0) != 0x80) return std::nullopt;
    code = (code << 6) | (b & 0x3F);
  }
  if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return std::nullopt;
  *length = n;
  return code;
}

void AppendUtf8(uint32_t code, std::string* out) {
  if (code < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (code >> 6)));
  } else if (code < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (code >> 12)));
    out->push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (code >> 18)));
    out->push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
  }
  out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
}

// Walks the text character by character with the key in step with it.
// `ascii` scrambles an ASCII code (its result may be 128, written as the
// byte 0x80, which no character begins with, so the way back reads it as
// ASCII again); other characters rotate by +key or -key in their class.
// Bytes that belong to no character (not a text) are copied.
template <typename Ascii>
std::string WalkLoginText(std::string_view text, std::string_view key, bool unscrambling,
                          Ascii ascii) {
  std::string out;
  out.reserve(text.size());
  size_t position = 0;  // characters walked
  for (size_t i = 0; i < text.size(); ++position) {
    const int k = key.empty() ? 0 : static_cast<unsigned char>(key[position % key.size()]);
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x80 || (unscrambling && b == 0x80)) {
      out.push_back(static_cast<char>(ascii(b, k)));
      ++i;
      continue;
    }
    size_t length = 0;
    if (std::optional<uint32_t> code = CharacterAt(text, i, &length)) {
      AppendUtf8(Rotate(*code, unscrambling ? -k : k), &out);
      i += length;
      continue;
    }
    out.push_back(static_cast<char>(b));
    ++i;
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
