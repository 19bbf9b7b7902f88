#include "platform/xml/xml_document.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <unordered_set>

#include "platform/xml/xml_serialize.h"

namespace zanq {
namespace detail {

// Shared by an XmlDocument and every handle into it.
//
// Detached nodes (created, cloned or removed, not yet appended) have to live
// somewhere inside the same pugixml document, because pugixml moves nodes
// only within one document and a move keeps the node (so handles stay
// valid). They live under `holder`, a hidden element kept as the last child
// of the document node; its name is not an XML name, so no loaded content
// can look like it. Every reader that could see it (navigation, child
// lists, selections, serialisation, text) leaves it out.
struct XmlDocumentState {
  pugi::xml_document doc;
  // Bumped whenever the content is thrown away; handles of an older
  // generation are null.
  uint64_t generation = 1;
  pugi::xml_node holder;

  static constexpr const char* kHolderName = "#detached";

  pugi::xml_node Holder() {
    if (!holder) holder = doc.append_child(kHolderName);
    return holder;
  }
  bool IsHolder(pugi::xml_node n) const { return holder && n == holder; }
  bool HasDetached() const { return holder && holder.first_child(); }

  void Reset() {
    doc.reset();
    holder = pugi::xml_node();
    ++generation;
  }

  // The document node for a node of the tree; the top detached node for a
  // node among the detached ones.
  pugi::xml_node IslandOf(pugi::xml_node n) const {
    if (n.type() == pugi::node_document) return n;
    for (;;) {
      pugi::xml_node parent = n.parent();
      if (!parent || IsHolder(parent)) return n;
      if (parent.type() == pugi::node_document) return parent;
      n = parent;
    }
  }

  pugi::xml_node DocumentElement() const {
    for (pugi::xml_node c = doc.first_child(); c; c = c.next_sibling()) {
      if (c.type() == pugi::node_element && !IsHolder(c)) return c;
    }
    return pugi::xml_node();
  }

  // Appends to the document node, keeping the holder last.
  pugi::xml_node AppendToDocument(pugi::xml_node child, bool copy) {
    if (holder) {
      return copy ? doc.insert_copy_before(child, holder) : doc.insert_move_before(child, holder);
    }
    return copy ? doc.append_copy(child) : doc.append_move(child);
  }

  // Moves `n` among the detached nodes instead of destroying it, so a
  // handle to it (or to a descendant) never points at freed memory.
  void Detach(pugi::xml_node n) { Holder().append_move(n); }

  std::string DocumentXml() const {
    std::string out;
    for (pugi::xml_node c = doc.first_child(); c; c = c.next_sibling()) {
      if (IsHolder(c)) continue;
      if (!out.empty()) out.push_back('\n');
      WriteXmlSubtree(c, &out);
    }
    return out;
  }
};

}  // namespace detail

namespace {

constexpr unsigned kParseOptions = pugi::parse_default | pugi::parse_declaration |
                                   pugi::parse_comments | pugi::parse_pi | pugi::parse_doctype |
                                   pugi::parse_fragment;

// Decodes one UTF-8 code point at `*i` (the text is known to be UTF-8 or
// the result is only used to reject it); advances `*i`.
uint32_t NextCodePoint(std::string_view s, size_t* i) {
  const auto c = static_cast<unsigned char>(s[*i]);
  size_t length = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : 4;
  if (*i + length > s.size()) {
    *i = s.size();
    return 0xFFFFFFFF;
  }
  uint32_t code = length == 1   ? c
                  : length == 2 ? (c & 0x1F)
                  : length == 3 ? (c & 0x0F)
                                : (c & 0x07);
  for (size_t k = 1; k < length; ++k) code = (code << 6) | (s[*i + k] & 0x3F);
  *i += length;
  return code;
}

bool IsNameStart(uint32_t c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':' ||
         (c >= 0xC0 && c <= 0xD6) || (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) ||
         (c >= 0x370 && c <= 0x37D) || (c >= 0x37F && c <= 0x1FFF) ||
         (c >= 0x200C && c <= 0x200D) || (c >= 0x2070 && c <= 0x218F) ||
         (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) ||
         (c >= 0xF900 && c <= 0xFDCF) || (c >= 0xFDF0 && c <= 0xFFFD) ||
         (c >= 0x10000 && c <= 0xEFFFF);
}

bool IsNameChar(uint32_t c) {
  return IsNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == 0xB7 ||
         (c >= 0x300 && c <= 0x36F) || (c >= 0x203F && c <= 0x2040);
}

constexpr int kSmallAttributeCount = 16;

// A value decoded from character references may not be a character (a
// surrogate). Only needed when the text holds references.
template <typename NodeOrAttribute>
Status CheckValue(NodeOrAttribute item) {
  const char* value = item.value();
  if (detail::FindInvalidUtf8(value) != std::string_view::npos) {
    return Status::Error("XML parse error: a character reference is not a valid character");
  }
  return Status::Ok();
}

// True when a value of the parsed document holds a control character XML
// cannot carry. The text was checked for raw ones, so such a character came
// in as a reference the parser decoded.
bool HoldsDecodedControl(const pugi::xml_document& doc) {
  auto control = [](const char* s) {
    for (; *s != '\0'; ++s) {
      const auto c = static_cast<unsigned char>(*s);
      if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') return true;
    }
    return false;
  };
  pugi::xml_node n = doc.first_child();
  while (n) {
    if (control(n.value())) return true;
    for (pugi::xml_attribute a = n.first_attribute(); a; a = a.next_attribute()) {
      if (control(a.value())) return true;
    }
    if (n.first_child()) {
      n = n.first_child();
      continue;
    }
    while (n && !n.next_sibling()) n = n.parent();
    if (n) n = n.next_sibling();
  }
  return false;
}

// The first "&#0;" (any number of zeros, decimal or hex) in `s`, or npos.
size_t FindNulReference(std::string_view s) {
  for (size_t at = s.find("&#"); at != std::string_view::npos; at = s.find("&#", at + 2)) {
    size_t i = at + 2;
    if (i < s.size() && (s[i] == 'x' || s[i] == 'X')) ++i;
    const size_t zeros = i;
    while (i < s.size() && s[i] == '0') ++i;
    if (i > zeros && i < s.size() && s[i] == ';') return at;
  }
  return std::string_view::npos;
}

// True when the parser decodes a NUL reference of `text`: in element text or
// an attribute value, where references are decoded (a decoded NUL would cut
// the value short, so the parsed values cannot show it). Read from a parse
// that leaves references as written; text in sections the parser takes as
// it is (CDATA, comments, processing instructions, the document type) does
// not count.
bool DecodesNulReference(std::string_view text, unsigned options) {
  pugi::xml_document raw;
  if (!raw.load_buffer(text.data(), text.size(), options & ~pugi::parse_escapes,
                       pugi::encoding_utf8)) {
    return false;  // the parse proper decides
  }
  pugi::xml_node n = raw.first_child();
  while (n) {
    if (n.type() == pugi::node_pcdata && FindNulReference(n.value()) != std::string_view::npos) {
      return true;
    }
    for (pugi::xml_attribute a = n.first_attribute(); a; a = a.next_attribute()) {
      if (FindNulReference(a.value()) != std::string_view::npos) return true;
    }
    if (n.first_child()) {
      n = n.first_child();
      continue;
    }
    while (n && !n.next_sibling()) n = n.parent();
    if (n) n = n.next_sibling();
  }
  return false;
}

// What pugixml accepts but an XML document may not hold. Runs before any
// handle into the new content exists.
Status CheckStructure(pugi::xml_document& doc, bool check_values) {
  int elements = 0;
  bool first = true;
  for (pugi::xml_node c = doc.first_child(); c; c = c.next_sibling(), first = false) {
    switch (c.type()) {
      case pugi::node_element:
        ++elements;
        break;
      case pugi::node_pcdata:
      case pugi::node_cdata:
        return Status::Error("XML parse error: character data outside the document element");
      case pugi::node_declaration:
        if (!first) return Status::Error("XML parse error: XML declaration not at the start");
        break;
      default:
        break;
    }
  }
  if (elements == 0) return Status::Error("XML parse error: no document element");
  if (elements > 1) return Status::Error("XML parse error: more than one top-level element");

  // Repeated attribute names, element by element (iterative walk).
  std::unordered_set<std::string_view> seen;
  pugi::xml_node n = doc.first_child();
  while (n) {
    if (check_values) {
      if (Status value = CheckValue(n); !value.ok()) return value;
      // The declaration's pseudo-attributes are decoded as well.
      if (n.type() == pugi::node_declaration) {
        for (pugi::xml_attribute a = n.first_attribute(); a; a = a.next_attribute()) {
          if (Status value = CheckValue(a); !value.ok()) return value;
        }
      }
    }
    if (n.type() == pugi::node_element && n.first_attribute()) {
      seen.clear();
      int count = 0;
      for (pugi::xml_attribute a = n.first_attribute(); a; a = a.next_attribute(), ++count) {
        if (check_values) {
          if (Status value = CheckValue(a); !value.ok()) return value;
        }
        // Few attributes: compare with the earlier ones; many: a set.
        bool repeated = false;
        if (count < kSmallAttributeCount) {
          for (pugi::xml_attribute b = n.first_attribute(); b != a; b = b.next_attribute()) {
            if (a.name()[0] == b.name()[0] && std::strcmp(a.name(), b.name()) == 0) repeated = true;
          }
        } else {
          if (count == kSmallAttributeCount) {
            for (pugi::xml_attribute b = n.first_attribute(); b != a; b = b.next_attribute()) {
              seen.insert(b.name());
            }
          }
          repeated = !seen.insert(a.name()).second;
        }
        if (repeated) {
          return Status::Error(std::string("XML parse error: attribute \"") + a.name() +
                               "\" repeated in element \"" + n.name() + "\"");
        }
      }
    }
    if (n.first_child()) {
      n = n.first_child();
      continue;
    }
    while (n && !n.next_sibling()) n = n.parent();
    if (n) n = n.next_sibling();
  }
  return Status::Ok();
}

}  // namespace

// ---------------------------------------------------------------------------
// XmlNode

XmlNode::XmlNode(std::shared_ptr<detail::XmlDocumentState> state, pugi::xml_node node)
    : state_(std::move(state)), node_(node), generation_(state_ ? state_->generation : 0) {}

pugi::xml_node XmlNode::get() const {
  if (!state_ || state_->generation != generation_) return pugi::xml_node();
  return node_;
}

XmlNode XmlNode::Wrap(pugi::xml_node node) const {
  if (!node || state_->IsHolder(node)) return XmlNode();
  return XmlNode(state_, node);
}

XmlNodeType XmlNode::type() const {
  switch (get().type()) {
    case pugi::node_null:
      return XmlNodeType::kNull;
    case pugi::node_document:
      return XmlNodeType::kDocument;
    case pugi::node_element:
      return XmlNodeType::kElement;
    case pugi::node_pcdata:
      return XmlNodeType::kText;
    case pugi::node_cdata:
      return XmlNodeType::kCData;
    case pugi::node_comment:
      return XmlNodeType::kComment;
    case pugi::node_pi:
      return XmlNodeType::kProcessingInstruction;
    case pugi::node_declaration:
      return XmlNodeType::kDeclaration;
    case pugi::node_doctype:
      return XmlNodeType::kDocumentType;
  }
  return XmlNodeType::kNull;
}

std::string XmlNode::node_name() const {
  pugi::xml_node n = get();
  switch (n.type()) {
    case pugi::node_null:
      return "";
    case pugi::node_document:
      return "#document";
    case pugi::node_pcdata:
      return "#text";
    case pugi::node_cdata:
      return "#cdata-section";
    case pugi::node_comment:
      return "#comment";
    case pugi::node_doctype: {
      std::string value = n.value();
      return value.substr(0, value.find_first_of(" \t\r\n["));
    }
    case pugi::node_element:
    case pugi::node_pi:
    case pugi::node_declaration:
      return n.name();
  }
  return "";
}

std::string XmlNode::text() const {
  pugi::xml_node top = get();
  if (!top) return "";
  if (top.type() != pugi::node_element && top.type() != pugi::node_document) return top.value();
  std::string out;
  pugi::xml_node n = top.first_child();
  while (n && n != top) {
    if (state_->IsHolder(n)) {
      // Only a child of the document node; it is the last one.
      break;
    }
    if (n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata) out.append(n.value());
    if (n.first_child()) {
      n = n.first_child();
      continue;
    }
    while (n != top && !n.next_sibling()) n = n.parent();
    if (n != top) n = n.next_sibling();
  }
  return out;
}

bool XmlNode::SetText(std::string_view text) {
  pugi::xml_node n = get();
  switch (n.type()) {
    case pugi::node_element: {
      while (pugi::xml_node c = n.first_child()) state_->Detach(c);
      if (text.empty()) return true;
      const std::string clean = detail::CleanText(text);
      return n.append_child(pugi::node_pcdata).set_value(clean.data(), clean.size());
    }
    case pugi::node_pcdata:
    case pugi::node_cdata:
    case pugi::node_comment: {
      const std::string clean = detail::CleanText(text);
      return n.set_value(clean.data(), clean.size());
    }
    default:
      return false;
  }
}

std::string XmlNode::xml() const {
  pugi::xml_node n = get();
  if (!n) return "";
  if (n.type() == pugi::node_document) return state_->DocumentXml();
  std::string out;
  detail::WriteXmlSubtree(n, &out);
  return out;
}

std::optional<std::string> XmlNode::GetAttribute(std::string_view name) const {
  pugi::xml_node n = get();
  if (n.type() != pugi::node_element || name.find('\0') != std::string_view::npos) {
    return std::nullopt;
  }
  pugi::xml_attribute a = n.attribute(std::string(name).c_str());
  if (!a) return std::nullopt;
  return std::string(a.value());
}

bool XmlNode::SetAttribute(std::string_view name, std::string_view value) {
  pugi::xml_node n = get();
  if (n.type() != pugi::node_element || !IsValidXmlName(name)) return false;
  const std::string key(name);
  pugi::xml_attribute a = n.attribute(key.c_str());
  if (!a) a = n.append_attribute(key.c_str());
  const std::string clean = detail::CleanText(value);
  return a.set_value(clean.data(), clean.size());
}

bool XmlNode::RemoveAttribute(std::string_view name) {
  pugi::xml_node n = get();
  if (n.type() != pugi::node_element || name.find('\0') != std::string_view::npos) return false;
  return n.remove_attribute(std::string(name).c_str());
}

std::vector<XmlAttribute> XmlNode::attributes() const {
  std::vector<XmlAttribute> out;
  pugi::xml_node n = get();
  if (n.type() != pugi::node_element) return out;
  for (pugi::xml_attribute a = n.first_attribute(); a; a = a.next_attribute()) {
    out.push_back({a.name(), a.value()});
  }
  return out;
}

XmlNode XmlNode::parent_node() const {
  pugi::xml_node n = get();
  if (!n) return XmlNode();
  return Wrap(n.parent());  // the holder wraps to null
}

XmlNode XmlNode::first_child() const {
  pugi::xml_node n = get();
  if (!n) return XmlNode();
  return Wrap(n.first_child());
}

XmlNode XmlNode::last_child() const {
  pugi::xml_node n = get();
  if (!n) return XmlNode();
  pugi::xml_node c = n.last_child();
  if (state_->IsHolder(c)) c = c.previous_sibling();
  return Wrap(c);
}

XmlNode XmlNode::next_sibling() const {
  pugi::xml_node n = get();
  if (!n || state_->IsHolder(n.parent())) return XmlNode();
  return Wrap(n.next_sibling());
}

XmlNode XmlNode::previous_sibling() const {
  pugi::xml_node n = get();
  if (!n || state_->IsHolder(n.parent())) return XmlNode();
  return Wrap(n.previous_sibling());
}

XmlNodeList XmlNode::child_nodes() const {
  std::vector<XmlNode> out;
  pugi::xml_node n = get();
  if (!n) return XmlNodeList();
  for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling()) {
    if (!state_->IsHolder(c)) out.push_back(XmlNode(state_, c));
  }
  return XmlNodeList(std::move(out));
}

XmlNode XmlNode::child_element(std::string_view name) const {
  pugi::xml_node n = get();
  if (!n) return XmlNode();
  for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling()) {
    if (c.type() == pugi::node_element && !state_->IsHolder(c) && name == c.name()) {
      return XmlNode(state_, c);
    }
  }
  return XmlNode();
}

XmlNode XmlNode::AppendChild(const XmlNode& child) {
  pugi::xml_node parent = get();
  pugi::xml_node c = child.get();
  if (!parent || !c) return XmlNode();
  switch (c.type()) {
    case pugi::node_document:
    case pugi::node_declaration:
    case pugi::node_doctype:
      return XmlNode();
    default:
      break;
  }
  const bool same_document = child.state_ == state_;
  if (parent.type() == pugi::node_document) {
    if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata) return XmlNode();
    if (c.type() == pugi::node_element) {
      pugi::xml_node current = state_->DocumentElement();
      if (current && !(same_document && current == c)) return XmlNode();
    }
    return Wrap(state_->AppendToDocument(c, !same_document));
  }
  if (parent.type() != pugi::node_element) return XmlNode();
  // pugixml itself refuses to move a node into its own subtree (empty result).
  return Wrap(same_document ? parent.append_move(c) : parent.append_copy(c));
}

XmlNode XmlNode::RemoveChild(const XmlNode& child) {
  pugi::xml_node parent = get();
  pugi::xml_node c = child.get();
  if (!parent || !c || child.state_ != state_ || c.parent() != parent) return XmlNode();
  // The declaration and the DOCTYPE can only sit at the top of a document;
  // they cannot be kept detached (and are not destroyed while a handle may
  // point at them).
  if (c.type() == pugi::node_declaration || c.type() == pugi::node_doctype) return XmlNode();
  state_->Detach(c);
  return child;
}

XmlNode XmlNode::CloneNode(bool deep) const {
  pugi::xml_node n = get();
  if (!n || n.type() == pugi::node_document) return XmlNode();
  if (deep || n.type() != pugi::node_element) return Wrap(state_->Holder().append_copy(n));
  pugi::xml_node copy = state_->Holder().append_child(n.name());
  for (pugi::xml_attribute a = n.first_attribute(); a; a = a.next_attribute()) {
    copy.append_copy(a);
  }
  return Wrap(copy);
}

XmlNodeList XmlNode::SelectNodes(std::string_view xpath) const {
  pugi::xml_node n = get();
  if (!n || xpath.find('\0') != std::string_view::npos) return XmlNodeList();
  pugi::xpath_node_set set;
  try {
    set = n.select_nodes(std::string(xpath).c_str());
  } catch (const std::exception&) {
    // Invalid expression, a result that is not a node set, or no memory.
    return XmlNodeList();
  }
  set.sort();
  const bool filter = state_->HasDetached();
  const pugi::xml_node island = filter ? state_->IslandOf(n) : pugi::xml_node();
  std::vector<XmlNode> out;
  out.reserve(set.size());
  for (const pugi::xpath_node& x : set) {
    pugi::xml_node found = x.node();
    if (!found || x.attribute() || state_->IsHolder(found)) continue;
    if (filter && state_->IslandOf(found) != island) continue;
    out.push_back(XmlNode(state_, found));
  }
  return XmlNodeList(std::move(out));
}

XmlNode XmlNode::SelectSingleNode(std::string_view xpath) const {
  return SelectNodes(xpath).item(0);
}

bool XmlNode::operator==(const XmlNode& other) const {
  return state_ == other.state_ && get() == other.get();
}

// ---------------------------------------------------------------------------
// XmlDocument

XmlDocument::XmlDocument() : state_(std::make_shared<detail::XmlDocumentState>()) {}

Status XmlDocument::LoadXml(std::string_view text) {
  if (!state_) state_ = std::make_shared<detail::XmlDocumentState>();
  state_->Reset();
  if (text.size() > max_bytes_) {
    return Status::Error("XML text too large: " + std::to_string(text.size()) +
                         " bytes, the limit is " + std::to_string(max_bytes_) + " bytes");
  }
  if (size_t at = detail::FindInvalidUtf8(text); at != std::string_view::npos) {
    return Status::Error("XML text is not valid UTF-8 at byte " + std::to_string(at));
  }
  // A character XML 1.0 cannot carry makes the whole text unreadable: it is
  // neither dropped nor cut at (a NUL would end the text early).
  uint32_t forbidden = 0;
  std::string refused_reference;
  if (size_t at = detail::FindForbiddenCharacter(text, &forbidden); at != std::string_view::npos) {
    const bool reference = text[at] == '&';
    if (forbidden == 0 && !reference) {
      return Status::Error("XML text holds a NUL character at byte " + std::to_string(at));
    }
    char code[16];
    std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(forbidden));
    std::string message = std::string("XML text holds the control character ") + code +
                          (reference ? " as a reference" : "") + " at byte " + std::to_string(at) +
                          ", which XML does not allow";
    // A raw control refuses at once. A reference refuses only when the
    // parser really decodes it (below): the scan above cannot tell every
    // odd document type declaration's end as the parser does.
    if (!reference) return Status::Error(message);
    if (forbidden != 0) refused_reference = std::move(message);
  }
  if (refused_reference.empty()) {
    refused_reference = "XML text holds a control character as a reference, which XML does not allow";
  }
  pugi::xml_parse_result parsed;
  try {
    // An explicit encoding makes pugixml ignore the declared one.
    parsed = state_->doc.load_buffer(text.data(), text.size(), kParseOptions, pugi::encoding_utf8);
  } catch (const std::exception&) {
    state_->Reset();
    return Status::Error("XML text could not be parsed: out of memory");
  }
  if (!parsed) {
    state_->Reset();
    return Status::Error("XML parse error at byte " + std::to_string(parsed.offset) + ": " +
                         parsed.description());
  }
  // Values can only be other than the (checked) input text says through
  // character references.
  const bool check_values = text.find("&#") != std::string_view::npos;
  if (Status checked = CheckStructure(state_->doc, check_values); !checked.ok()) {
    state_->Reset();
    return checked;
  }
  if (check_values && HoldsDecodedControl(state_->doc)) {
    state_->Reset();
    return Status::Error(refused_reference);
  }
  if (const size_t at = FindNulReference(text);
      at != std::string_view::npos && DecodesNulReference(text, kParseOptions)) {
    state_->Reset();
    return Status::Error("XML text holds the control character U+0000 as a reference at byte " +
                         std::to_string(at) + ", which XML does not allow");
  }
  return Status::Ok();
}

void XmlDocument::Clear() {
  if (state_) state_->Reset();
}

std::string XmlDocument::xml() const { return state_ ? state_->DocumentXml() : std::string(); }

XmlNode XmlDocument::document_element() const {
  if (!state_) return XmlNode();
  pugi::xml_node e = state_->DocumentElement();
  return e ? XmlNode(state_, e) : XmlNode();
}

XmlNode XmlDocument::root() const {
  if (!state_) return XmlNode();
  return XmlNode(state_, state_->doc);
}

XmlNode XmlDocument::CreateElement(std::string_view name) {
  if (!state_ || !IsValidXmlName(name)) return XmlNode();
  return XmlNode(state_, state_->Holder().append_child(std::string(name).c_str()));
}

XmlNode XmlDocument::CreateTextNode(std::string_view text) {
  if (!state_) return XmlNode();
  pugi::xml_node n = state_->Holder().append_child(pugi::node_pcdata);
  const std::string clean = detail::CleanText(text);
  n.set_value(clean.data(), clean.size());
  return XmlNode(state_, n);
}

bool IsValidXmlName(std::string_view name) {
  if (name.empty() || detail::FindInvalidUtf8(name) != std::string_view::npos) return false;
  size_t i = 0;
  if (!IsNameStart(NextCodePoint(name, &i))) return false;
  while (i < name.size()) {
    if (!IsNameChar(NextCodePoint(name, &i))) return false;
  }
  return true;
}

Status ValidateXPath(std::string_view xpath) {
  if (xpath.find('\0') != std::string_view::npos) {
    return Status::Error("XPath expression holds a NUL character");
  }
  try {
    pugi::xpath_query query(std::string(xpath).c_str());
    return Status::Ok();
  } catch (const pugi::xpath_exception& e) {
    return Status::Error(std::string("invalid XPath expression: ") + e.what());
  } catch (const std::exception&) {
    return Status::Error("XPath expression could not be compiled: out of memory");
  }
}

}  // namespace zanq
