/*
 * Allocates, reads and converts length-prefixed UTF-16 texts. Callers hold a pointer four bytes
 * into the malloc block, so a text must be released with FreeBstr, never with free.
 */
#include "platform/com/bstr.h"

#include <cstdlib>
#include <cstring>
#include <limits>

#include "platform/text/codepage.h"

namespace zanq::com {

BSTR AllocBstr(const char16_t* chars, size_t len) {
  // The prefix holds the byte length, which must fit in 32 bits.
  if (len > (std::numeric_limits<uint32_t>::max() - 8) / 2) return nullptr;
  const size_t bytes = len * 2;
  // Two units take 4 + 4 + 2 = 10 bytes: a prefix of 4, the text, the zero.
  auto* block = static_cast<unsigned char*>(std::malloc(sizeof(uint32_t) + bytes + 2));
  if (block == nullptr) return nullptr;
  const uint32_t prefix = static_cast<uint32_t>(bytes);
  std::memcpy(block, &prefix, sizeof prefix);
  auto* text = reinterpret_cast<OLECHAR*>(block + sizeof(uint32_t));
  if (chars != nullptr) {
    std::memcpy(text, chars, bytes);
  } else {
    std::memset(text, 0, bytes);
  }
  text[len] = 0;
  return text;
}

void FreeBstr(BSTR text) {
  if (text == nullptr) return;
  std::free(reinterpret_cast<unsigned char*>(text) - sizeof(uint32_t));
}

uint32_t BstrLen(BSTR text) {
  if (text == nullptr) return 0;
  uint32_t bytes;
  std::memcpy(&bytes, reinterpret_cast<unsigned char*>(text) - sizeof(uint32_t), sizeof bytes);
  return bytes / 2;
}

std::u16string_view BstrView(BSTR text) {
  if (text == nullptr) return {};
  return std::u16string_view(text, BstrLen(text));
}

BSTR BstrFromUtf8(std::string_view utf8) {
  const std::u16string wide = Utf8ToUtf16(utf8);
  return AllocBstr(wide.data(), wide.size());
}

bool Utf8FromBstr(BSTR text, std::string& out) {
  std::u16string_view wide = BstrView(text);
  // Checked first, so out is untouched on failure.
  if (!IsWellFormedUtf16(wide)) return false;
  out = Utf16ToUtf8(wide);
  return true;
}

}  // namespace zanq::com
