/*
 * Checks how raw XML bytes become UTF-8 text through XmlBytesToUtf8, and how WithDeclaredEncoding
 * prepares a text so that its encoded bytes can be read again. Texts start as UTF-8 literals;
 * Utf8ToCodePage or the UTF-16 helpers turn them into input bytes, and the result is compared with
 * the literal. Failing input is checked by its exact error text, so rewording a message breaks
 * these tests.
 */
#include "platform/xml/xml_encoding.h"

#include <gtest/gtest.h>

#include "platform/text/codepage.h"
#include "platform/xml/xml_document.h"

namespace zanq {
namespace {

// Writes each UTF-16 unit low byte first, so '<' (U+003C) becomes 3C 00. With mark false the bytes
// start at the first character, leaving the reader no byte-order mark to go by.
std::string Utf16Le(const std::string& utf8, bool mark) {
  std::string out = mark ? "\xFF\xFE" : "";
  for (char16_t u : Utf8ToUtf16(utf8)) {
    out.push_back(static_cast<char>(u & 0xFF));
    out.push_back(static_cast<char>(u >> 8));
  }
  return out;
}

// Same split with the high byte first, so '<' becomes 00 3C; the mark FE FF is put in front
// unconditionally.
std::string Utf16Be(const std::string& utf8) {
  std::string out = "\xFE\xFF";
  for (char16_t u : Utf8ToUtf16(utf8)) {
    out.push_back(static_cast<char>(u >> 8));
    out.push_back(static_cast<char>(u & 0xFF));
  }
  return out;
}

// A byte-order mark outranks the declaration and is dropped from the result, while the declaration
// itself is kept word for word, even where it still says GBK over text that is now UTF-8.
TEST(XmlEncoding, BytesAreReadAsMarkedOrDeclared) {
  const std::string gbk_decl = "<?xml version=\"1.0\" encoding=\"GBK\"?><r a=\"住院\"/>";
  const std::string plain = "<r a=\"住院\"/>";
  struct Case {
    const char* what;
    std::string bytes;
    std::string text;  // expected UTF-8
  };
  const Case cases[] = {
      {"GBK declared", Utf8ToCodePage(gbk_decl, "GBK"), gbk_decl},
      {"gb2312 declared, lower case, single quotes",
       Utf8ToCodePage("<?xml version='1.0' encoding='gb2312'?><r a=\"住院\"/>", "GBK"),
       "<?xml version='1.0' encoding='gb2312'?><r a=\"住院\"/>"},
      {"UTF-8 without a declaration", plain, plain},
      {"UTF-8 mark", "\xEF\xBB\xBF" + plain, plain},
      {"UTF-16LE mark, the declaration's GBK notwithstanding", Utf16Le(gbk_decl, true), gbk_decl},
      {"UTF-16BE mark", Utf16Be(plain), plain},
      {"UTF-16LE without a mark", Utf16Le("<?xml version=\"1.0\" encoding=\"UTF-16\"?><r/>", false),
       "<?xml version=\"1.0\" encoding=\"UTF-16\"?><r/>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Result<std::string> text = XmlBytesToUtf8(c.bytes);
    // Must be an ASSERT: the next line dereferences the result, which holds a text only on
    // success.
    ASSERT_TRUE(text.ok()) << text.error();
    EXPECT_EQ(*text, c.text);
  }
}

TEST(XmlEncoding, BytesThatCannotBeReadSayWhy) {
  struct Case {
    const char* what;
    std::string bytes;
    std::string error;
  };
  // Inputs with zero bytes need an explicit length, or the string would end at the first zero. The
  // surrogate D800 is reported at byte 2 because offsets count from after the mark: '<' takes
  // bytes 0 and 1.
  const Case cases[] = {
      {"an encoding nobody knows", "<?xml version=\"1.0\" encoding=\"X-NONE\"?><r/>",
       "the text declares the unknown encoding \"X-NONE\""},
      {"bytes that are not GBK", "<?xml version=\"1.0\" encoding=\"GBK\"?><r a=\"\x81\x20\"/>",
       "the text holds bytes that are not valid GBK"},
      {"UTF-16 declared, written in ASCII", "<?xml version=\"1.0\" encoding=\"UTF-16\"?><r/>",
       "the text declares UTF-16 but is not written in it (no UTF-16 byte-order mark)"},
      {"a lone surrogate", std::string("\xFF\xFE<\0\x00\xD8>\0", 8),
       "UTF-16 text with a lone surrogate at byte 2"},
      {"an odd number of UTF-16 bytes", std::string("\xFF\xFE<\0r", 5),
       "UTF-16 text of an odd number of bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Result<std::string> text = XmlBytesToUtf8(c.bytes);
    ASSERT_FALSE(text.ok());
    EXPECT_EQ(text.error(), c.error);
  }
  // GBK bytes without a declaration pass as they are and do not load.
  const std::string undeclared = Utf8ToCodePage("<r a=\"测试\"/>", "GBK");
  // Reading succeeds here, so the bad bytes surface only in LoadXml. The prefix <r a=" fills bytes
  // 0 to 5, which puts the first GBK byte at 6.
  Result<std::string> text = XmlBytesToUtf8(undeclared);
  ASSERT_TRUE(text.ok());
  XmlDocument doc;
  EXPECT_EQ(doc.LoadXml(*text).message(), "XML text is not valid UTF-8 at byte 6");
}

TEST(XmlEncoding, DeclaredEncodingIsWrittenSoTheTextReadsBack) {
  struct Case {
    std::string text;
    std::string declared;
  };
  const Case cases[] = {
      // no declaration: one is put in front
      {"<r a=\"门诊\"/>", "<?xml version=\"1.0\" encoding=\"GBK\"?><r a=\"门诊\"/>"},
      // a declaration naming another encoding: replaced
      {"<?xml version=\"1.0\" encoding=\"UTF-8\"?><r/>",
       "<?xml version=\"1.0\" encoding=\"GBK\"?><r/>"},
      // a declaration without an encoding: added after the version
      {"<?xml version=\"1.0\" standalone=\"yes\"?><r/>",
       "<?xml version=\"1.0\" encoding=\"GBK\" standalone=\"yes\"?><r/>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string declared = WithDeclaredEncoding(c.text, "GBK");
    EXPECT_EQ(declared, c.declared);
    // Round trip: the declared text is encoded as GBK and must come back identical, proving that
    // the declaration matches the bytes.
    Result<std::string> back = XmlBytesToUtf8(Utf8ToCodePage(declared, "GBK"));
    ASSERT_TRUE(back.ok()) << back.error();
    EXPECT_EQ(*back, declared);
  }
  // The alias CP936 is declared under the name GBK, whereas GB18030 keeps its own name.
  EXPECT_EQ(DeclaredEncodingName("CP936"), "GBK");
  EXPECT_EQ(DeclaredEncodingName("GB18030"), "GB18030");
}

}  // namespace
}  // namespace zanq
