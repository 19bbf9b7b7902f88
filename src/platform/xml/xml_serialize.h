#pragma once
// Internals of XmlDocument: writing pugixml trees as text with the escaping
// rules of xml_document.h, and checking UTF-8 input. Not for other callers.

#include <cstddef>
#include <cstdint>
#include <pugixml.hpp>
#include <string>
#include <string_view>

namespace zanq::detail {

// Appends the XML text of `top` and its descendants to `out`. Iterative, so
// the depth of the tree cannot exhaust the stack. `top` must not be the
// document node (the document writer handles the top level itself).
void WriteXmlSubtree(pugi::xml_node top, std::string* out);

// Appends the declaration `<?xml version="..."[ standalone="..."]?>` for a
// declaration node; the encoding is never written (the text is UTF-8 and
// converted at the boundary).
void WriteXmlDeclaration(pugi::xml_node declaration, std::string* out);

// Offset of the first byte of `text` that does not belong to a well-formed
// UTF-8 sequence (overlong forms, surrogates and values past U+10FFFF
// included), or npos when the whole text is UTF-8.
size_t FindInvalidUtf8(std::string_view text);

// `text` as the document holds it: every byte that is not part of a
// well-formed UTF-8 sequence replaced by '?', and the C0 controls that XML
// 1.0 cannot carry (all but tab, LF, CR) removed. So a value reads back from
// the document exactly as it will be written.
std::string CleanText(std::string_view text);
bool NeedsCleaning(std::string_view text);

// True for the C0 controls XML 1.0 cannot carry (all but tab, LF, CR).
bool IsForbiddenControl(unsigned char c);

// Where `text` holds a character XML 1.0 forbids: a raw C0 control other
// than tab, LF and CR, or a character reference (decimal or hexadecimal) to
// one, NUL included, in character data or an attribute value. References
// inside comments, CDATA sections, processing instructions and the
// document type declaration are not references and are not counted.
// npos when there is none; `code` receives the character.
size_t FindForbiddenCharacter(std::string_view text, uint32_t* code);

}  // namespace zanq::detail
