#include "common/text_helpers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/xml/xml_document.h"

namespace zanq {
namespace {

TEST(FReplace, ReplacesEveryOccurrenceLeftToRight) {
  struct Case {
    const char* str;
    const char* source;
    const char* destinct;
    const char* expected;
  } cases[] = {
      // A placeholder used twice in a formula is replaced at both places.
      {"@ZFY*0.5+@ZFY", "@ZFY", "120.00", "120.00*0.5+120.00"},
      // Absent placeholder: the text comes back unchanged.
      {"@ZFY*0.5", "@QFX", "1", "@ZFY*0.5"},
      // A replacement containing the searched text is inserted once per
      // occurrence and not searched again.
      {"a@Xb@X", "@X", "@X@X", "a@X@Xb@X@X"},
      {"aa", "a", "aa", "aaaa"},
      // Overlapping occurrences: the search goes on after each match.
      {"aaa", "aa", "b", "ba"},
      {"abababa", "aba", "X", "XbX"},
      // Empty source or source == destinct: unchanged.
      {"abc", "", "X", "abc"},
      {"abc", "b", "b", "abc"},
      // Empty replacement removes the occurrences.
      {"@DJLSH-@DJLSH", "@DJLSH", "", "-"},
      // Exact, case-sensitive match.
      {"@djlsh @DJLSH", "@DJLSH", "'Z1'", "@djlsh 'Z1'"},
      // Empty input.
      {"", "@A", "1", ""},
      // Chinese text around and inside the placeholder's replacement.
      {"住院@DJLSH号", "@DJLSH", "登记001", "住院登记001号"},
      // The whole text is the placeholder.
      {"@A", "@A", "x", "x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.str) + " / " + c.source + " -> " + c.destinct);
    EXPECT_EQ(f_replace(c.str, c.source, c.destinct), c.expected);
  }
}

TEST(GfSplitparm, SplitsAtCommas) {
  struct Case {
    const char* text;
    int count;
    std::vector<std::string> pieces;
  } cases[] = {
      {"2", 1, {"2"}},                // a single account type
      {"1,2,3", 3, {"1", "2", "3"}},  // plain list
      {"1,2,", 2, {"1", "2"}},        // trailing comma adds no element
      {",1", 2, {"", "1"}},           // leading comma: empty first element
      {"1,,2", 3, {"1", "", "2"}},    // two commas in a row: empty element
      {",", 1, {""}},                 // a lone comma: one empty element
      {",,", 2, {"", ""}},            // only commas
      {" 1 , 2", 2, {" 1 ", " 2"}},   // pieces are not trimmed
      {"甲,乙", 2, {"甲", "乙"}},     // Chinese pieces
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<std::string> parm;
    EXPECT_EQ(gf_splitparm(c.text, parm), c.count);
    EXPECT_EQ(parm, c.pieces);
  }
}

TEST(GfSplitparm, EmptyTextReturnsMinusOneAndLeavesTheArray) {
  std::vector<std::string> parm = {"old"};
  EXPECT_EQ(gf_splitparm("", parm), -1);
  EXPECT_EQ(parm, std::vector<std::string>{"old"});
}

TEST(GfSplitparm, ElementsBeyondTheCountKeepTheirValues) {
  std::vector<std::string> parm = {"a", "b", "c", "d"};
  EXPECT_EQ(gf_splitparm("x,y", parm), 2);
  EXPECT_EQ(parm, (std::vector<std::string>{"x", "y", "c", "d"}));
}

TEST(FGetattribute, AbsentAttributeGivesEmptyText) {
  XmlDocument doc;
  ASSERT_TRUE(doc.LoadXml("<Command><Body><xmldata djlsh=\"Z001\" ztjsbj=\"\" "
                          "czy=\"张三\"/></Body></Command>")
                  .ok());
  XmlNode xmldata = doc.SelectSingleNode("//Command/Body/xmldata");
  ASSERT_FALSE(xmldata.is_null());
  struct Case {
    const char* field;
    const char* expected;
  } cases[] = {
      {"djlsh", "Z001"},  // present
      {"ztjsbj", ""},     // present and empty
      {"zyh", ""},        // absent: empty text, never a failure
      {"DJLSH", ""},      // names are case-sensitive
      {"czy", "张三"},    // Chinese value
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    EXPECT_EQ(f_getattribute(xmldata, c.field), c.expected);
  }
  // A missing element (null handle) reads like a missing attribute.
  EXPECT_EQ(f_getattribute(doc.SelectSingleNode("//nothing"), "djlsh"), "");
}

TEST(GfGetxmlText, TakesTheInnerTextOfTheSqlElementAsSerialised) {
  XmlDocument doc;
  ASSERT_TRUE(doc.LoadXml("<Command><Body><sql type=\"1\">select A from T where B &lt; 3"
                          "</sql></Body></Command>")
                  .ok());
  std::string serialised = doc.SelectSingleNode("//Command/Body/sql").xml();
  EXPECT_EQ(gf_getxml_text(serialised, "sql"), "select A from T where B &lt; 3");
}

TEST(GfGetxmlText, TakesTheInnerTextOfASerialisedElement) {
  struct Case {
    const char* xml;
    const char* node;
    const char* expected;
  } cases[] = {
      // The sql element of a request: attributes excluded.
      {"<sql type=\"1\">select * from NB_BXJL where BXID = 1</sql>", "sql",
       "select * from NB_BXJL where BXID = 1"},
      {"<sql>select 1</sql>", "sql", "select 1"},
      // Entities stay as serialised, not decoded.
      {"<sql>select * from T where A &lt; 3</sql>", "sql", "select * from T where A &lt; 3"},
      // Child markup stays in.
      {"<a><b x=\"1\"/>t</a>", "a", "<b x=\"1\"/>t"},
      // Self-closing: no inner text and no closing tag.
      {"<sql/>", "sql", ""},
      {"<sql a=\"1\"/>", "sql", ""},
      // Empty element.
      {"<sql></sql>", "sql", ""},
      // The node name decides only the length of the closing tag.
      {"<sql>abc</sql>", "s", "abc</"},
      // Chinese inner text (a length in bytes of the same text).
      {"<sql>查询</sql>", "sql", "查询"},
      // Empty input.
      {"", "sql", ""},
      // No '>' at all: the text before the last closing-tag length.
      {"abcdefghij", "sql", "abcd"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.xml);
    EXPECT_EQ(gf_getxml_text(c.xml, c.node), c.expected);
  }
}

}  // namespace
}  // namespace zanq
