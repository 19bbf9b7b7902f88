/*
 * Checks conversion between UTF-8, the process-wide ANSI code page and UTF-16, mostly through
 * tables of exact input and output bytes. Tests that switch the page use a fixture that puts the
 * old one back, since a page left behind would change what later conversions give. Bad input is
 * expected to be replaced, not refused: "?" towards the ANSI page, U+FFFD towards Unicode. A last
 * test converts from several threads at once.
 */
#include "platform/text/codepage.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>
#include <vector>

namespace zanq {
namespace {

// Restores the process-wide page after a test that changes it.
class CodePageTest : public ::testing::Test {
 protected:
  void SetUp() override { saved_ = AnsiCodePage(); }
  void TearDown() override { ASSERT_TRUE(SetAnsiCodePage(saved_)); }
  std::string saved_;
};

// A number and its "CP" name select the same page, and the getter reports the canonical name. A
// refused name leaves the current page in force.
TEST_F(CodePageTest, DefaultsToGbkAndAcceptsWindowsNumbers) {
  if (std::getenv("ZANQ_ANSI_CODEPAGE") == nullptr) {
    EXPECT_EQ(AnsiCodePage(), "CP936");
  }
  EXPECT_TRUE(SetAnsiCodePage("936"));
  EXPECT_EQ(AnsiCodePage(), "CP936");
  EXPECT_TRUE(SetAnsiCodePage("65001"));
  EXPECT_EQ(AnsiCodePage(), "UTF-8");
  EXPECT_EQ(Utf8ToAnsi("医疗"), "医疗");  // UTF-8 page: no change
  EXPECT_FALSE(SetAnsiCodePage("NO-SUCH-PAGE"));
  EXPECT_EQ(AnsiCodePage(), "UTF-8");  // unchanged
  EXPECT_FALSE(SetAnsiCodePage(""));
  EXPECT_TRUE(IsKnownCodePage("GB18030"));
  EXPECT_FALSE(IsKnownCodePage("NO-SUCH-PAGE"));
}

TEST_F(CodePageTest, GbkRoundTripAndReplacement) {
  ASSERT_TRUE(SetAnsiCodePage("CP936"));
  struct Case {
    const char* label;
    std::string utf8;
    std::string ansi;
  } to_ansi[] = {
      {"ascii unchanged", "ODBC;DSN=qelm", "ODBC;DSN=qelm"},
      {"Chinese", "医疗保险", "\xD2\xBD\xC1\xC6\xB1\xA3\xCF\xD5"},
      {"mixed", "a中b",
       "a\xD6\xD0"
       "b"},
      {"not in GBK",
       "a\xF0\x9F\x98\x80"
       "b",
       "a?b"},  // emoji: one '?'
      {"invalid UTF-8 byte",
       "a\xFF"
       "b",
       "a?b"},
      {"cut-off sequence at the end", "a\xE4\xB8", "a?"},
      {"ill-formed sequence inside",
       "\xE4\xB8"
       "A",
       "?A"},
      {"empty", "", ""},
  };
  // The expected text shows how much one replacement covers: the four-byte emoji becomes a single
  // "?", and after the broken pair E4 B8 the "A" survives.
  for (const auto& c : to_ansi) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(Utf8ToAnsi(c.utf8), c.ansi);
  }
  struct Back {
    const char* label;
    std::string ansi;
    std::string utf8;
  } to_utf8[] = {
      {"Chinese", "\xD2\xBD\xC1\xC6\xB1\xA3\xCF\xD5", "医疗保险"},
      {"euro sign of code page 936", "\x80", "€"},
      {"invalid byte",
       "a\xFF"
       "b",
       "a\xEF\xBF\xBD"
       "b"},
      {"lead byte cut off at the end", "a\x81", "a\xEF\xBF\xBD"},
  };
  for (const auto& c : to_utf8) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(AnsiToUtf8(c.ansi), c.utf8);
  }
  // The same character has other bytes in another page: D6 D0 in GBK, A4 A4 in Big5. Naming the
  // page leaves the process-wide one out of it.
  EXPECT_EQ(CodePageToUtf8("\xA4\xA4", "BIG5"), "中");
  EXPECT_EQ(Utf8ToCodePage("中", "NO-SUCH-PAGE"), "中");  // unknown page: unchanged
}

TEST(Utf16, ConvertsAndReplacesIllFormedInput) {
  // U+1F600 needs a surrogate pair: less 0x10000 it is 0xF600, whose upper ten bits 0x3D give D83D
  // and whose lower ten bits 0x200 give DE00.
  EXPECT_EQ(Utf8ToUtf16("a中\xF0\x9F\x98\x80"), (std::u16string{u'a', 0x4E2D, 0xD83D, 0xDE00}));
  EXPECT_EQ(Utf16ToUtf8(std::u16string{u'a', 0x4E2D, 0xD83D, 0xDE00}), "a中\xF0\x9F\x98\x80");
  struct Case {
    const char* label;
    std::string utf8;
    std::u16string utf16;
  } cases[] = {
      {"cut-off sequence: one replacement",
       "\xE2\x82"
       "A",
       u"\uFFFD"
       u"A"},
      {"overlong form: one per byte", "\xC0\xAF", u"\uFFFD\uFFFD"},
      {"encoded surrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"stray continuation",
       "\x80"
       "x",
       u"\uFFFD"
       u"x"},
  };
  // A sequence that starts well but is cut off counts as one error. Bytes that can never begin or
  // continue a valid sequence count singly, so F4 90 80 80 gives four replacements.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(Utf8ToUtf16(c.utf8), c.utf16);
  }
  // Lone surrogates become U+FFFD.
  EXPECT_EQ(Utf16ToUtf8(std::u16string{0xD800, u'x'}), "\xEF\xBF\xBDx");
  EXPECT_EQ(Utf16ToUtf8(std::u16string{u'x', 0xDC00}), "x\xEF\xBF\xBD");
}

TEST(CodePageThreads, ConcurrentConversionsAgree) {
  std::vector<std::thread> threads;
  std::vector<int> failures(8, 0);
  for (int t = 0; t < 8; ++t) {
    // The thread number is captured by value because the loop goes on changing it. Each thread
    // writes only its own counter, so no lock is needed, and the counters are read after the
    // joins.
    threads.emplace_back([t, &failures] {
      for (int i = 0; i < 2000; ++i) {
        std::string text = "农村合作医疗" + std::to_string(i);
        if (AnsiToUtf8(Utf8ToAnsi(text)) != text) ++failures[t];
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int f : failures) EXPECT_EQ(f, 0);
}

}  // namespace
}  // namespace zanq
