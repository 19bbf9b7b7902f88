#include "common/scramble.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "platform/db/transaction.h"
#include "platform/text/codepage.h"
#include "platform/text/ini_file.h"
#include "schema/create_schema.h"
#include "support/test_db.h"

namespace zanq {
namespace {

// A text holding every byte value once.
std::string AllBytes() {
  std::string bytes;
  for (int b = 0; b < 256; ++b) bytes.push_back(static_cast<char>(b));
  return bytes;
}

// Every Unicode scalar value of the basic plane (surrogates left out) and a
// few above it, as UTF-8.
std::string ManyCharacters() {
  std::string text;
  auto put = [&](char32_t c) {
    if (c < 0x80) {
      text.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      text.push_back(static_cast<char>(0xC0 | (c >> 6)));
      text.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      text.push_back(static_cast<char>(0xE0 | (c >> 12)));
      text.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      text.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      text.push_back(static_cast<char>(0xF0 | (c >> 18)));
      text.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      text.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      text.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  };
  for (char32_t c = 1; c < 0x10000; ++c) {
    if (c < 0xD800 || c > 0xDFFF) put(c);
  }
  for (char32_t c : {0x10000, 0x1F600, 0x10FFFF}) put(c);
  return text;
}

TEST(ConfigScramble, ReversesAndShiftsTheAnsiBytes) {
  ASSERT_TRUE(SetAnsiCodePage("CP936"));  // the vectors below hold GBK bytes
  struct Case {
    std::string plain;
    std::string stored;
  } cases[] = {
      {"", ""},                    // empty maps to empty
      {"a", "b"},                  // one character: only shifted
      {"abc", "dcb"},              // reversed, each byte + 1
      {"sa", "bt"},                //
      {"Host=PC01", "21DQ>utpI"},  // '=' and digits shift like any byte
      {"~ ", "!\x7F"},             // the ends of printable ASCII
      // GBK bytes of "医院" are D2 BD D4 BA: reversed and shifted.
      {"医院", "\xBB\xD5\xBE\xD3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.plain);
    EXPECT_EQ(gf_encode(c.plain), c.stored);
    EXPECT_EQ(gf_decode(c.stored), c.plain);
  }
}

TEST(ConfigScramble, ByteLayerRoundTripsEveryByteValue) {
  std::string bytes = AllBytes();
  std::string scrambled = EncodeConfigBytes(bytes);
  EXPECT_EQ(DecodeConfigBytes(scrambled), bytes);
  // Byte b lands at the mirrored place as b + 1, 0xFF wrapping to 0.
  EXPECT_EQ(static_cast<unsigned char>(scrambled[0]), 0x00);
  EXPECT_EQ(static_cast<unsigned char>(scrambled[255]), 0x01);
}

TEST(ConfigScramble, RoundTripsChineseText) {
  for (std::string plain : {"县医院", "中国农村合作医疗 2009", "数据库:服务器,口令=密码", "a"}) {
    SCOPED_TRACE(plain);
    EXPECT_EQ(gf_decode(gf_encode(plain)), plain);
  }
}

TEST(ConfigScramble, StoredFormOfPlainTextFitsOnAnIniLine) {
  // No NUL, CR, LF, tab or blank in the stored form of text without control
  // characters, so the value keeps to its line and is not trimmed.
  std::string plain = " 服务器 pass word ";
  for (int c = 0x20; c < 0x7F; ++c) plain.push_back(static_cast<char>(c));
  for (char c : gf_encode(plain)) {
    auto b = static_cast<unsigned char>(c);
    EXPECT_TRUE(b > 0x20) << "byte " << int(b);
  }
}

TEST(ConfigScramble, RoundTripsThroughTheIniFile) {
  char pattern[] = "/tmp/scramble_test_XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  std::filesystem::path dir = pattern;
  std::string ini = (dir / "qelm.ini").string();
  const char* values[] = {
      "sa",                                       // a login
      " pass word ",                              // blanks at both ends survive trimming
      "县医院服务器",                             // Chinese
      "a=b;c#d[e]",                               // INI punctuation inside the value
      "~}|{`_^]\\[@?>=<;:9876543210/.-,+*)(%$#",  // printable ASCII
  };
  for (const char* plain : values) {
    SCOPED_TRACE(plain);
    ASSERT_TRUE(WriteProfileBytes(ini, "database", "LogPassword", gf_encode(plain)).ok());
    EXPECT_EQ(gf_decode(ReadProfileBytes(ini, "database", "LogPassword", "")), plain);
  }
  std::filesystem::remove_all(dir);
}

TEST(LoginScramble, KnownVectors) {
  struct Case {
    const char* plain;
    const char* key;
    const char* scrambled;
  } cases[] = {
      // 'a'+'a' = 194 - 128 = 66 'B'; 'b'+'b' = 196 - 128 = 68 'D'; ...
      {"abc", "abcde", "BDF"},
      // An eight-character text under a five-character key uses key
      // characters 1 to 5, then 1 to 3: the three trailing "1"s (49) meet
      // 'x' (120), 'q' (113), 'r' (114) again.
      {"11111111", "xqrtz", "\x29\x22\x23\x25\x2B\x29\x22\x23"},
      // The default login key on a typical password.
      {"sa123", "xqrtz", "kR#&-"},
      // An empty key leaves the text unchanged.
      {"secret", "", "secret"},
      // Empty text.
      {"", "xqrtz", ""},
      // A Chinese character moves among the Chinese characters by the key
      // code ("密" U+5BC6 + 'x' 120 = U+5C3E "尾"); the key advances by one
      // per character, so 'a' meets 'q': 97 + 113 - 128 = 82 'R'.
      {"密a", "xqrtz", "尾R"},
      // Other characters move within their own UTF-8 length: U+00E9 + 'x'
      // = U+0161; U+07FF + 'q' 113 wraps round to U+0080 + 112 = U+00F0.
      {"\u00e9\u07ff", "xq", "\u0161\u00f0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.plain) + " under " + c.key);
    EXPECT_EQ(f_jm(c.plain, c.key), c.scrambled);
    EXPECT_EQ(f_jm2(c.scrambled, c.key), c.plain);
  }
}

TEST(LoginScramble, RoundTripsEveryAsciiText) {
  // Every ASCII code at every key position, including the code that sums
  // to exactly the modulus (out 128) and NUL.
  std::string ascii;
  for (int c = 0; c < 128; ++c) ascii.push_back(static_cast<char>(c));
  for (const char* key : {"xqrtz", "abcde", "zzzzz", "a", "x"}) {
    for (int shift = 0; shift < 5; ++shift) {
      std::string plain = std::string(shift, ' ') + ascii;
      SCOPED_TRACE(std::string(key) + " shift " + std::to_string(shift));
      EXPECT_EQ(f_jm2(f_jm(plain, key), key), plain);
    }
  }
}

TEST(LoginScramble, PrintableAsciiStaysAscii) {
  std::string printable;
  for (int c = 0x20; c < 0x7F; ++c) printable.push_back(static_cast<char>(c));
  for (char c : f_jm(printable, "abcde")) {
    EXPECT_LT(static_cast<unsigned char>(c), 0x80);
    EXPECT_NE(c, '\0');
  }
}

TEST(LoginScramble, DefaultKeyScramblesNoLetterOrDigitToABlank) {
  std::string alnum = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  for (int start = 0; start < 5; ++start) {
    std::string plain = std::string(start, 'a') + alnum;
    for (char c : f_jm(plain, kDefaultLoginKey)) EXPECT_GT(static_cast<unsigned char>(c), 0x20);
  }
}

TEST(LoginScramble, RoundTripsChineseAndEveryCharacter) {
  for (std::string plain :
       {std::string("口令密码"), std::string("pa密ss码word"), ManyCharacters()}) {
    SCOPED_TRACE(plain.substr(0, 20));
    std::string scrambled = f_jm(plain, "xqrtz");
    EXPECT_EQ(f_jm2(scrambled, "xqrtz"), plain);
  }
}

TEST(LoginScramble, ScramblesEveryCharacterIntoCharactersOfItsKind) {
  // No character of a password is left as it was; a Chinese character stays
  // one GBK holds; the scrambled text is UTF-8 of the same length.
  const std::string plain = "口令密码\u00e9\u4e00\u9fa5\ud7ff\ue000\U0001F600\U0010FFFF";
  for (const char* key : {"xqrtz", "abcde", "zzzzz"}) {
    SCOPED_TRACE(key);
    const std::string scrambled = f_jm(plain, key);
    EXPECT_EQ(scrambled.size(), plain.size());
    EXPECT_EQ(f_jm2(scrambled, key), plain);
    const std::u16string p = Utf8ToUtf16(plain), q = Utf8ToUtf16(scrambled);
    ASSERT_EQ(Utf16ToUtf8(q), scrambled);  // well-formed
    for (size_t i = 0; i < 4; ++i) {
      EXPECT_NE(q[i], p[i]);
      EXPECT_GE(q[i], 0x4E00);
      EXPECT_LE(q[i], 0x9FA5);
    }
    EXPECT_EQ(AnsiToUtf8(Utf8ToAnsi(scrambled.substr(0, 12))), scrambled.substr(0, 12));
  }
}

TEST(LoginScramble, ArbitraryBytesDoNotCrash) {
  // Not a text: no guarantee of the round trip, only of the walk.
  std::string bytes = AllBytes() + "\xE4\xB8" + "a\xC3";
  std::string scrambled = f_jm(bytes, "xqrtz");
  EXPECT_EQ(scrambled.size(), bytes.size());
  EXPECT_EQ(f_jm2(bytes, "xqrtz").size(), bytes.size());
}

// The scrambled password is stored in SS_LOGIN.USERPASSWORD, a varchar(50),
// and must read back exactly on every backend.
class LoginStorageTest : public testing::DbTest {};

TEST_P(LoginStorageTest, ScrambledPasswordRoundTripsThroughSsLogin) {
  std::unique_ptr<Transaction> session = db().Connect();
  ASSERT_TRUE(session->connected()) << session->SQLErrText;
  ASSERT_TRUE(CreateSchema(*session).ok());
  std::string printable;
  for (int c = 0x20; c < 0x7F; c += 2) printable.push_back(static_cast<char>(c));
  std::string odd;
  for (int c = 0x21; c < 0x7F; c += 2) odd.push_back(static_cast<char>(c));
  const char* passwords[] = {"sa",       "Zanq#2009!",      "口令密码",
                             "pa密ss码", printable.c_str(), odd.c_str()};
  for (const char* password : passwords) {
    SCOPED_TRACE(password);
    session->Execute("DELETE FROM SS_LOGIN");
    session->Execute("INSERT INTO SS_LOGIN (USERID, USERPASSWORD) VALUES (?, ?)",
                     {"sa", f_jm(password, kDefaultLoginKey)});
    ASSERT_EQ(session->SQLCode, 0) << session->SQLErrText;
    std::optional<std::string> userid, stored;
    session->SelectInto("SELECT USERID, USERPASSWORD FROM SS_LOGIN", {}, {&userid, &stored});
    ASSERT_EQ(session->SQLCode, 0) << session->SQLErrText;
    ASSERT_TRUE(stored);
    EXPECT_EQ(f_jm2(*stored, kDefaultLoginKey), password);
  }
}

ZANQ_INSTANTIATE_DB_TEST(LoginStorageTest);

class LoginKeyTest : public ::testing::Test {
 protected:
  void TearDown() override { ::unsetenv(kLoginKeyVariable); }
};

TEST_F(LoginKeyTest, ComesFromTheEnvironmentWhenValid) {
  struct Case {
    const char* configured;  // nullptr: not set
    const char* expected;
  } cases[] = {
      {nullptr, kDefaultLoginKey},   // not configured: the default
      {"abcde", "abcde"},            // a valid key is used
      {"", kDefaultLoginKey},        // empty: the default
      {"abcd", kDefaultLoginKey},    // too short
      {"abcdef", kDefaultLoginKey},  // too long
      {"Abcde", kDefaultLoginKey},   // upper case
      {"abc1e", kDefaultLoginKey},   // a digit
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.configured ? c.configured : "(unset)");
    if (c.configured) {
      ::setenv(kLoginKeyVariable, c.configured, 1);
    } else {
      ::unsetenv(kLoginKeyVariable);
    }
    EXPECT_EQ(LoginKey(), c.expected);
  }
  EXPECT_TRUE(IsValidLoginKey(kDefaultLoginKey));
}

}  // namespace
}  // namespace zanq
