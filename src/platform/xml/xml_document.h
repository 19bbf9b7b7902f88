#pragma once
// XmlDocument and XmlNode: the XML document object the services use to read
// requests and build answers, over pugixml. The members follow the DOM the
// services were written against (loadXML, xml, documentElement,
// selectSingleNode, selectNodes, getAttribute, setAttribute, createElement,
// appendChild, removeChild, childNodes, nodeName, text, cloneNode).
//
// Text. Inside the process every text is UTF-8. LoadXml takes text that is
// already UTF-8 and ignores whatever encoding its declaration names (requests
// still say encoding="GBK" or "gb2312" after the automation boundary has
// converted them). The XML text written out is UTF-8 too, so a declaration
// kept from a loaded document is written without its encoding attribute; the
// boundary converts the text to the peer's encoding, where no stale encoding
// label can mislead the peer's parser. Only XmlDocument::xml() writes a
// declaration (when the loaded text had one); a node's xml() never does.
//
// Escaping on output: '&', '<' and '>' everywhere; '"' in attribute values
// (always written in double quotes); tab, LF and CR in attribute values as
// character references (so they survive attribute-value normalisation), CR
// in text as a character reference; a text node of nothing but white space
// as references (readers drop such nodes otherwise). The other C0 control
// characters cannot be carried by XML 1.0 at all (not even as references):
// the document never holds them. A text that holds one (raw or as a
// reference, NUL included) does not load; values set have them removed, so
// a value reads back as it will be written; bytes of a set value that are
// not UTF-8 become '?'.
//
// Ownership and lifetime. An XmlNode is a handle: it shares ownership of the
// document's storage, so no handle can outlive the memory it points at. A
// handle becomes a null handle (every member a no-op, every reader empty)
// when the document is reloaded with LoadXml: the nodes of the old content
// are gone, and a stale handle never reaches them. Nodes made by
// CreateElement / CreateTextNode / CloneNode, and nodes taken out by
// RemoveChild, are "detached": they belong to the document, are not part of
// its tree (not serialised with it, not found by its selections) and stay
// usable until they are appended somewhere or the document is reloaded.
//
// Failure. Nothing here throws. LoadXml returns a Status with a text; the
// editing members return false (or a null node) when they cannot do what
// was asked (null handle, wrong node type, invalid name, a node appended
// into itself, a second document element).
//
// Thread rules: a document and all handles into it are used by one thread
// at a time.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <pugixml.hpp>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/status.h"

namespace zanq {

namespace detail {
struct XmlDocumentState;
}

enum class XmlNodeType {
  kNull,
  kDocument,
  kElement,
  kText,
  kCData,
  kComment,
  kProcessingInstruction,
  kDeclaration,
  kDocumentType,
};

struct XmlAttribute {
  std::string name;
  std::string value;
  bool operator==(const XmlAttribute&) const = default;
};

class XmlNodeList;

class XmlNode {
 public:
  XmlNode() = default;  // the null handle

  // False for the null handle and for a handle whose document was reloaded.
  bool is_null() const { return !get(); }
  explicit operator bool() const { return !is_null(); }
  XmlNodeType type() const;

  // DOM nodeName: the element's name, "#text", "#cdata-section",
  // "#comment", "#document", the target of a processing instruction, "xml"
  // for the declaration. "" for the null handle.
  std::string node_name() const;

  // DOM text: for an element or the document the concatenated character
  // data of all descendants (entity references decoded); for text, CDATA,
  // comments and processing instructions their own content.
  std::string text() const;
  // Replaces an element's children by one text node holding `text` (none
  // when `text` is empty), or the content of a text/CDATA/comment node.
  bool SetText(std::string_view text);

  // The XML text of this node and its descendants (see the escaping rules
  // above). An empty element is written "<name .../>". "" for the null
  // handle; for the document node the same as XmlDocument::xml().
  std::string xml() const;

  // The attribute's value; std::nullopt when the element has no such
  // attribute (or this is not an element). An attribute present with an
  // empty value gives "".
  std::optional<std::string> GetAttribute(std::string_view name) const;
  bool HasAttribute(std::string_view name) const { return GetAttribute(name).has_value(); }
  // Sets (adds or replaces) an attribute. False when this is not an element
  // or `name` is not a valid XML name.
  bool SetAttribute(std::string_view name, std::string_view value);
  // False when there was no such attribute.
  bool RemoveAttribute(std::string_view name);
  // In document order.
  std::vector<XmlAttribute> attributes() const;

  // Navigation; each gives the null handle where there is no such node. The
  // parent of a detached node's top is null.
  XmlNode parent_node() const;
  XmlNode first_child() const;
  XmlNode last_child() const;
  XmlNode next_sibling() const;
  XmlNode previous_sibling() const;
  // The direct children in order (DOM childNodes: element, text, CDATA,
  // comment, processing-instruction nodes).
  XmlNodeList child_nodes() const;
  // The first child element named `name` (null when none).
  XmlNode child_element(std::string_view name) const;

  // Appends `child` as the last child of this node and returns the appended
  // node. A node of the same document is moved (from its old place, or out
  // of the detached nodes) and the returned handle is `child` itself; a node
  // of another document is copied with its descendants (the DOM's import)
  // and the copy is returned. Null on failure: null handles, this is not an
  // element or the document, `child` is this node or one of its ancestors,
  // or a second element at the top of the document.
  XmlNode AppendChild(const XmlNode& child);
  // Takes `child` (a direct child of this node) out of the tree; it becomes
  // a detached node and the same handle stays valid. Returns `child`, or
  // null when it is not a child of this node.
  XmlNode RemoveChild(const XmlNode& child);
  // A detached copy of this node (deep: with its descendants). The copy of
  // the document node is not supported (null).
  XmlNode CloneNode(bool deep) const;

  // XPath 1.0 selections with this node as the context node. Absolute paths
  // ("//Command/Body/xmldata") search the whole tree this node belongs to.
  // Only node results count (attribute results are left out). An invalid
  // expression selects nothing; see ValidateXPath for its error text.
  XmlNode SelectSingleNode(std::string_view xpath) const;
  XmlNodeList SelectNodes(std::string_view xpath) const;

  // True when both handles denote the same live node.
  bool operator==(const XmlNode& other) const;

 private:
  friend class XmlDocument;
  friend struct detail::XmlDocumentState;
  XmlNode(std::shared_ptr<detail::XmlDocumentState> state, pugi::xml_node node);
  // The pugixml node, or an empty one when this handle is null or stale.
  pugi::xml_node get() const;
  XmlNode Wrap(pugi::xml_node node) const;

  std::shared_ptr<detail::XmlDocumentState> state_;
  pugi::xml_node node_;
  uint64_t generation_ = 0;
};

// A snapshot of selected or child nodes (DOM NodeList: length, item).
class XmlNodeList {
 public:
  XmlNodeList() = default;
  explicit XmlNodeList(std::vector<XmlNode> nodes) : nodes_(std::move(nodes)) {}
  size_t length() const { return nodes_.size(); }
  bool empty() const { return nodes_.empty(); }
  // The null handle when `index` is out of range.
  XmlNode item(size_t index) const { return index < nodes_.size() ? nodes_[index] : XmlNode(); }
  std::vector<XmlNode>::const_iterator begin() const { return nodes_.begin(); }
  std::vector<XmlNode>::const_iterator end() const { return nodes_.end(); }

 private:
  std::vector<XmlNode> nodes_;
};

class XmlDocument {
 public:
  static constexpr size_t kDefaultMaxBytes = size_t{16} << 20;  // 16 MiB

  XmlDocument();
  XmlDocument(XmlDocument&&) noexcept = default;
  XmlDocument& operator=(XmlDocument&&) noexcept = default;
  XmlDocument(const XmlDocument&) = delete;
  XmlDocument& operator=(const XmlDocument&) = delete;

  // The largest text LoadXml accepts, in bytes.
  size_t max_bytes() const { return max_bytes_; }
  void set_max_bytes(size_t bytes) { max_bytes_ = bytes; }

  // Replaces the content by the document parsed from `text` (UTF-8; the
  // declared encoding is ignored). On failure the document is left empty
  // and the Status says why, with the byte offset where parsing stopped.
  // Refused: text over max_bytes(), text that is not UTF-8, a control
  // character other than tab, LF and CR (raw or as a reference, NUL too),
  // malformed markup, no document element or more than one, character data
  // outside the document element, a repeated attribute name, a character
  // reference past U+10FFFF or to a surrogate. DTDs are kept
  // but never expanded (no entity definitions are applied, nothing is
  // fetched). Every handle into the previous content becomes null.
  Status LoadXml(std::string_view text);
  // Empties the document (every handle into it becomes null).
  void Clear();

  // The whole document as text: its declaration when it had one (without
  // the encoding), then its top-level nodes, one per line. "" when empty.
  std::string xml() const;
  // The top-level element; null when the document is empty.
  XmlNode document_element() const;
  // The document node itself (its selections search the tree; appending an
  // element to it sets the document element when there is none).
  XmlNode root() const;

  XmlNode SelectSingleNode(std::string_view xpath) const { return root().SelectSingleNode(xpath); }
  XmlNodeList SelectNodes(std::string_view xpath) const { return root().SelectNodes(xpath); }
  XmlNode AppendChild(const XmlNode& child) { return root().AppendChild(child); }

  // A new detached element named `name`; null when `name` is not a valid
  // XML name (so a column name like "COUNT(*)" cannot become an element).
  XmlNode CreateElement(std::string_view name);
  // A new detached text node.
  XmlNode CreateTextNode(std::string_view text);

 private:
  std::shared_ptr<detail::XmlDocumentState> state_;
  size_t max_bytes_ = kDefaultMaxBytes;
};

// True when `name` is an XML 1.0 Name (letters, '_' or ':' first, then also
// digits, '-', '.', and the non-ASCII name characters).
bool IsValidXmlName(std::string_view name);

// Ok when `xpath` is a valid XPath 1.0 expression; otherwise its error text.
Status ValidateXPath(std::string_view xpath);

}  // namespace zanq
