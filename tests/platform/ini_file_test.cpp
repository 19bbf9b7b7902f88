/*
 * Checks how INI files are read and written, using real files in a folder that each test gets for
 * itself. Put lays down exact bytes, the profile functions read or change them, and Get or a read
 * call shows the outcome, so line ends and encodings can be compared byte for byte. The ANSI code
 * page is state outside the fixture: SetUp switches it to CP936 before a test touches a file, and
 * TearDown puts the saved one back.
 */
#include "platform/text/ini_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/text/codepage.h"

namespace zanq {
namespace {

class IniFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Must come before the switch, or TearDown would restore CP936 instead of the page that was
    // active.
    saved_page_ = AnsiCodePage();
    ASSERT_TRUE(SetAnsiCodePage("CP936"));
    dir_ = std::filesystem::path(::testing::TempDir()) /
           ("zanq_ini_" +
            std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    // A run that was cut short may have left files behind, and a stale qelm.ini would change what
    // the write tests see.
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    path_ = (dir_ / "qelm.ini").string();
  }
  void TearDown() override {
    std::filesystem::remove_all(dir_);
    ASSERT_TRUE(SetAnsiCodePage(saved_page_));
  }
  // Binary mode keeps \r\n and \n as given on every platform. The temporary stream closes at the
  // end of the statement, so the bytes are written out before the next call opens the file.
  void Put(const std::string& bytes) { std::ofstream(path_, std::ios::binary) << bytes; }
  std::string Get() {
    std::ifstream in(path_, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

  std::string saved_page_;
  std::filesystem::path dir_;
  std::string path_;
};

TEST_F(IniFileTest, ReadsLikeTheProfileFunctions) {
  Put("; connection settings\r\n"
      "top=outside any section\r\n"
      "[Database]\r\n"
      "DBMS = ODBC \r\n"
      "  ServerName=srv1\r\n"
      "Quoted=\"  padded  \"\r\n"
      "Single='x'\r\n"
      "Empty=\r\n"
      ";Lock=commented out\r\n"
      "no equals sign\r\n"
      "Dup=first\r\n"
      "Dup=second\r\n"
      "[ other ]\r\n"
      "DBMS=SQLITE\n");  // mixed line ends
  struct Case {
    const char* section;
    const char* key;
    const char* expected;
  } cases[] = {
      {"database", "dbms", "ODBC"},          // names ignore case, value trimmed
      {"DATABASE", "ServerName", "srv1"},    // leading blanks before the key
      {"database", "Quoted", "  padded  "},  // one pair of quotes removed
      {"database", "Single", "x"},           // single quotes too
      {"database", "Empty", ""},             // present but empty: not the default
      {"database", "Lock", "dflt"},          // comment lines are not keys
      {"database", "Dup", "first"},          // first occurrence wins
      {"other", "DBMS", "SQLITE"},           // blanks inside the brackets
      {"database", "top", "dflt"},           // keys before any section belong to none
      {"missing", "DBMS", "dflt"},           // missing section
      {"database", "nokey", "dflt"},         // missing key
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.section) + "/" + c.key);
    EXPECT_EQ(ReadProfileString(path_, c.section, c.key, "dflt"), c.expected);
  }
  EXPECT_EQ(ReadProfileString((dir_ / "none.ini").string(), "database", "DBMS", "dflt"), "dflt");
  EXPECT_TRUE(FileExists(path_));
  EXPECT_FALSE(FileExists((dir_ / "none.ini").string()));
  EXPECT_FALSE(FileExists(dir_.string()));  // a folder is not a profile file
}

TEST_F(IniFileTest, WriteKeepsOtherLinesAndComments) {
  Put("; keep me\r\n"
      "[database]\r\n"
      "DBMS=ODBC\r\n"
      "LogId=abc ; not a comment for the profile functions\r\n"
      "\r\n"
      "[other]\r\n"
      "x=1\r\n");
  ASSERT_TRUE(WriteProfileString(path_, "DATABASE", "dbms", "SQLITE").ok());  // replace
  ASSERT_TRUE(WriteProfileString(path_, "database", "Lock", "1").ok());       // add to section
  ASSERT_TRUE(WriteProfileString(path_, "new", "k", "v").ok());               // add section
  // The replaced line takes the caller's spelling of the key, so DBMS becomes dbms, while the
  // header stays [database]. Lock goes after the last filled line of its section, ahead of the
  // blank line, and the new section goes at the end.
  EXPECT_EQ(Get(),
            "; keep me\r\n"
            "[database]\r\n"
            "dbms=SQLITE\r\n"
            "LogId=abc ; not a comment for the profile functions\r\n"
            "Lock=1\r\n"
            "\r\n"
            "[other]\r\n"
            "x=1\r\n"
            "[new]\r\n"
            "k=v\r\n");
  EXPECT_EQ(ReadProfileString(path_, "database", "LOCK", ""), "1");
}

TEST_F(IniFileTest, CreatesTheFileAndKeepsUnixLineEnds) {
  std::string fresh = (dir_ / "fresh.ini").string();
  ASSERT_TRUE(WriteProfileString(fresh, "database", "DBMS", "SQLITE").ok());
  EXPECT_EQ(ReadProfileString(fresh, "database", "DBMS", ""), "SQLITE");
  EXPECT_TRUE(FileExists(fresh));

  Put("[a]\nk=1\n");
  // The added line copies the line end already used in the file; a file created from nothing gets
  // \r\n, as the next test shows.
  ASSERT_TRUE(WriteProfileString(path_, "a", "j", "2").ok());
  EXPECT_EQ(Get(), "[a]\nk=1\nj=2\n");
}

TEST_F(IniFileTest, ChineseTextIsStoredInTheAnsiPage) {
  ASSERT_TRUE(WriteProfileString(path_, "database", "LogId", "合作医疗").ok());
  EXPECT_EQ(Get(), "[database]\r\nLogId=\xBA\xCF\xD7\xF7\xD2\xBD\xC1\xC6\r\n");  // GBK on disk
  EXPECT_EQ(ReadProfileString(path_, "database", "logid", ""), "合作医疗");
  ASSERT_TRUE(WriteProfileString(path_, "数据库", "名称", "值").ok());
  EXPECT_EQ(ReadProfileString(path_, "数据库", "名称", ""), "值");
}

TEST_F(IniFileTest, BytesAreStoredAndReadUnchanged) {
  // Scrambled values are arbitrary bytes in the ANSI page; they must survive
  // both the byte functions and writes of other keys through the text ones.
  const std::string scrambled = "\x81\x7F\xFE\xA0=\x80;";
  // The value itself holds '=' and ';', so the key has to end at the first '=' and the rest must
  // not be taken for a comment.
  ASSERT_TRUE(WriteProfileBytes(path_, "database", "LogPass", scrambled).ok());
  ASSERT_TRUE(WriteProfileString(path_, "database", "DBMS", "ODBC").ok());
  EXPECT_EQ(ReadProfileBytes(path_, "database", "LogPass", ""), scrambled);
  EXPECT_EQ(ReadProfileBytes(path_, "database", "DBMS", ""), "ODBC");
}

TEST_F(IniFileTest, DoubleByteNamesDoNotFoldTrailBytes) {
  // 0x81 0x41 and 0x81 0x61 are two different GBK characters whose trail
  // bytes look like 'A' and 'a'.
  Put("[s]\r\n\x81\x41=upper\r\n\x81\x61=lower\r\n");
  // Folding byte by byte would make the two keys equal, and as the first occurrence wins, this
  // call would then return "upper".
  EXPECT_EQ(ReadProfileBytes(path_, "s", "\x81\x61", ""), "lower");
  EXPECT_EQ(ReadProfileBytes(path_, "S", "\x81\x41", ""), "upper");
}

TEST_F(IniFileTest, RejectsWhatCannotBeOneLine) {
  struct Case {
    const char* label;
    std::string section, key, value, message;
  } cases[] = {
      {"empty section", "", "k", "v", "INI section name is empty"},
      {"empty key", "s", " ", "v", "INI key name is empty"},
      {"bracket in section", "a]b", "k", "v",
       "INI section name cannot contain ']' or a line break"},
      {"equals in key", "s", "a=b", "v",
       "INI key name cannot contain '=' or a line break, nor start with '[' or ';'"},
      {"comment key", "s", ";k", "v",
       "INI key name cannot contain '=' or a line break, nor start with '[' or ';'"},
      {"line break in value", "s", "k", "a\nb", "INI value cannot contain a line break"},
  };
  // The line-break case aims at a key that exists, so a write that slipped through would show in
  // the comparison after the loop.
  Put("[s]\r\nk=old\r\n");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Status s = WriteProfileString(path_, c.section, c.key, c.value);
    EXPECT_FALSE(s.ok());
    EXPECT_EQ(s.message(), c.message);
  }
  EXPECT_EQ(Get(), "[s]\r\nk=old\r\n");  // nothing written

  // Missing parent folders are not created by the write. The message is searched for its fixed
  // part only.
  Status s = WriteProfileString((dir_ / "no" / "such" / "dir.ini").string(), "s", "k", "v");
  EXPECT_FALSE(s.ok());
  EXPECT_NE(s.message().find("cannot write INI file"), std::string::npos) << s.message();
}

}  // namespace
}  // namespace zanq
