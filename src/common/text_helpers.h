#pragma once
// Small text helpers the services share: placeholder replacement in formula
// and rule texts, the comma-separated parameter lists of the account types,
// reading optional attributes of a request element, and taking the inner
// text out of a serialised element.
//
// Texts are UTF-8. Every separator, placeholder and marker these functions
// look for is plain ASCII, and in UTF-8 an ASCII byte is never part of a
// multi-byte character, so working on bytes finds exactly the characters a
// reader sees (and never a false match inside a Chinese character).
// None of them fails: an empty or missing input gives the empty text (or -1
// from gf_splitparm).
// Thread rules: pure functions; no shared state.

#include <string>
#include <string_view>
#include <vector>

namespace zanq {

// `s` without its trailing blanks: key texts compare as SQL Server
// compares them, where trailing blanks do not count.
inline std::string_view TrimRight(std::string_view s) {
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

class XmlNode;

// as_str with every occurrence of as_source replaced by as_destinct, left to
// right; the search continues after the inserted text, so a replacement that
// contains as_source is inserted once per occurrence in the input and is not
// searched again. The match is exact (case-sensitive). An empty as_source,
// or as_source equal to as_destinct, leaves the text unchanged.
std::string f_replace(std::string_view as_str, std::string_view as_source,
                      std::string_view as_destinct);

// Splits a comma-separated list. Returns the number of pieces written, or -1
// for an empty text (as_parm untouched). Piece n goes to as_parm[n - 1]
// (the list is grown when it is shorter); pieces are not trimmed, two commas
// in a row give an empty piece, and a trailing comma adds no piece. Elements
// of as_parm beyond the pieces written keep what they held.
int gf_splitparm(std::string_view as_parmstring, std::vector<std::string>& as_parm);

// The value of attribute as_field of the element; "" when the element has no
// such attribute (or is a null handle). Never fails on a missing attribute,
// which is why the services read optional request fields with it.
std::string f_getattribute(const XmlNode& aole_object, std::string_view as_field);

// The inner text of an element given in its serialised form (opening tag
// with attributes, inner text, closing tag "</" + as_nodename + ">"): the
// text after the first '>' up to the length of the closing tag before the
// end. The inner text comes back exactly as serialised (entity references
// are not decoded, child markup stays in). The closing tag is not checked;
// its length is taken from as_nodename. "" when the computed length is not
// positive (a self-closing element has no inner text and no closing tag).
std::string gf_getxml_text(std::string_view as_xml, std::string_view as_nodename);

}  // namespace zanq
