/*
 * Turns XML bytes into UTF-8 text and rewrites the encoding that a declaration names.
 * XmlBytesToUtf8 tests the evidence in a fixed order: byte-order marks, then the byte pattern of
 * "<?" in UTF-16, and only then the declaration, which is readable as single bytes once UTF-16 is
 * ruled out. Reading and rewriting share one scanner: LeadingDeclaration cuts the declaration off
 * the front and DeclarationValue finds a value in it. Because the declaration starts at offset 0,
 * the offsets found in it also index the whole text.
 */
#include "platform/xml/xml_encoding.h"

#include <cctype>
#include <optional>

#include "platform/text/codepage.h"

namespace zanq {
namespace {

// The cast to unsigned char is needed because tolower is undefined for negative values, which
// bytes from 0x80 up would be where char is signed.
std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Where the value of attribute `name` sits inside a declaration
// "<?xml ... ?>" (quotes excluded); nullopt when it has none.
struct ValueSpan {
  size_t begin;
  size_t end;
};
// Walks the name="value" pairs from left to right. In `<?xml version="1.0"` the name starts at 6
// and the quote is at 14, so "version" gives begin 15 and end 18. `decl` must hold at least the
// five characters of "<?xml"; a malformed pair ends the search with nullopt.
std::optional<ValueSpan> DeclarationValue(std::string_view decl, std::string_view name) {
  size_t at = 5;  // after "<?xml"
  while (at < decl.size()) {
    while (at < decl.size() && std::isspace(static_cast<unsigned char>(decl[at]))) ++at;
    size_t name_end = at;
    while (name_end < decl.size() && decl[name_end] != '=' &&
           !std::isspace(static_cast<unsigned char>(decl[name_end]))) {
      ++name_end;
    }
    std::string_view found = decl.substr(at, name_end - at);
    size_t eq = decl.find('=', name_end);
    if (eq == std::string_view::npos) return std::nullopt;
    size_t quote = eq + 1;
    while (quote < decl.size() && std::isspace(static_cast<unsigned char>(decl[quote]))) ++quote;
    if (quote >= decl.size() || (decl[quote] != '"' && decl[quote] != '\'')) return std::nullopt;
    size_t close = decl.find(decl[quote], quote + 1);
    if (close == std::string_view::npos) return std::nullopt;
    if (found == name) return ValueSpan{quote + 1, close};
    // Resuming behind the closing quote keeps text inside a value from being taken for an
    // attribute name.
    at = close + 1;
  }
  return std::nullopt;
}

// The declaration at the very start of `text` ("<?xml" up to "?>"), or an
// empty view.
std::string_view LeadingDeclaration(std::string_view text) {
  if (!text.starts_with("<?xml")) return {};
  // Another target that merely begins with these letters, such as "<?xml-stylesheet", is not a
  // declaration.
  if (text.size() > 5 && !std::isspace(static_cast<unsigned char>(text[5]))) return {};
  size_t end = text.find("?>");
  if (end == std::string_view::npos) return {};
  // The view stops before "?>", so the declaration's full length is its size plus 2.
  return text.substr(0, end);
}

// Strict UTF-16 to UTF-8: a lone surrogate makes the text unreadable.
Result<std::string> Utf16Bytes(std::string_view bytes, bool big_endian) {
  if (bytes.size() % 2 != 0) {
    return Result<std::string>::Error("UTF-16 text of an odd number of bytes");
  }
  std::u16string units;
  units.reserve(bytes.size() / 2);
  for (size_t i = 0; i < bytes.size(); i += 2) {
    const auto a = static_cast<unsigned char>(bytes[i]);
    const auto b = static_cast<unsigned char>(bytes[i + 1]);
    // The bytes 3C 00 in little-endian order give (0x00 << 8) | 0x3C, which is '<'.
    units.push_back(static_cast<char16_t>(big_endian ? (a << 8) | b : (b << 8) | a));
  }
  for (size_t i = 0; i < units.size(); ++i) {
    const char16_t u = units[i];
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
        units[i + 1] <= 0xDFFF) {
      // Steps over the low half of a valid pair, which the next check would otherwise report as
      // lone.
      ++i;
      continue;
    }
    if (u >= 0xD800 && u <= 0xDFFF) {
      return Result<std::string>::Error("UTF-16 text with a lone surrogate at byte " +
                                        std::to_string(i * 2));
    }
  }
  return Utf16ToUtf8(units);
}

bool IsUtf8Name(const std::string& lower) { return lower == "utf-8" || lower == "utf8"; }

}  // namespace

Result<std::string> XmlBytesToUtf8(std::string_view bytes) {
  if (bytes.starts_with("\xEF\xBB\xBF")) return std::string(bytes.substr(3));
  if (bytes.starts_with("\xFF\xFE")) return Utf16Bytes(bytes.substr(2), false);
  if (bytes.starts_with("\xFE\xFF")) return Utf16Bytes(bytes.substr(2), true);
  // The explicit length 4 is needed because the pattern holds NUL bytes. Built from a plain
  // literal, the view would end at the first NUL, and the big-endian pattern below would become
  // empty and match every text.
  if (bytes.starts_with(std::string_view("<\0?\0", 4))) return Utf16Bytes(bytes, false);
  if (bytes.starts_with(std::string_view("\0<\0?", 4))) return Utf16Bytes(bytes, true);

  std::string_view decl = LeadingDeclaration(bytes);
  std::optional<ValueSpan> span;
  if (!decl.empty()) span = DeclarationValue(decl, "encoding");
  // Copied without a UTF-8 check at this point; the same holds for a declared UTF-8.
  if (!span) return std::string(bytes);
  const std::string name(decl.substr(span->begin, span->end - span->begin));
  const std::string lower = Lower(name);
  if (IsUtf8Name(lower)) return std::string(bytes);
  if (lower.starts_with("utf-16") || lower == "ucs-2") {
    return Result<std::string>::Error("the text declares " + name +
                                      " but is not written in it (no UTF-16 byte-order mark)");
  }
  if (!IsKnownCodePage(name)) {
    return Result<std::string>::Error("the text declares the unknown encoding \"" + name + "\"");
  }
  std::string text = CodePageToUtf8(bytes, name);
  // The converter replaces what it cannot read by U+FFFD; unless the text
  // carried that character itself, the bytes were not of that encoding.
  if (text.find("\xEF\xBF\xBD") != std::string::npos && Utf8ToCodePage(text, name) != bytes) {
    return Result<std::string>::Error("the text holds bytes that are not valid " + name);
  }
  return text;
}

std::string WithDeclaredEncoding(std::string_view text, std::string_view encoding) {
  std::string_view decl = LeadingDeclaration(text);
  if (decl.empty()) {
    return "<?xml version=\"1.0\" encoding=\"" + std::string(encoding) + "\"?>" + std::string(text);
  }
  std::string out(text);
  if (std::optional<ValueSpan> span = DeclarationValue(decl, "encoding")) {
    out.replace(span->begin, span->end - span->begin, encoding);
    return out;
  }
  // The encoding comes right after the version (and before standalone).
  if (std::optional<ValueSpan> version = DeclarationValue(decl, "version")) {
    // `end` is the index of the closing quote, so the insertion goes one past it: at 19 for `<?xml
    // version="1.0"`.
    out.insert(version->end + 1, " encoding=\"" + std::string(encoding) + "\"");
    return out;
  }
  // A declaration without a readable version is replaced whole, and the 2 skips its "?>".
  return "<?xml version=\"1.0\" encoding=\"" + std::string(encoding) + "\"?>" +
         out.substr(decl.size() + 2);
}

std::string DeclaredEncodingName(std::string_view page) {
  const std::string lower = Lower(page);
  // The page is compared in lower case, but any other page is returned in the caller's spelling.
  if (lower == "cp936" || lower == "936") return "GBK";
  return std::string(page);
}

}  // namespace zanq
