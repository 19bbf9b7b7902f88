#include "platform/xml/xml_serialize.h"

#include <cstdint>

namespace zanq::detail {
namespace {

// C0 controls other than tab, LF and CR are not XML 1.0 characters, not
// even written as references: a peer's parser rejects the whole text. They
// are dropped. (Bytes below 0x20 never occur inside a multi-byte UTF-8
// sequence, so this works on bytes.)
bool IsForbiddenControl(unsigned char c) { return c < 0x20 && c != '\t' && c != '\n' && c != '\r'; }

enum class Context { kText, kAttribute };

void AppendEscaped(const char* s, Context context, std::string* out) {
  for (; *s != '\0'; ++s) {
    const unsigned char c = static_cast<unsigned char>(*s);
    switch (c) {
      case '&':
        out->append("&amp;");
        break;
      case '<':
        out->append("&lt;");
        break;
      case '>':
        out->append("&gt;");
        break;
      case '"':
        if (context == Context::kAttribute) {
          out->append("&quot;");
        } else {
          out->push_back('"');
        }
        break;
      case '\t':
      case '\n':
        // In attribute values a raw tab or LF would be normalised to a
        // space by the reader; as references they survive.
        if (context == Context::kAttribute) {
          out->append(c == '\t' ? "&#9;" : "&#10;");
        } else {
          out->push_back(static_cast<char>(c));
        }
        break;
      case '\r':
        // A raw CR is turned into LF by every reader (end-of-line handling).
        out->append("&#13;");
        break;
      default:
        if (!IsForbiddenControl(c)) out->push_back(static_cast<char>(c));
        break;
    }
  }
}

void AppendClean(const char* s, std::string* out) {
  for (; *s != '\0'; ++s) {
    if (!IsForbiddenControl(static_cast<unsigned char>(*s))) out->push_back(*s);
  }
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
      if (n.first_child()) {
        out->push_back('>');
        return true;
      }
      out->append("/>");
      return false;
    }
    case pugi::node_pcdata:
      AppendEscaped(n.value(), Context::kText, out);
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
    case pugi::node_comment:
      out->append("<!--");
      AppendClean(n.value(), out);
      out->append("-->");
      return false;
    case pugi::node_pi:
      out->append("<?");
      out->append(n.name());
      if (*n.value() != '\0') {
        out->push_back(' ');
        AppendClean(n.value(), out);
      }
      out->append("?>");
      return false;
    case pugi::node_declaration:
      WriteXmlDeclaration(n, out);
      return false;
    case pugi::node_doctype:
      out->append("<!DOCTYPE ");
      AppendClean(n.value(), out);
      out->push_back('>');
      return false;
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

}  // namespace zanq::detail
