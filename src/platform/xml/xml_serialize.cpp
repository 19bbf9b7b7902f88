#include "platform/xml/xml_serialize.h"

#include <cstdint>
#include <optional>

namespace zanq::detail {

bool IsForbiddenControl(unsigned char c) { return c < 0x20 && c != '\t' && c != '\n' && c != '\r'; }

namespace {

// C0 controls other than tab, LF and CR are not XML 1.0 characters, not
// even written as references: a peer's parser rejects the whole text. They
// are dropped. (Bytes below 0x20 never occur inside a multi-byte UTF-8
// sequence, so this works on bytes.)

enum class Context { kText, kAttribute };

// The replacement of one character in `context`: nullptr when it is
// written as it is, "" when it is dropped.
const char* Escape(unsigned char c, Context context) {
  switch (c) {
    case '&':
      return "&amp;";
    case '<':
      return "&lt;";
    case '>':
      return "&gt;";
    case '"':
      return context == Context::kAttribute ? "&quot;" : nullptr;
    case '\t':
      // In attribute values a raw tab or LF would be normalised to a space
      // by the reader; as references they survive.
      return context == Context::kAttribute ? "&#9;" : nullptr;
    case '\n':
      return context == Context::kAttribute ? "&#10;" : nullptr;
    case '\r':
      // A raw CR is turned into LF by every reader (end-of-line handling).
      return "&#13;";
    default:
      return IsForbiddenControl(c) ? "" : nullptr;
  }
}

void AppendEscaped(const char* s, Context context, std::string* out) {
  const char* run = s;  // start of the characters written as they are
  for (; *s != '\0'; ++s) {
    const auto c = static_cast<unsigned char>(*s);
    if (c >= 0x80 || (c > '>' && c != '"')) continue;  // the common case
    const char* replacement = Escape(c, context);
    if (replacement == nullptr) continue;
    out->append(run, static_cast<size_t>(s - run));
    out->append(replacement);
    run = s + 1;
  }
  out->append(run, static_cast<size_t>(s - run));
}

void AppendClean(const char* s, std::string* out) {
  for (; *s != '\0'; ++s) {
    if (!IsForbiddenControl(static_cast<unsigned char>(*s))) out->push_back(*s);
  }
}

// An element whose only children are text nodes that write nothing (empty:
// a "&#0;" that pugixml cut short, an empty CreateTextNode; or made only of
// dropped controls) is written as an empty element, so that it reads back
// as what it is written as.
bool HasContent(pugi::xml_node element) {
  for (pugi::xml_node c = element.first_child(); c; c = c.next_sibling()) {
    if (c.type() != pugi::node_pcdata) return true;
    for (const char* s = c.value(); *s != '\0'; ++s) {
      if (!IsForbiddenControl(static_cast<unsigned char>(*s))) return true;
    }
  }
  return false;
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// True when the run of adjacent text nodes around `n` (which a reader gets
// back as one text node) is non-empty and nothing but white space.
bool IsBlankRun(pugi::xml_node n) {
  pugi::xml_node first = n;
  while (first.previous_sibling().type() == pugi::node_pcdata) first = first.previous_sibling();
  bool any = false;
  for (pugi::xml_node c = first; c.type() == pugi::node_pcdata; c = c.next_sibling()) {
    for (const char* s = c.value(); *s != '\0'; ++s) {
      if (IsForbiddenControl(static_cast<unsigned char>(*s))) continue;  // not written
      if (!IsSpace(*s)) return false;
      any = true;
    }
  }
  return any;
}

// Writes everything of `n` that comes before its children; returns true
// when `n` is an element with children (its end tag is still to be written).
bool WriteOpen(pugi::xml_node n, std::string* out) {
  switch (n.type()) {
    case pugi::node_element: {
      out->push_back('<');
      out->append(n.name());
      for (pugi::xml_attribute a = n.first_attribute(); a; a = a.next_attribute()) {
        out->push_back(' ');
        out->append(a.name());
        out->append("=\"");
        AppendEscaped(a.value(), Context::kAttribute, out);
        out->push_back('"');
      }
      if (HasContent(n)) {
        out->push_back('>');
        return true;
      }
      out->append("/>");
      return false;
    }
    case pugi::node_pcdata:
      if (IsBlankRun(n)) {
        // Readers drop text nodes made only of white space; as references
        // the characters are kept (a body or value of "  " reads back).
        for (const char* s = n.value(); *s != '\0'; ++s) {
          if (IsForbiddenControl(static_cast<unsigned char>(*s))) continue;
          out->append(*s == ' ' ? "&#32;" : *s == '\t' ? "&#9;" : *s == '\n' ? "&#10;" : "&#13;");
        }
      } else {
        AppendEscaped(n.value(), Context::kText, out);
      }
      return false;
    case pugi::node_cdata: {
      // "]]>" cannot occur inside a CDATA section: end the section between
      // "]]" and ">" and start a new one.
      out->append("<![CDATA[");
      std::string value;
      AppendClean(n.value(), &value);
      size_t from = 0;
      for (size_t at = value.find("]]>"); at != std::string::npos; at = value.find("]]>", from)) {
        out->append(value, from, at + 2 - from);
        out->append("]]><![CDATA[");
        from = at + 2;
      }
      out->append(value, from, std::string::npos);
      out->append("]]>");
      return false;
    }
    case pugi::node_comment: {
      // "--" cannot occur in a comment, nor can it end in "-" (pugixml
      // reads such comments, and removed controls can make one): keep the
      // dashes apart so the comment cannot end early.
      std::string value;
      AppendClean(n.value(), &value);
      out->append("<!--");
      for (size_t i = 0; i < value.size(); ++i) {
        out->push_back(value[i]);
        if (value[i] == '-' && (i + 1 == value.size() || value[i + 1] == '-')) out->push_back(' ');
      }
      out->append("-->");
      return false;
    }
    case pugi::node_pi: {
      // Readers skip the white space after the target: write none of it.
      std::string value;
      AppendClean(n.value(), &value);
      value.erase(0, value.find_first_not_of(" \t\r\n"));
      out->append("<?");
      out->append(n.name());
      if (!value.empty()) {
        out->push_back(' ');
        // "?>" would end the instruction early.
        for (size_t i = 0; i < value.size(); ++i) {
          out->push_back(value[i]);
          if (value[i] == '?' && i + 1 < value.size() && value[i + 1] == '>') out->push_back(' ');
        }
      }
      out->append("?>");
      return false;
    }
    case pugi::node_declaration:
      WriteXmlDeclaration(n, out);
      return false;
    case pugi::node_doctype: {
      std::string value;
      AppendClean(n.value(), &value);
      value.erase(0, value.find_first_not_of(" \t\r\n"));
      out->append("<!DOCTYPE ");
      out->append(value);
      out->push_back('>');
      return false;
    }
    case pugi::node_null:
    case pugi::node_document:
      return false;
  }
  return false;
}

}  // namespace

void WriteXmlDeclaration(pugi::xml_node declaration, std::string* out) {
  const char* version = declaration.attribute("version").value();
  out->append("<?xml version=\"");
  AppendEscaped(*version != '\0' ? version : "1.0", Context::kAttribute, out);
  out->push_back('"');
  if (pugi::xml_attribute standalone = declaration.attribute("standalone")) {
    out->append(" standalone=\"");
    AppendEscaped(standalone.value(), Context::kAttribute, out);
    out->push_back('"');
  }
  out->append("?>");
}

void WriteXmlSubtree(pugi::xml_node top, std::string* out) {
  pugi::xml_node n = top;
  for (;;) {
    if (WriteOpen(n, out)) {
      n = n.first_child();
      continue;
    }
    // Climb until a node with a next sibling, closing the elements left.
    for (;;) {
      if (n == top) return;
      if (pugi::xml_node next = n.next_sibling()) {
        n = next;
        break;
      }
      n = n.parent();
      out->append("</");
      out->append(n.name());
      out->push_back('>');
    }
  }
}

size_t FindInvalidUtf8(std::string_view text) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const size_t size = text.size();
  size_t i = 0;
  while (i < size) {
    const unsigned char c = s[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    size_t length = 0;
    uint32_t code = 0;
    uint32_t min = 0;
    if ((c & 0xE0) == 0xC0) {
      length = 2, code = c & 0x1F, min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
      length = 3, code = c & 0x0F, min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
      length = 4, code = c & 0x07, min = 0x10000;
    } else {
      return i;
    }
    if (size - i < length) return i;
    for (size_t k = 1; k < length; ++k) {
      if ((s[i + k] & 0xC0) != 0x80) return i;
      code = (code << 6) | (s[i + k] & 0x3F);
    }
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return i;
    i += length;
  }
  return std::string_view::npos;
}

bool NeedsCleaning(std::string_view text) {
  bool ascii = true;
  for (char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (IsForbiddenControl(b)) return true;
    ascii = ascii && b < 0x80;
  }
  return !ascii && FindInvalidUtf8(text) != std::string_view::npos;
}

std::string CleanText(std::string_view text) {
  if (!NeedsCleaning(text)) return std::string(text);
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    const size_t bad = FindInvalidUtf8(text);
    const std::string_view good = text.substr(0, bad);
    for (char c : good) {
      if (!IsForbiddenControl(static_cast<unsigned char>(c))) out.push_back(c);
    }
    if (bad == std::string_view::npos) break;
    out.push_back('?');
    text.remove_prefix(bad + 1);
  }
  return out;
}

}  // namespace zanq::detail

namespace zanq::detail {
namespace {

// The value of the character reference whose "&#" is at `at`, or nullopt
// when the text there is no complete reference (the parser judges those).
std::optional<uint32_t> ReferenceAt(std::string_view text, size_t at) {
  size_t i = at + 2;
  const bool hex = i < text.size() && text[i] == 'x';
  if (hex) ++i;
  uint64_t value = 0;
  size_t digits = 0;
  for (; i < text.size() && text[i] != ';'; ++i, ++digits) {
    const char c = text[i];
    int d = c >= '0' && c <= '9'          ? c - '0'
            : hex && c >= 'a' && c <= 'f' ? c - 'a' + 10
            : hex && c >= 'A' && c <= 'F' ? c - 'A' + 10
                                          : -1;
    if (d < 0) return std::nullopt;
    // Anything past U+10FFFF is refused by the parser anyway.
    if (value <= 0x10FFFF) value = value * (hex ? 16 : 10) + static_cast<uint64_t>(d);
  }
  if (digits == 0 || i >= text.size()) return std::nullopt;
  return static_cast<uint32_t>(value > 0x10FFFF ? 0x110000 : value);
}

}  // namespace

size_t FindForbiddenCharacter(std::string_view text, uint32_t* code) {
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (IsForbiddenControl(c)) {
      *code = c;
      return i;
    }
  }
  // References count only where the parser decodes them: skip the markup
  // whose content is taken as it is.
  size_t i = 0;
  while (i < text.size()) {
    const size_t next = text.find_first_of("<&", i);
    if (next == std::string_view::npos) break;
    i = next;
    if (text[i] == '&') {
      if (i + 1 < text.size() && text[i + 1] == '#') {
        if (std::optional<uint32_t> value = ReferenceAt(text, i)) {
          if (*value < 0x20 && IsForbiddenControl(static_cast<unsigned char>(*value))) {
            *code = *value;
            return i;
          }
        }
      }
      ++i;
      continue;
    }
    std::string_view rest = text.substr(i);
    size_t end = std::string_view::npos;
    size_t skip = 0;
    if (rest.starts_with("<!--")) {
      end = rest.find("-->", 4), skip = 3;
    } else if (rest.starts_with("<![CDATA[")) {
      end = rest.find("]]>", 9), skip = 3;
    } else if (rest.starts_with("<?")) {
      end = rest.find("?>", 2), skip = 2;
    } else if (rest.starts_with("<!")) {
      // The document type declaration, read as the parser reads it: quoted
      // strings, and the declarations, processing instructions and comments
      // of its internal subset, are passed whole; the first '>' outside them
      // ends it.
      size_t k = 2;
      while (k < rest.size()) {
        if (rest[k] == '"' || rest[k] == '\'') {
          const size_t close = rest.find(rest[k], k + 1);
          k = close == std::string_view::npos ? rest.size() : close + 1;
        } else if (rest.compare(k, 4, "<!--") == 0) {
          const size_t close = rest.find("-->", k + 4);
          k = close == std::string_view::npos ? rest.size() : close + 3;
        } else if (rest.compare(k, 2, "<?") == 0) {
          const size_t close = rest.find("?>", k + 2);
          k = close == std::string_view::npos ? rest.size() : close + 2;
        } else if (rest.compare(k, 2, "<!") == 0) {
          char quote = 0;
          for (k += 2; k < rest.size(); ++k) {
            if (quote != 0) {
              if (rest[k] == quote) quote = 0;
            } else if (rest[k] == '"' || rest[k] == '\'') {
              quote = rest[k];
            } else if (rest[k] == '>') {
              break;
            }
          }
          ++k;
        } else if (rest[k] == '>') {
          end = k, skip = 1;
          break;
        } else {
          ++k;
        }
      }
    } else {
      ++i;
      continue;
    }
    if (end == std::string_view::npos) break;
    i += end + skip;
  }
  return std::string_view::npos;
}

}  // namespace zanq::detail
