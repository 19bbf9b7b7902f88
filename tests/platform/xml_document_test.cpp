#include "platform/xml/xml_document.h"

#include <gtest/gtest.h>

#include <string>

namespace zanq {
namespace {

// A request as hospital systems send it (the declaration still names GBK
// although the text reaching the component is UTF-8).
constexpr const char* kRequest =
    "<?xml version=\"1.0\" encoding=\"GBK\"?>"
    "<Command serviceId=\"FybxYjs_Zan\" cmdType=\"Request\">"
    "<ExtendHeader><H name=\"trans-encoding\">None</H><H name=\"msgType\">1</H></ExtendHeader>"
    "<Body><xmldata yybh=\"4201\" operator=\"张三\" djid=\"\" jbmc=\"急性阑尾炎\"/></Body>"
    "</Command>";

TEST(XmlDocument, ReadsTheRequestShape) {
  XmlDocument doc;
  ASSERT_TRUE(doc.LoadXml(kRequest).ok());
  XmlNode data = doc.SelectSingleNode("//Command/Body/xmldata");
  ASSERT_TRUE(data);
  EXPECT_EQ(data.node_name(), "xmldata");
  EXPECT_EQ(data.GetAttribute("yybh"), "4201");
  EXPECT_EQ(data.GetAttribute("operator"), "张三");
  EXPECT_EQ(data.GetAttribute("jbmc"), "急性阑尾炎");
  // Present but empty is "", absent is no value at all.
  EXPECT_EQ(data.GetAttribute("djid"), std::optional<std::string>(""));
  EXPECT_EQ(data.GetAttribute("ICD10"), std::nullopt);
  EXPECT_FALSE(data.HasAttribute("ICD10"));
  EXPECT_TRUE(data.HasAttribute("djid"));

  EXPECT_EQ(doc.document_element().GetAttribute("serviceId"), "FybxYjs_Zan");
  XmlNodeList headers = doc.SelectNodes("/Command/ExtendHeader/H");
  ASSERT_EQ(headers.length(), 2u);
  EXPECT_EQ(headers.item(1).GetAttribute("name"), "msgType");
  EXPECT_EQ(headers.item(1).text(), "1");
  EXPECT_FALSE(headers.item(2));  // out of range: the null handle

  // The first child of Body, as the forwarding of a command takes it.
  XmlNode body = doc.SelectSingleNode("//Command/Body");
  EXPECT_EQ(body.child_nodes().item(0).xml(),
            "<xmldata yybh=\"4201\" operator=\"张三\" djid=\"\" jbmc=\"急性阑尾炎\"/>");
  // A missing node is the null handle, and reading it gives nothing.
  XmlNode missing = doc.SelectSingleNode("//Command/Body/sql");
  EXPECT_FALSE(missing);
  EXPECT_EQ(missing.GetAttribute("yybh"), std::nullopt);
  EXPECT_EQ(missing.xml(), "");
}

TEST(XmlDocument, DeclaredEncodingIsIgnoredAndNotWrittenBack) {
  for (const char* declaration : {"<?xml version=\"1.0\" encoding=\"GBK\"?>",
                                  "<?xml version=\"1.0\" encoding=\"gb2312\" standalone=\"yes\"?>",
                                  "<?xml version=\"1.0\" encoding=\"UTF-16\"?>"}) {
    SCOPED_TRACE(declaration);
    XmlDocument doc;
    ASSERT_TRUE(doc.LoadXml(std::string(declaration) + "<a b=\"中文\">汉字</a>").ok());
    EXPECT_EQ(doc.document_element().text(), "汉字");
    EXPECT_EQ(doc.document_element().GetAttribute("b"), "中文");
    const std::string out = doc.xml();
    EXPECT_EQ(out.find("encoding"), std::string::npos) << out;
    EXPECT_EQ(out.rfind("<?xml version=\"1.0\"", 0), 0u) << out;
    EXPECT_NE(out.find("\n<a b=\"中文\">汉字</a>"), std::string::npos) << out;
  }
  XmlDocument doc;
  ASSERT_TRUE(doc.LoadXml("\xEF\xBB\xBF<a/>").ok());  // a UTF-8 byte-order mark is skipped
  EXPECT_EQ(doc.xml(), "<a/>");
}

TEST(XmlDocument, RoundTripsThroughItsOwnText) {
  const char* cases[] = {
      kRequest,
      // mixed content, CDATA, comment, processing instruction
      "<r><!--note--><?pi data?>t1<b x=\"1\">in<c/></b>t2<![CDATA[a<b&c]]></r>",
      // every character that needs escaping, in text and in attributes
      "<r a=\"&amp;&lt;&gt;&quot;'&#9;&#10;&#13;\">&amp;&lt;&gt;\"'&#13;</r>",
      // a CDATA section whose content holds its own terminator
      "<r><![CDATA[x]]]]><![CDATA[>y]]></r>",
      "<r>中文 text，全角标点</r>",
      // a comment with "--" inside, which the reader lets through: its
      // dashes are kept apart on output so it cannot end early
      "<r><!--a--b<x/>--></r>",
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    XmlDocument first;
    ASSERT_TRUE(first.LoadXml(text).ok());
    const std::string once = first.xml();
    XmlDocument second;
    ASSERT_TRUE(second.LoadXml(once).ok()) << once;
    EXPECT_EQ(second.xml(), once);
    EXPECT_EQ(second.document_element().text(), first.document_element().text());
    EXPECT_EQ(second.document_element().attributes(), first.document_element().attributes());
  }
}

TEST(XmlDocument, EscapesWhatItWrites) {
  struct Case {
    const char* value;
    const char* attribute;  // as written in an attribute
    const char* text;       // as written in element text
  };
  const Case cases[] = {
      {"a&b", "a&amp;b", "a&amp;b"},
      {"<tag>", "&lt;tag&gt;", "&lt;tag&gt;"},
      {"say \"hi\" 'x'", "say &quot;hi&quot; 'x'", "say \"hi\" 'x'"},
      // tab and LF survive attribute normalisation only as references
      {"a\tb\nc", "a&#9;b&#10;c", "a\tb\nc"},
      // CR would become LF on reading
      {"a\r\nb", "a&#13;&#10;b", "a&#13;\nb"},
      // other C0 controls cannot be written in XML 1.0: dropped
      {"a\x01\x08\x0b\x0c\x1f"
       "b",
       "ab", "ab"},
      {"]]>", "]]&gt;", "]]&gt;"},
      {"中文", "中文", "中文"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    XmlDocument doc;
    ASSERT_TRUE(doc.LoadXml("<xmldata/>").ok());
    XmlNode e = doc.document_element();
    ASSERT_TRUE(e.SetAttribute("msg", c.value));
    EXPECT_EQ(e.xml(), std::string("<xmldata msg=\"") + c.attribute + "\"/>");
    ASSERT_TRUE(e.RemoveAttribute("msg"));
    ASSERT_TRUE(e.SetText(c.value));
    EXPECT_EQ(e.xml(), std::string("<xmldata>") + c.text + "</xmldata>");

    // What was written reads back as the value (less the dropped controls).
    ASSERT_TRUE(e.SetAttribute("msg", c.value));
    XmlDocument back;
    const std::optional<std::string> held = e.GetAttribute("msg");
    ASSERT_TRUE(back.LoadXml(e.xml()).ok()) << e.xml();
    std::string expected;
    for (char ch : std::string(c.value)) {
      if (static_cast<unsigned char>(ch) >= 0x20 || ch == '\t' || ch == '\n' || ch == '\r') {
        expected.push_back(ch);
      }
    }
    EXPECT_EQ(back.document_element().GetAttribute("msg"), expected);
    EXPECT_EQ(held, expected);  // the document already holds what it will write
  }
}

TEST(XmlDocument, ValuesReadAsTheyAreWritten) {
  // Values set that are not UTF-8 are mended; blank text survives a round
  // trip.
  XmlDocument doc;
  ASSERT_TRUE(doc.LoadXml("<r/>").ok());
  XmlNode r = doc.document_element();
  r.SetAttribute("gbk", "\xB2\xE2\xCA\xD4ok");  // GBK bytes by mistake
  EXPECT_EQ(r.GetAttribute("gbk"), "????ok");

  for (const char* blank : {" ", "  \t", "\n", "\r\n "}) {
    SCOPED_TRACE(testing::PrintToString(blank));
    ASSERT_TRUE(r.SetText(blank));
    XmlDocument back;
    ASSERT_TRUE(back.LoadXml(r.xml()).ok()) << r.xml();
    EXPECT_EQ(back.document_element().text(), blank);
  }

  for (const char* bad : {"<r>&#x110000;</r>", "<r a=\"&#xD800;\"/>"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(doc.LoadXml(bad).message(),
              "XML parse error: a character reference is not a valid character");
  }
}

TEST(XmlDocument, BuildsTheAnswerElement) {
  // The answer is built by loading "<xmldata/>" into the request's own
  // document and setting code and msg.
  XmlDocument doc;
  ASSERT_TRUE(doc.LoadXml(kRequest).ok());
  XmlNode old = doc.SelectSingleNode("//Command/Body/xmldata");
  ASSERT_TRUE(doc.LoadXml("<xmldata/>").ok());
  EXPECT_FALSE(old);  // a handle into the previous content is null, never dangling
  EXPECT_EQ(old.GetAttribute("yybh"), std::nullopt);

  XmlNode answer = doc.document_element();
  EXPECT_TRUE(answer.SetAttribute("code", "1"));
  EXPECT_TRUE(answer.SetAttribute("msg", "执行成功"));
  XmlNode result = doc.CreateElement("result");
  for (const char* name : {"SUM01", "SUM02"}) {
    XmlNode item = doc.CreateElement("item");
    ASSERT_TRUE(result.AppendChild(item));
    // Attributes set after appending show in the tree: the handle is the node.
    item.SetAttribute("name", name);
    item.SetAttribute("value", "12.50");
  }
  EXPECT_FALSE(doc.SelectSingleNode("//result"));  // not yet part of the tree
  EXPECT_EQ(answer.AppendChild(result), result);
  EXPECT_EQ(answer.xml(),
            "<xmldata code=\"1\" msg=\"执行成功\"><result><item name=\"SUM01\" value=\"12.50\"/>"
            "<item name=\"SUM02\" value=\"12.50\"/></result></xmldata>");
  EXPECT_EQ(doc.xml(), answer.xml());
  EXPECT_EQ(doc.SelectNodes("//result/item").length(), 2u);
  // Replacing a value keeps one attribute.
  answer.SetAttribute("code", "-1");
  EXPECT_EQ(answer.attributes().size(), 2u);
  EXPECT_EQ(answer.GetAttribute("code"), "-1");
}

TEST(XmlDocument, RefusesMalformedText) {
  struct Case {
    std::string text;
    std::string error;  // the start of the error text
  };
  const Case cases[] = {
      {"", "XML parse error: no document element"},
      {"   ", "XML parse error: no document element"},
      {"not xml at all", "XML parse error: character data outside the document element"},
      {"<Command><Body>", "XML parse error at byte 14: Start-end tags mismatch"},  // truncated
      {"<Command><Body></Command>", "XML parse error at byte 17: Start-end tags mismatch"},
      {"<a/><b/>", "XML parse error: more than one top-level element"},
      {"<a/>tail", "XML parse error: character data outside the document element"},
      {"<a x=\"1\" x=\"2\"/>", "XML parse error: attribute \"x\" repeated in element \"a\""},
      {"<a x=1/>", "XML parse error at byte 5: Error parsing element attribute"},
      {"<1a/>", "XML parse error at byte 1: Could not determine tag type"},
      {std::string("<a>\0</a>", 8), "XML text holds a NUL character at byte 3"},
      {"<a>\xB2\xE2\xCA\xD4</a>", "XML text is not valid UTF-8 at byte 3"},  // GBK bytes
      {"<a>\xED\xA0\x80</a>", "XML text is not valid UTF-8 at byte 3"},      // a surrogate
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    XmlDocument doc;
    ASSERT_TRUE(doc.LoadXml("<old/>").ok());
    Status st = doc.LoadXml(c.text);
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.message().substr(0, c.error.size()), c.error) << st.message();
    // A failed load leaves the document empty, as the DOM does.
    EXPECT_FALSE(doc.document_element());
    EXPECT_EQ(doc.xml(), "");
    EXPECT_FALSE(doc.SelectSingleNode("//old"));
  }
}

TEST(XmlDocument, SizeGuardRefusesLargeText) {
  std::string text = "<a>" + std::string(1000, 'x') + "</a>";
  XmlDocument doc;
  doc.set_max_bytes(1000);
  Status st = doc.LoadXml(text);
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.message(), "XML text too large: 1007 bytes, the limit is 1000 bytes");
  doc.set_max_bytes(1007);
  EXPECT_TRUE(doc.LoadXml(text).ok());

  XmlDocument fresh;
  EXPECT_EQ(fresh.max_bytes(), size_t{16} * 1024 * 1024);
  std::string huge(XmlDocument::kDefaultMaxBytes + 1, ' ');
  huge.replace(0, 4, "<a/>");
  EXPECT_EQ(fresh.LoadXml(huge).message(),
            "XML text too large: 16777217 bytes, the limit is 16777216 bytes");
}

TEST(XmlDocument, DeepNestingDoesNotExhaustTheStack) {
  constexpr int kDepth = 200000;
  std::string text;
  for (int i = 0; i < kDepth; ++i) text += "<n>";
  text += "leaf";
  for (int i = 0; i < kDepth; ++i) text += "</n>";
  XmlDocument doc;
  ASSERT_TRUE(doc.LoadXml(text).ok());
  EXPECT_EQ(doc.document_element().text(), "leaf");
  EXPECT_EQ(doc.xml(), text);
  EXPECT_EQ(doc.SelectNodes("//n").length(), static_cast<size_t>(kDepth));
  XmlNode clone = doc.document_element().CloneNode(true);
  EXPECT_EQ(clone.xml().size(), text.size());

  // Truncated deep text fails cleanly.
  XmlDocument truncated;
  EXPECT_FALSE(truncated.LoadXml(text.substr(0, text.size() / 2)).ok());
}

TEST(XmlDocument, DoesNotExpandEntities) {
  // A DTD is kept as text, its entities are never expanded (no "billion
  // laughs", no external files).
  XmlDocument doc;
  ASSERT_TRUE(doc.LoadXml("<!DOCTYPE a [<!ENTITY x \"expanded\">]><a>&x;&amp;</a>").ok());
  EXPECT_EQ(doc.document_element().text(), "&x;&");
  EXPECT_EQ(doc.root().first_child().type(), XmlNodeType::kDocumentType);
  EXPECT_EQ(doc.root().first_child().node_name(), "a");
}

TEST(XmlDocument, RefusesControlCharactersInsideADtd) {
  // Found by fuzzing: dropping them would let "<!" and "--" join up into
  // markup that reads back differently.
  XmlDocument doc;
  Status loaded = doc.LoadXml("<!DOCTYPE a [<!\x08-\x08-ENTITY x \"y\">]><a/>");
  EXPECT_FALSE(loaded.ok());
  EXPECT_EQ(loaded.message(),
            "XML text holds the control character U+0008 at byte 15, which XML does not allow");
}

TEST(XmlDocument, ControlCharactersMakeTheTextUnreadable) {
  // XML 1.0 cannot carry the C0 controls other than tab, LF and CR, raw or
  // as references: such a text is refused whole, never cut at or mended.
  struct Case {
    std::string text;
    const char* message;  // "" = loads
  };
  const Case cases[] = {
      // a raw control in a value, in the declaration (found by fuzzing:
      // it loaded and wrote back differently), in a comment
      {"<r a=\"x\x01y\"/>", "XML text holds the control character U+0001 at byte 7"},
      {"<?xml version=\"\x1b\"?><d/>", "XML text holds the control character U+001B at byte 15"},
      {"<r><!--\x1f--></r>", "XML text holds the control character U+001F at byte 7"},
      // references, decimal and hexadecimal, NUL included (it would cut
      // the value short)
      {"<r a=\"x&#1;y\"/>", "XML text holds the control character U+0001 as a reference at byte 7"},
      {"<r>p&#x1f;q</r>", "XML text holds the control character U+001F as a reference at byte 4"},
      {"<r a=\"ab&#0;cd\"/>",
       "XML text holds the control character U+0000 as a reference at byte 8"},
      {"<r>&#x0000B;</r>", "XML text holds the control character U+000B as a reference at byte 3"},
      // tab, LF and CR stay valid, raw and as references
      {"<r a=\"&#9;&#10;&#13;\">&#x9;&#xA;&#xD;\t</r>", ""},
      // inside CDATA and comments a reference is only text
      {"<r><![CDATA[&#1;]]><!-- &#0; --></r>", ""},
      {"<r><![CDATA[&#0;]]><a><![CDATA[&#x000;]]></a></r>", ""},
      // a NUL reference where the parser decodes it, wherever it stands
      {"<r><![CDATA[x]]><a>&#x000;</a></r>",
       "XML text holds the control character U+0000 as a reference at byte 19"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    XmlDocument doc;
    Status loaded = doc.LoadXml(c.text);
    if (*c.message == '\0') {
      EXPECT_TRUE(loaded.ok()) << loaded.message();
      continue;
    }
    EXPECT_EQ(loaded.message(), std::string(c.message) + ", which XML does not allow");
    EXPECT_TRUE(doc.document_element().is_null());
  }
  XmlDocument doc;
  ASSERT_TRUE(doc.LoadXml("<r a=\"1&#9;2&#10;3&#13;4\"/>").ok());
  EXPECT_EQ(doc.document_element().GetAttribute("a"), "1\t2\n3\r4");
}

TEST(XmlDocument, NodeNamesAndTypes) {
  XmlDocument doc;
  ASSERT_TRUE(doc.LoadXml("<?xml version=\"1.0\"?><r>t<![CDATA[c]]><!--m--><?p v?><e/></r>").ok());
  EXPECT_EQ(doc.root().node_name(), "#document");
  EXPECT_EQ(doc.root().first_child().node_name(), "xml");
  EXPECT_EQ(doc.root().first_child().type(), XmlNodeType::kDeclaration);
  struct Expect {
    XmlNodeType type;
    const char* name;
    const char* text;
  };
  const Expect expected[] = {
      {XmlNodeType::kText, "#text", "t"},       {XmlNodeType::kCData, "#cdata-section", "c"},
      {XmlNodeType::kComment, "#comment", "m"}, {XmlNodeType::kProcessingInstruction, "p", "v"},
      {XmlNodeType::kElement, "e", ""},
  };
  XmlNodeList children = doc.document_element().child_nodes();
  ASSERT_EQ(children.length(), std::size(expected));
  for (size_t i = 0; i < children.length(); ++i) {
    SCOPED_TRACE(expected[i].name);
    EXPECT_EQ(children.item(i).type(), expected[i].type);
    EXPECT_EQ(children.item(i).node_name(), expected[i].name);
    EXPECT_EQ(children.item(i).text(), expected[i].text);
  }
  // Element text is the character data of the descendants, comments excluded.
  EXPECT_EQ(doc.document_element().text(), "tc");
  XmlNode null_node;
  EXPECT_EQ(null_node.type(), XmlNodeType::kNull);
  EXPECT_EQ(null_node.node_name(), "");
  EXPECT_FALSE(null_node.SetAttribute("a", "b"));
  EXPECT_FALSE(null_node.AppendChild(doc.CreateElement("x")));
}

TEST(XmlDocument, EditingKeepsHandlesValid) {
  XmlDocument doc;
  ASSERT_TRUE(doc.LoadXml("<r><a><b/></a><c/></r>").ok());
  XmlNode r = doc.document_element();
  XmlNode a = r.child_element("a");
  XmlNode b = doc.SelectSingleNode("//b");

  // Removal detaches: the handle and its descendants stay usable.
  EXPECT_EQ(r.RemoveChild(a), a);
  EXPECT_EQ(r.xml(), "<r><c/></r>");
  EXPECT_FALSE(a.parent_node());
  EXPECT_EQ(b.parent_node(), a);
  EXPECT_FALSE(doc.SelectSingleNode("//b"));  // detached nodes are not in the tree
  EXPECT_EQ(a.SelectSingleNode("b"), b);
  EXPECT_FALSE(r.RemoveChild(a));  // no longer a child
  b.SetAttribute("k", "v");
  EXPECT_EQ(a.xml(), "<a><b k=\"v\"/></a>");

  // Moving back appends at the end; a node cannot go into its own subtree.
  EXPECT_EQ(r.AppendChild(a), a);
  EXPECT_EQ(r.xml(), "<r><c/><a><b k=\"v\"/></a></r>");
  EXPECT_FALSE(b.AppendChild(a));
  EXPECT_FALSE(a.AppendChild(a));
  EXPECT_FALSE(b.AppendChild(r));
  EXPECT_EQ(r.xml(), "<r><c/><a><b k=\"v\"/></a></r>");

  // A clone is detached and independent.
  XmlNode copy = a.CloneNode(true);
  copy.SetAttribute("copy", "1");
  EXPECT_EQ(copy.xml(), "<a copy=\"1\"><b k=\"v\"/></a>");
  EXPECT_EQ(a.xml(), "<a><b k=\"v\"/></a>");
  EXPECT_EQ(a.CloneNode(false).xml(), "<a/>");

  // SetText replaces the children; old child handles stay safe to use.
  a.SetText("x<y");
  EXPECT_EQ(a.xml(), "<a>x&lt;y</a>");
  EXPECT_EQ(b.xml(), "<b k=\"v\"/>");

  // The document holds one element at the top.
  EXPECT_FALSE(doc.AppendChild(doc.CreateElement("second")));
  EXPECT_FALSE(doc.root().AppendChild(doc.CreateTextNode("text")));
  doc.root().RemoveChild(r);
  EXPECT_EQ(doc.xml(), "");
  EXPECT_EQ(doc.AppendChild(copy), copy);
  EXPECT_EQ(doc.document_element(), copy);
  EXPECT_EQ(doc.xml(), "<a copy=\"1\"><b k=\"v\"/></a>");

  // Reloading makes every old handle null.
  ASSERT_TRUE(doc.LoadXml("<z/>").ok());
  for (const XmlNode& n : {r, a, b, copy}) {
    EXPECT_FALSE(n);
    EXPECT_EQ(n.xml(), "");
  }
}

TEST(XmlDocument, HandlesOutliveTheirDocument) {
  XmlNode kept;
  {
    XmlDocument doc;
    ASSERT_TRUE(doc.LoadXml("<r><x a=\"1\"/></r>").ok());
    kept = doc.SelectSingleNode("/r/x");
  }
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept.xml(), "<x a=\"1\"/>");
}

TEST(XmlDocument, AppendsNodesOfAnotherDocumentAsCopies) {
  // A row element is tried out in a second document and then copied in.
  XmlDocument answer;
  ASSERT_TRUE(answer.LoadXml("<xmldata><result/></xmldata>").ok());
  XmlDocument probe;
  ASSERT_TRUE(probe.LoadXml("<ICD10 data=\"K35.9\"/>").ok());
  XmlNode row = answer.CreateElement("row");
  XmlNode copied = row.AppendChild(probe.document_element());
  ASSERT_TRUE(copied);
  EXPECT_FALSE(copied == probe.document_element());
  answer.SelectSingleNode("//result").AppendChild(row);
  EXPECT_EQ(answer.xml(), "<xmldata><result><row><ICD10 data=\"K35.9\"/></row></result></xmldata>");
  EXPECT_EQ(probe.xml(), "<ICD10 data=\"K35.9\"/>");  // the source is untouched
}

TEST(XmlDocument, ValidatesNames) {
  struct Case {
    const char* name;
    bool valid;
  };
  const Case cases[] = {
      {"xmldata", true},   {"ICD10", true}, {"_x", true},  {"a-b.c", true},
      {"ns:tag", true},    {"病人", true},  {"", false},   {"1abc", false},
      {"COUNT(*)", false}, {"a b", false},  {"-a", false}, {"a\"b", false},
      {"\xB2\xE2", false},  // not UTF-8
  };
  XmlDocument doc;
  ASSERT_TRUE(doc.LoadXml("<r/>").ok());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(IsValidXmlName(c.name), c.valid);
    EXPECT_EQ(static_cast<bool>(doc.CreateElement(c.name)), c.valid);
    EXPECT_EQ(doc.document_element().SetAttribute(c.name, "v"), c.valid);
  }
}

TEST(XmlDocument, InvalidXPathSelectsNothing) {
  XmlDocument doc;
  ASSERT_TRUE(doc.LoadXml("<r><a/></r>").ok());
  for (const char* xpath : {"//a[", "", "count(//a)", "@@"}) {
    SCOPED_TRACE(xpath);
    EXPECT_FALSE(doc.SelectSingleNode(xpath));
    EXPECT_TRUE(doc.SelectNodes(xpath).empty());
  }
  EXPECT_EQ(ValidateXPath("//a[").message(), "invalid XPath expression: Unrecognized node test");
  EXPECT_TRUE(ValidateXPath("//Command/Body/xmldata").ok());
  // Attribute results are left out of node selections.
  EXPECT_TRUE(doc.SelectNodes("//a/@x").empty());
  // Relative paths use the node as context.
  XmlNode r = doc.document_element();
  EXPECT_EQ(r.SelectSingleNode("a"), doc.SelectSingleNode("/r/a"));
}

}  // namespace
}  // namespace zanq
