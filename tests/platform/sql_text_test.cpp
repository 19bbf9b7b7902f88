#include "platform/db/sql_text.h"

#include <gtest/gtest.h>

namespace zanq {
namespace {

TEST(SqlText, OneStatementWhateverTheQuotesAndCommentsHold) {
  struct Case {
    const char* sql;
    bool single;
  };
  const Case cases[] = {
      {"SELECT 1", true},
      {"SELECT 1;", true},                   // a closing semicolon
      {"SELECT 1 ;;  \n -- done\n", true},   // blanks, semicolons, comments after it
      {"SELECT ';' AS a", true},             // ';' inside a text
      {"SELECT 'it''s; fine'", true},        // doubled quote inside a text
      {"SELECT \"a;b\" FROM t", true},       // quoted name
      {"SELECT [a;b] FROM t", true},         // SQL Server's quoted name
      {"SELECT 1 /* ; */", true},            // block comment
      {"SELECT 1 -- ; DROP TABLE t", true},  // line comment to the end
      {"SELECT $$a;b$$", true},              // dollar quoting
      {"SELECT $x$a;$$b$x$", true},          // tagged dollar quoting
      {"SELECT E'a\\';b'", true},            // backslash escape in E''
      {"SELECT x::int, '10:30' FROM t", true},
      {"SELECT 1; SELECT 2", false},       // two statements
      {"SELECT 1; DELETE FROM t", false},  // a write after a read
      {"SELECT 'a'; DELETE FROM t", false},
      {"SELECT 1;/* c */DELETE FROM t", false},
      {"", false},  // nothing
      {"  ; -- only a comment", false},
      {"SELECT 'open", false},      // a quote that does not end
      {"SELECT 1 /* open", false},  // a comment that does not end
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    EXPECT_EQ(CheckSingleStatement(c.sql).ok(), c.single);
  }
  EXPECT_EQ(CheckSingleStatement("SELECT 1; SELECT 2").message(),
            "the text holds more than one statement");
}

TEST(SqlText, LeadingKeywordSkipsBlanksCommentsAndParentheses) {
  struct Case {
    const char* sql;
    const char* keyword;
  };
  const Case cases[] = {
      {"select 1", "SELECT"},
      {"  \n\t( (SELECT 1) )", "SELECT"},
      {"-- note\nWITH a AS (SELECT 1) SELECT * FROM a", "WITH"},
      {"/* x */ delete FROM t", "DELETE"},
      {"'SELECT'", ""},  // a text is no keyword
      {"", ""},
      {"1", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    EXPECT_EQ(LeadingKeyword(c.sql), c.keyword);
  }
}

}  // namespace
}  // namespace zanq
