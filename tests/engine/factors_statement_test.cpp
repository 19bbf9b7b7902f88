#include "engine/factors_statement.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace zanq {
namespace {

const std::array<StatementPlaceholder, 3> kPlaceholders{{
    {"@grbh", Value("G001")},
    {"@zhnd", Value(2009)},
    {"@ickh", Value("x' or '1'='1")},
}};

TEST(BindStatementPlaceholdersTest, ClaimValuesNeverBecomeSql) {
  struct Case {
    const char* what;
    const char* statement;
    const char* sql;
    std::vector<Value> params;
  };
  const Case cases[] = {
      // A bare text placeholder becomes a bound parameter.
      {"bare text",
       "SELECT 1 FROM T WHERE GRBH = @grbh",
       "SELECT 1 FROM T WHERE GRBH = ?",
       {Value("G001")}},
      // Inside a literal the value's quotes are doubled: the literal stays one.
      {"quoted injection",
       "SELECT 1 FROM T WHERE ICKH = '@ickh'",
       "SELECT 1 FROM T WHERE ICKH = 'x'' or ''1''=''1'",
       {}},
      // A bare injection attempt is only a parameter value.
      {"bare injection",
       "SELECT 1 FROM T WHERE ICKH = @ickh",
       "SELECT 1 FROM T WHERE ICKH = ?",
       {Value("x' or '1'='1")}},
      // A placeholder inside a longer literal.
      {"inside like",
       "SELECT 1 FROM T WHERE A LIKE '%@grbh%'",
       "SELECT 1 FROM T WHERE A LIKE '%G001%'",
       {}},
      // Whole numbers go in as digits, bare or quoted.
      {"number",
       "SELECT 1 FROM T WHERE ZHND = @zhnd AND B = '@zhnd'",
       "SELECT 1 FROM T WHERE ZHND = 2009 AND B = '2009'",
       {}},
      // Every occurrence, with the parameters in their order.
      {"several",
       "SELECT @grbh, @ickh, @grbh",
       "SELECT ?, ?, ?",
       {Value("G001"), Value("x' or '1'='1"), Value("G001")}},
      // Only the lower-case placeholder is replaced.
      {"upper case",
       "SELECT 1 FROM T WHERE GRBH = '@GRBH'",
       "SELECT 1 FROM T WHERE GRBH = '@GRBH'",
       {}},
      // A doubled quote stays inside its literal; the placeholder after it is
      // still inside the literal.
      {"doubled quote", "SELECT 'it''s @grbh' FROM T", "SELECT 'it''s G001' FROM T", {}},
      // Comments keep their text; a value could otherwise end them.
      {"comments",
       "SELECT 1 -- @ickh\nFROM T /* @ickh */ WHERE A = @grbh",
       "SELECT 1 -- @ickh\nFROM T /* @ickh */ WHERE A = ?",
       {Value("G001")}},
      // The administrators' own '?' is kept and bound NULL, in its place.
      {"own parameter",
       "SELECT 1 FROM T WHERE A = ? AND B = @grbh",
       "SELECT 1 FROM T WHERE A = ? AND B = ?",
       {Value(), Value("G001")}},
      // A '?' inside a literal is text, not a parameter.
      {"question mark in literal",
       "SELECT '?' FROM T WHERE B = @grbh",
       "SELECT '?' FROM T WHERE B = ?",
       {Value("G001")}},
      // Double-quoted and bracketed regions get the value with their closing
      // character doubled.
      {"delimited",
       "SELECT \"@ickh\", [@grbh] FROM T",
       "SELECT \"x' or '1'='1\", [G001] FROM T",
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BoundStatement bound =
        bind_statement_placeholders(c.statement, kPlaceholders, Dialect::For(DialectKind::kSqlite));
    EXPECT_EQ(bound.sql, c.sql);
    EXPECT_EQ(bound.params, c.params);
  }
}

TEST(BindStatementPlaceholdersTest, InsertedValuesAreNotSearchedAgain) {
  // The value of @grbh names @ickh; it goes in as it is.
  const std::array<StatementPlaceholder, 2> placeholders{{
      {"@grbh", Value("@ickh")},
      {"@ickh", Value("C1")},
  }};
  BoundStatement bound = bind_statement_placeholders("SELECT '@grbh', '@ickh'", placeholders,
                                                     Dialect::For(DialectKind::kSqlite));
  EXPECT_EQ(bound.sql, "SELECT '@ickh', 'C1'");
}

TEST(BindStatementPlaceholdersTest, UnterminatedLiteralKeepsTheValueInside) {
  BoundStatement bound = bind_statement_placeholders("SELECT 'abc @ickh", kPlaceholders,
                                                     Dialect::For(DialectKind::kPostgres));
  EXPECT_EQ(bound.sql, "SELECT 'abc x'' or ''1''=''1");
  EXPECT_TRUE(bound.params.empty());
}

}  // namespace
}  // namespace zanq
