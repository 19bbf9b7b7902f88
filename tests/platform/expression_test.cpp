/*
 * Tests the expression language used for filters and formulas: Expression::Parse turns a text into
 * an Expression, given column names and a function registry, and Evaluate or Matches then runs it
 * against a row. Columns are bound by their index in the name list, so the values of a row must
 * stand in the same order as the names. The fixture pairs one such list with one row and runs
 * tables of expression text and expected outcome, where an outcome is a value with its kind or an
 * error text. Later tests read rows through RowAccess, register functions of their own and probe
 * the nesting limits.
 */
#include "platform/dataset/expression.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "platform/dataset/expression_internal.h"

namespace zanq {
namespace {

// "integer 7", "decimal 1800.0", "text abc", "datetime 2024-03-01 00:00:00",
// "null": the kind and the exact text, so that 2 and 2.0 differ.
std::string Describe(const Value& v) {
  // NULL is answered first and without a kind, so "n + 1" and "'a' + n" both describe as plain
  // "null".
  if (v.is_null()) return "null";
  return std::string(ValueTypeName(v.type())) + " " + v.as_text();
}

// One row with a column of every kind, as a data set would bind it.
class ExpressionTest : public ::testing::Test {
 protected:
  // names_ and row_ run in parallel: "i" is index 3 and so reads row_[3], "t" reads row_[4]. Tests
  // overwrite these cells by number, so a column added anywhere but at the end shifts them, and
  // also the column number in the error that ColumnWithoutRowIsAnError expects.
  ExpressionTest()
      : names_({"je", "xmlb", "n", "i", "t", "d", "cn", "csfaljbd"}),
        row_{Value(*Decimal::Parse("150.50")),
             Value("01"),
             Value(),
             Value(7),
             Value("abc"),
             Value(*DateTime::Parse("2024-03-15 10:20:30")),
             Value("中文字符"),
             Value("JGLB:2;JZLX:1;")} {}

  Result<Expression> Parse(std::string_view text) {
    return Expression::Parse(text, &names_, &functions_);
  }

  // The value described, or "error: <text>" for a parse or evaluation error.
  std::string Run(std::string_view text) {
    // A parse error and an evaluation error get the same prefix, so a table row doesn't say which
    // phase failed. The text of the message mostly does: the parser's complaints tend to carry a
    // position, such as "at position 4".
    Result<Expression> e = Parse(text);
    if (!e.ok()) return "error: " + e.error();
    Result<Value> v = e->Evaluate(row_);
    if (!v.ok()) return "error: " + v.error();
    return Describe(*v);
  }

  struct Case {
    const char* text;
    const char* expected;
  };

  void RunTable(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
      // Names the expression in a failure message; without it, a failure would only point at the
      // shared line below.
      SCOPED_TRACE(c.text);
      EXPECT_EQ(Run(c.text), c.expected);
    }
  }

  ColumnNames names_;
  // Stays empty in the fixture's tests, so they see the built-in functions alone.
  FunctionRegistry functions_;
  // Tests may change cells freely, because googletest creates a new fixture object for each test.
  std::vector<Value> row_;
};

// Several rows are chosen so that a wrong grouping gives a different number: "2 ^ 3 ^ 2" is 8 ^ 2
// = 64, where grouping from the right would give 2 ^ 9 = 512, and "-3 ^ 2" is (-3) ^ 2 = 9 instead
// of -9. The kind matters as well: integers stay integers under +, - and * until int64 overflows,
// while / turns to decimal even for whole results. A product adds the scales of its factors, so
// 2000 * 0.9 keeps one decimal place and reads 1800.0.
TEST_F(ExpressionTest, ArithmeticAndPrecedence) {
  RunTable({
      {"1 + 2 * 3", "integer 7"},    // * before +
      {"(1 + 2) * 3", "integer 9"},  // parentheses
      {"10 - 4 - 3", "integer 3"},   // left to right
      {"2 ^ 3 * 2", "integer 16"},   // ^ before *
      {"2 ^ 3 ^ 2", "integer 64"},   // ^ left to right
      {"-3 ^ 2", "integer 9"},       // unary minus binds tighter than ^
      {"2 ^ -1", "decimal 0.5"},     // negative exponent
      {"1.5 ^ 2", "decimal 2.25"},   // exact decimal power
      {"4 ^ 0.5", "decimal 2"},      // fractional exponent
      {"- - 5", "integer 5"},        // repeated unary minus
      {"+5 - -5", "integer 10"},     // a substituted negative value
      {"7 / 2", "decimal 3.5"},      // / always gives a decimal
      {"1 / 3 * 3", "decimal 0.9999999999999999999999999999999999"},  // 34 digits
      {"2000 * 0.9", "decimal 1800.0"},                               // scale of the product
      {"1.10 + 2", "decimal 3.10"},                                   // scale kept
      {".5 + 1e3", "decimal 1000.5"},                                 // leading point, exponent
      {"9223372036854775807 + 1", "decimal 9223372036854775808"},     // int64 overflow -> decimal
      {"-9223372036854775807 - 2", "decimal -9223372036854775809"},
      {"99999999999999999999", "decimal 99999999999999999999"},  // literal beyond int64
      {"je * 2", "decimal 301.00"},                              // decimal column
      {"i * i - 1", "integer 48"},                               // integer column
      {"'ab' + \"cd\"", "text abcd"},                            // concatenation
      {"t + '-' + xmlb", "text abc-01"},
      {"0.1 + 0.2 = 0.3", "integer 1"},  // exact, unlike binary floating point
  });
}

// Expressions accept both quote characters, and the C++ escapes add a second layer: "\"a~\"b\"" is
// the expression "a~"b" and yields a"b. The empty text is expected as "text " with a trailing
// blank, because Describe puts a blank between the kind and the content.
TEST_F(ExpressionTest, TextLiterals) {
  RunTable({
      {"'it''s'", "text it's"},  // doubled quote
      {"\"say \"\"hi\"\"\"", "text say \"hi\""},
      {"'a~'b'", "text a'b"},  // tilde escapes the quote
      {"\"a~\"b\"", "text a\"b"},
      {"'x~~y'", "text x~y"},   // tilde escapes itself
      {"'a~tb'", "text a\tb"},  // ~t ~n ~r
      {"'\"'", "text \""},      // the other quote needs no escape
      {"''", "text "},          // empty text
      {"'中文'", "text 中文"},  // UTF-8 kept as is
  });
}

// A value placed in a filter through Quote reads back as exactly itself,
// whatever quotes, tildes or expression text it holds.
TEST_F(ExpressionTest, QuotedValuesReadBackUnchanged) {
  // Each value is checked twice: t equal to the value must match, and t with an "x" added must
  // not. The second check catches a quote that breaks out of the literal. Put between bare quotes,
  // "' or 1 = 1 or '" would give t = '' or 1 = 1 or '', which is true for both rows and would pass
  // the first check alone.
  for (std::string value : {"", "01", "it's", "~n", "a~'b", "\"", "' or 1 = 1 or '", "中文~"}) {
    SCOPED_TRACE(value);
    std::string filter = "t = " + Expression::Quote(value);
    Result<Expression> e = Parse(filter);
    ASSERT_TRUE(e.ok()) << e.error();
    row_[4] = Value(value);
    EXPECT_EQ(Describe(*e->Evaluate(row_)), "integer 1");
    row_[4] = Value(value + "x");
    EXPECT_EQ(Describe(*e->Evaluate(row_)), "integer 0");
  }
}

// A comparison yields integer 1 or 0; there is no separate boolean kind. When the two sides differ
// in kind, the text side is converted: xmlb holds "01" and equals 1 as a number, though it would
// differ from '1' as text. Text against text is compared by bytes, so 'B' (0x42) comes before 'a'
// (0x61). A date without a time stands for midnight, which is why d at 10:20:30 is greater than
// its own date.
TEST_F(ExpressionTest, Comparisons) {
  RunTable({
      {"1500 > 1000", "integer 1"},
      {"1 = 1.00", "integer 1"},  // by value, not by scale
      {"je >= 150.5", "integer 1"},
      {"je <> 150.5", "integer 0"},
      {"i <= 6", "integer 0"},
      {"1 + 2 > 2 and 3 < 4", "integer 1"},  // arithmetic before comparison
      {"'abc' < 'abd'", "integer 1"},
      {"'B' < 'a'", "integer 1"},  // byte order
      {"'a' = 'A'", "integer 0"},  // case-sensitive
      {"xmlb = '01'", "integer 1"},
      {"xmlb = 1", "integer 1"},          // text read as a number
      {"d > '2024-01-01'", "integer 1"},  // text read as a datetime
      {"d < '2024-03-15 10:20:31'", "integer 1"},
      {"date(d) = date('2024-03-15')", "integer 1"},
      {"d > date('2024-03-15')", "integer 1"},  // the time counts
  });
}

// The first two rows fix precedence by their result. If or were grouped first, (1 = 1 or 1 = 2)
// and 1 = 2 would give 0, and if not bound tighter than =, (not 1) = 2 would give 0 as well. NULL
// means unknown: and and or still answer when the known side settles the result, as in "n = 1 and
// 1 = 2", and give NULL when it doesn't. Even n = n is NULL, so isnull is the way to test for a
// missing value.
TEST_F(ExpressionTest, LogicAndThreeValuedNull) {
  RunTable({
      {"1 = 1 or 1 = 2 and 1 = 2", "integer 1"},  // and before or
      {"not 1 = 2", "integer 1"},                 // not below comparison
      {"not not 1", "integer 1"},
      {"NOT (1 = 1) OR 2 > 1", "integer 1"},  // keywords in any case
      {"n + 1", "null"},                      // arithmetic with NULL
      {"n * 0", "null"},
      {"'a' + n", "null"},
      {"-n", "null"},
      {"n = n", "null"},  // comparison with NULL
      {"n <> 1", "null"},
      {"not (n = 1)", "null"},
      {"n = 1 or 1 = 1", "integer 1"},   // true or NULL
      {"n = 1 and 1 = 2", "integer 0"},  // false and NULL
      {"n = 1 and 1 = 1", "null"},
      {"n = 1 or 1 = 2", "null"},
      {"isnull(n)", "integer 1"},
      {"isnull(0)", "integer 0"},
      {"isnull(n + 1)", "integer 1"},
      {"if(n > 1, 'yes', 'no')", "text no"},  // NULL condition takes the else branch
      {"len(n)", "null"},                     // functions on NULL
      {"mid(t, n)", "null"},
      {"n like 'a%'", "null"},
      {"n between 1 and 2", "null"},
  });
}

// The constant 1 / 0 stands in branches that are never reached, so an expression holding it must
// parse without an error even though constant parts are computed at parse time. The failure may
// only surface when that part is really evaluated. This is what lets a formula protect itself, as
// "if(i = 0, 0, 14 / i)" does for a zero divisor. The chosen branch also keeps its own kind: the
// same formula gives decimal 1800.0 on one side and integer 2000 on the other.
TEST_F(ExpressionTest, Conditional) {
  RunTable({
      {"if(1500 > 1000, 2000 * 0.9, 2000)", "decimal 1800.0"},  // a band formula
      {"if(500 > 1000, 2000 * 0.9, 2000)", "integer 2000"},
      {"IF(i = 7, 'seven', 'other')", "text seven"},
      {"if(i = 7, 1, 1 / 0)", "integer 1"},  // the branch not taken is not evaluated
      {"if(i = 0, 0, 14 / i)", "decimal 2"},
      {"if(1, if(0, 1, 2), 3)", "integer 2"},
      {"if(0.5, 'true', 'false')", "text true"},  // non-zero decimal is true
      {"1 = 2 and 1 / 0 = 1", "integer 0"},       // and stops at false
      {"1 = 1 or 1 / 0 = 1", "integer 1"},        // or stops at true
  });
}

// Wildcards count characters, not bytes: cn is four characters in twelve UTF-8 bytes, and '____'
// matches it while '___' doesn't. For 'abcabd' like '%abd' the matcher must give up the first
// "ab", where c meets d, and try again further on. In a list, NULL only matters when nothing else
// matched: 7 in (1, n) might be true if n were known, so it is NULL, but 7 in (7, n) is already
// settled.
TEST_F(ExpressionTest, LikeInBetween) {
  RunTable({
      {"t like 'a%'", "integer 1"},
      {"t like '%c'", "integer 1"},
      {"t like '_b_'", "integer 1"},
      {"t like 'a_'", "integer 0"},  // _ is exactly one character
      {"t like 'A%'", "integer 0"},  // case-sensitive
      {"t like '%'", "integer 1"},
      {"'' like '%'", "integer 1"},
      {"'' like '_'", "integer 0"},
      {"t not like '%z%'", "integer 1"},
      {"cn like '中_字%'", "integer 1"},  // _ takes a whole Chinese character
      {"cn like '____'", "integer 1"},
      {"cn like '___'", "integer 0"},
      {"'aXbXc' like 'a%b%c'", "integer 1"},  // backtracking over several %
      {"'abcabd' like '%abd'", "integer 1"},
      {"csfaljbd like '%JZLX:1;%'", "integer 1"},
      {"i like '7'", "integer 1"},  // a number matched in its text form
      {"i in (1, 7, 9)", "integer 1"},
      {"i in (1, 2)", "integer 0"},
      {"i not in (1, 2)", "integer 1"},
      {"xmlb in ('01', '02')", "integer 1"},
      {"7 in (1, n)", "null"},  // not found, a NULL in the list
      {"7 in (7, n)", "integer 1"},
      {"n in (1, 2)", "null"},
      {"i between 5 and 7", "integer 1"},  // bounds included
      {"i between 8 and 9", "integer 0"},
      {"i not between 1 and 6", "integer 1"},
      {"i between 1 and 6 or 1 = 1", "integer 1"},  // between's and is its own
      {"d between '2024-03-01' and '2024-03-31'", "integer 1"},
  });
}

// The rounding functions part ways on negative numbers: truncate goes toward zero, int goes down,
// so int(-2.5) is -3, ceiling goes up, and round moves a half away from zero. The smallest int64
// is written as -9223372036854775807 - 1 because its digits without the sign exceed int64 and
// would be read as a decimal. Its abs has to become a decimal, and its remainder by -1 needs care
// because that % overflows in C++. min and max return the winning argument with its own kind, so
// min(d, '2000-01-01') is a text.
TEST_F(ExpressionTest, NumberFunctions) {
  RunTable({
      {"abs(-3)", "integer 3"},
      {"abs(-2.50)", "decimal 2.50"},
      {"abs(-9223372036854775807 - 1)", "decimal 9223372036854775808"},
      {"sign(-0.5)", "integer -1"},
      {"round(2.345, 2)", "decimal 2.35"},  // half away from zero
      {"round(-2.345, 2)", "decimal -2.35"},
      {"round(2.5, 0)", "decimal 3"},
      {"round(1.23456, 4)", "decimal 1.2346"},
      {"round(1250, -2)", "integer 1300"},  // negative places round integers
      {"round(7, 2)", "integer 7"},
      {"truncate(2.349, 2)", "decimal 2.34"},
      {"truncate(-2.349, 2)", "decimal -2.34"},  // toward zero
      {"int(2.7)", "integer 2"},
      {"int(-2.5)", "integer -3"},  // largest whole number not above
      {"ceiling(2.1)", "integer 3"},
      {"ceiling(-2.1)", "integer -2"},
      {"mod(7, 3)", "integer 1"},
      {"mod(-7, 3)", "integer -1"},  // sign of the dividend
      {"mod(7.5, 2)", "decimal 1.5"},
      {"mod(-9223372036854775807 - 1, -1)", "integer 0"},
      {"min(3, 1.5, 2)", "decimal 1.5"},
      {"max(3, 1.5, 2)", "integer 3"},
      {"max('a', 'b')", "text b"},
      {"min(d, '2000-01-01')", "text 2000-01-01"},
      {"max(1, n)", "null"},
  });
}

// Positions start at 1 and count characters. "JGLB:2;" takes up seven, so 'JZLX:1;' is found at 8,
// and 0 is free to mean not found. A start position moves the beginning of the search but not the
// counting: pos('abcabc', 'c', 4) is 6, not 3. Ranges outside the text are cut short or give an
// empty text instead of an error. fill repeats its pattern and cuts it at the length asked for,
// and replace one past the end appends.
TEST_F(ExpressionTest, TextFunctions) {
  RunTable({
      {"pos(csfaljbd, 'JZLX:1;')", "integer 8"},
      {"pos(csfaljbd, 'JGLB:3;')", "integer 0"},  // not found
      {"pos('abcabc', 'c', 4)", "integer 6"},     // from a start position
      {"pos('abc', 'a', 9)", "integer 0"},
      {"pos('abc', '')", "integer 0"},
      {"pos(cn, '字')", "integer 3"},  // counted in characters
      {"len(cn)", "integer 4"},
      {"len('')", "integer 0"},
      {"mid('abcdef', 2, 3)", "text bcd"},
      {"mid('abcdef', 4)", "text def"},
      {"mid('abc', 5)", "text "},
      {"mid('abc', 0, 2)", "text "},
      {"mid(cn, 2, 2)", "text 文字"},
      {"left('abc', 2)", "text ab"},
      {"left('abc', 9)", "text abc"},
      {"left(cn, 1)", "text 中"},
      {"right('abc', 2)", "text bc"},
      {"right(cn, 1)", "text 符"},
      {"right('abc', 0)", "text "},
      {"trim('  a b  ')", "text a b"},
      {"ltrim('  a ')", "text a "},
      {"rtrim('  a ')", "text   a"},
      {"upper('aB中')", "text AB中"},
      {"lower('AbC')", "text abc"},
      {"fill('ab', 5)", "text ababa"},
      {"fill('中文', 3)", "text 中文中"},
      {"space(3) + 'x'", "text    x"},
      {"replace('abcdef', 2, 3, 'X')", "text aXef"},
      {"replace('abc', 4, 1, 'd')", "text abcd"},
  });
}

// A text that can't be converted gives NULL here, not an error, and so does a day that isn't in
// the calendar. daysafter counts calendar days from the first argument to the second: from
// 10:20:30 back to 23:59 the day before is less than 24 hours, yet the result is -1. secondsafter
// is exact, 20 * 60 + 30 = 1230. relativedate drops the time of day, so d minus 15 days is
// midnight on 29 February. Friday being 6 makes Sunday day 1.
TEST_F(ExpressionTest, ConversionAndDateFunctions) {
  RunTable({
      {"string(1.50)", "text 1.50"},
      {"string(i) + 'x'", "text 7x"},
      {"string(1234567.5, '#,##0.00')", "text 1,234,567.50"},
      {"string(-1234.5, '#,##0')", "text -1,235"},
      {"string(2.5, '0')", "text 3"},
      {"string(d)", "text 2024-03-15 10:20:30"},
      {"string(d, 'yyyy/mm/dd')", "text 2024/03/15"},
      {"number('12.5') + 1", "decimal 13.5"},
      {"number('x')", "null"},  // not a number: NULL
      {"number(i)", "integer 7"},
      {"dec('3')", "decimal 3"},
      {"integer('12.9')", "integer 12"},
      {"long(-3.7)", "integer -3"},
      {"isnumber('1.5')", "integer 1"},
      {"isnumber('1.5x')", "integer 0"},
      {"isdate('2024-02-29')", "integer 1"},
      {"isdate('2023-02-29')", "integer 0"},
      {"year(d)", "integer 2024"},
      {"month(d)", "integer 3"},
      {"day(d)", "integer 15"},
      {"hour(d)", "integer 10"},
      {"minute(d)", "integer 20"},
      {"second(d)", "integer 30"},
      {"year('2001-02-03')", "integer 2001"},
      {"date(d)", "datetime 2024-03-15 00:00:00"},
      {"date(2024, 2, 29)", "datetime 2024-02-29 00:00:00"},
      {"date(2023, 2, 29)", "null"},  // not a real day
      {"datetime('2024-03-15 08:00')", "datetime 2024-03-15 08:00:00"},
      {"date('soon')", "null"},
      {"daynumber('2024-03-15')", "integer 6"},  // a Friday
      {"daysafter('2024-02-28', '2024-03-01')", "integer 2"},
      {"daysafter(d, '2024-03-14 23:59')", "integer -1"},
      {"secondsafter('2024-03-15 10:00:00', d)", "integer 1230"},
      {"relativedate('2024-02-28', 2)", "datetime 2024-03-01 00:00:00"},
      {"relativedate(d, -15)", "datetime 2024-02-29 00:00:00"},
  });
}

// Case is ignored in columns, functions and keywords alike, but not in text literals, where 'a'
// and 'A' stay different.
TEST_F(ExpressionTest, NamesAreCaseInsensitive) {
  RunTable({
      {"JE > 100 AND XMLB = '01'", "integer 1"},
      {"Pos(CsfaLjbd, 'JGLB') > 0", "integer 1"},
      {"If(1 = 1, 2, 3)", "integer 2"},
      {"ISNULL(N)", "integer 1"},
  });
}

// Positions count from 1 and point at the token that could not be used. Running out of input is
// reported one past the end, so "1 +" with its three characters gives position 4, while an
// unterminated text points back at its opening quote. In "1 + 'it's'" the literal closes after
// "it", at 8, and the leftover s is at 9. Unknown names and wrong argument counts carry a position
// too, that of the name.
TEST_F(ExpressionTest, SyntaxErrors) {
  RunTable({
      {"", "error: empty expression"},
      {"   ", "error: empty expression"},
      {"1 +", "error: unexpected end of expression at position 4"},
      {"(1 + 2", "error: expected ')' at position 7"},
      {"1 + 2)", "error: unexpected ')' at position 6"},
      {"1 2", "error: unexpected '2' at position 3"},
      {"and", "error: unexpected 'and' at position 1"},
      {"1 = 2 = 3", "error: unexpected '=' at position 7"},  // comparisons do not chain
      {"i not 1", "error: unexpected 'not' at position 3"},
      {"i in 1", "error: expected '(' at position 6"},
      {"i in (1, 2", "error: expected ')' at position 11"},
      {"i between 1 or 2", "error: unexpected 'or' at position 13"},
      {"'abc", "error: unterminated text at position 1"},
      {"'abc~", "error: unterminated text at position 1"},
      {"1 + 'it's'", "error: unexpected 's' at position 9"},
      {"@base * 0.5", "error: invalid character '@' at position 1"},  // placeholder left over
      {"1 ! 2", "error: invalid character '!' at position 3"},
      {"中", "error: invalid character '中' at position 1"},
      {"1e99999", "error: number out of range at position 1"},
      {"foo + 1", "error: unknown column 'foo' at position 1"},
      {"foo(1)", "error: unknown function 'foo' at position 1"},
      {"mid('a')", "error: function 'mid' takes 2 to 3 arguments, got 1 at position 1"},
      {"if(1, 2)", "error: function 'if' takes 3 arguments, got 2 at position 1"},
      {"abs()", "error: function 'abs' takes 1 argument, got 0 at position 1"},
      {"max(1)", "error: function 'max' takes at least 2 arguments, got 1 at position 1"},
      {"abs(1,)", "error: unexpected ')' at position 7"},
  });
}

// A text that can't be read as a number or datetime is an error in a comparison, unlike in
// number() or date(). Lists are compared from the left, so i in ('a', 7) fails on 'a' before it
// reaches the match. The two like rows show that effort is limited, not the number of % signs: the
// refused pattern has a single one, but from some 55,000 starting points it compares 5,000 letters
// before failing on b. The accepted one has 10,001 that match at once. Two fills of 40,000 are
// fine alone but too long when joined.
TEST_F(ExpressionTest, EvaluationErrors) {
  RunTable({
      {"1 / 0", "error: division by zero"},
      {"1.5 / (i - 7)", "error: division by zero"},
      {"0 ^ -1", "error: division by zero"},
      {"mod(5, 0)", "error: mod: division by zero"},
      {"mod(5.5, 0)", "error: mod: division by zero"},
      {"'a' + 1", "error: operator '+' cannot combine text with integer"},
      {"t * 2", "error: operator '*' cannot combine text with integer"},
      {"-t", "error: operator '-' needs a number, got text"},
      {"t > 1", "error: cannot compare text with integer"},
      {"d = 1", "error: cannot compare datetime with integer"},
      {"d = 'later'", "error: cannot compare datetime with text"},
      {"i in ('a', 7)", "error: cannot compare integer with text"},
      {"len(1)", "error: len: argument 1 is not a text"},
      {"mid('abc', 'x')", "error: mid: argument 2 is not a number"},
      {"year(1)", "error: year: argument 1 is not a datetime"},
      {"round(1.5, 99)", "error: round: argument 2 is out of range"},
      {"date(1, 2)", "error: date: takes 1 or 3 arguments"},
      {"10 ^ 40", "error: numeric overflow"},
      {"2 ^ 1000000000000", "error: numeric overflow"},
      {"99999999999999999999 * 99999999999999999999", "error: numeric overflow"},
      {"1e20 / 0.0000000000000000000000001", "error: numeric overflow"},
      {"1 / 0.0000000000000000000000001", "decimal 10000000000000000000000000"},
      {"(-8) ^ 0.5", "error: invalid power"},
      {"fill('a', 2000000)", "error: fill: text too long"},
      {"fill('ab', 40000) + fill('ab', 40000)", "error: text too long"},
      // Many % over a long text: refused instead of running for minutes.
      {"fill('a', 60000) like '%' + fill('a', 5000) + 'b'", "error: like pattern too complex"},
      {"fill('a', 60000) like fill('%a', 20000) + '%'", "integer 1"},
      {"if(t, 1, 2)", "error: expected a condition, got text"},
      {"t and 1", "error: expected a condition, got text"},
      {"relativedate('9999-12-31', 1)", "error: relativedate: date out of range"},
  });
}

// Matches turns a value into a yes or no for filtering: a non-zero number is true, zero and NULL
// are false. Because NULL counts as false, n = 1 and not (n = 1) both reject the row, so a filter
// and its negation don't together cover all rows. Errors are still reported and not taken as
// false.
TEST_F(ExpressionTest, MatchesTreatsNullAsNotMatching) {
  struct {
    const char* text;
    const char* expected;
  } cases[] = {
      {"je > 100 and xmlb = '01'", "true"},
      {"je > 200 and xmlb = '01'", "false"},
      {"n = 1", "false"},        // NULL does not match
      {"not (n = 1)", "false"},  // nor does its negation
      {"1", "true"},
      {"0.0", "false"},
      {"t", "error: expected a condition, got text"},
      {"i / 0 > 1", "error: division by zero"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Result<Expression> e = Parse(c.text);
    // Parsing has to succeed for the error rows as well, which shows that their errors come from
    // evaluation.
    ASSERT_TRUE(e.ok()) << e.error();
    Result<bool> m = e->Matches(row_);
    EXPECT_EQ(m.ok() ? (*m ? "true" : "false") : "error: " + m.error(), c.expected);
  }
}

// A data set keeps its rows its own way; the expression reads them through
// RowAccess by the indexes the resolver gave out.
TEST_F(ExpressionTest, ReadsRowsThroughRowAccess) {
  class Table : public RowAccess {
   public:
    // The cells lie row after row with two columns each, so row 2, column 1 is cells[2 * 2 + 1],
    // the last "01". The result refers into the vector, so the cells must not be moved while an
    // expression reads them.
    const Value& Column(int column) const override { return cells[current * 2 + column]; }
    std::vector<Value> cells{Value(50),   Value("01"), Value(150),
                             Value("02"), Value(120),  Value("01")};
    int current = 0;
  };
  ColumnNames names({"JE", "XMLB"});
  // The filter is parsed once and bound to indexes 0 and 1; the loop below only moves the table's
  // current row under it.
  Result<Expression> filter = Expression::Parse("je > 100 and xmlb = '01'", &names);
  ASSERT_TRUE(filter.ok()) << filter.error();
  Table table;
  std::vector<int> matching;
  for (table.current = 0; table.current < 3; ++table.current) {
    Result<bool> m = filter->Matches(&table);
    ASSERT_TRUE(m.ok()) << m.error();
    if (*m) matching.push_back(table.current);
  }
  // Row 0 fails on 50 > 100 and row 1 on "02", which leaves row 2 with 120 and "01".
  EXPECT_EQ(matching, std::vector<int>{2});
}

// The name is known, so parsing succeeds; whether a value exists for it only shows at evaluation.
TEST_F(ExpressionTest, ColumnWithoutRowIsAnError) {
  Result<Expression> e = Parse("i + 1");
  ASSERT_TRUE(e.ok());
  Result<Value> v = e->Evaluate();
  ASSERT_FALSE(v.ok());
  EXPECT_EQ(v.error(), "no current row");
  // Column i has index 3 and this row has only index 0. The message counts columns from 1 and
  // therefore says 4.
  std::vector<Value> short_row{Value(1)};
  v = e->Evaluate(short_row);
  ASSERT_FALSE(v.ok());
  EXPECT_EQ(v.error(), "column 4 is not in the row");
}

TEST_F(ExpressionTest, ParsedOnceEvaluatedManyTimesAndCopied) {
  Result<Expression> e = Parse("i * 2 + 1");
  ASSERT_TRUE(e.ok());
  Expression copy = *e;
  for (int i = 0; i < 3; ++i) {
    // The expression holds an index and not a value, so a changed cell shows up in the next
    // evaluation, giving 1, 3 and 5, for the original and the copy alike.
    row_[3] = Value(i);
    EXPECT_EQ(Describe(*e->Evaluate(row_)), "integer " + std::to_string(i * 2 + 1));
    EXPECT_EQ(Describe(*copy.Evaluate(row_)), "integer " + std::to_string(i * 2 + 1));
  }
  EXPECT_EQ(copy.text(), "i * 2 + 1");
  // An Expression that never came from Parse can still be evaluated and gives the same error text
  // that parsing a blank text gives.
  Expression empty;
  EXPECT_EQ(empty.Evaluate().error(), "empty expression");
}

// Register takes the name, the smallest and largest argument count, and the function, which
// returns a value or an error. The counts are checked before the function runs, so args[0] exists
// whenever gf_double is called. A registered function is handed NULL and decides for itself, while
// a built-in such as len answers NULL on its own. Error texts and exceptions both come back as an
// evaluation error with the function's name in front.
TEST(ExpressionFunctionRegistry, OffersFunctionsUnderTheirNames) {
  FunctionRegistry functions;
  ASSERT_TRUE(functions
                  .Register("gf_double", 1, 1,
                            [](std::span<const Value> args) -> Result<Value> {
                              if (args[0].is_null()) return Value("was null");
                              return Value(args[0].integer() * 2);
                            })
                  .ok());
  ASSERT_TRUE(functions
                  .Register("f_fail", 0, FunctionRegistry::kAnyCount,
                            [](std::span<const Value>) -> Result<Value> {
                              return Result<Value>::Error("boom");
                            })
                  .ok());
  ASSERT_TRUE(functions
                  .Register("f_throw", 0, 0,
                            [](std::span<const Value>) -> Result<Value> {
                              throw std::runtime_error("thrown");
                            })
                  .ok());
  ColumnNames names({"n"});
  std::vector<Value> row{Value()};
  struct {
    const char* text;
    const char* expected;
  } cases[] = {
      {"GF_Double(21)", "integer 42"},               // case-insensitive
      {"gf_double(gf_double(1)) + 1", "integer 5"},  // nested, inside arithmetic
      {"gf_double(n)", "text was null"},             // NULL passed as it is
      {"f_fail(1, 2, 3)", "error: f_fail: boom"},    // its error text, named
      {"f_throw()", "error: f_throw: thrown"},       // an exception stays inside
      {"gf_double(1, 2)", "error: function 'gf_double' takes 1 argument, got 2 at position 1"},
      {"abs(-1)", "integer 1"},  // built-ins still first
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Result<Expression> e = Expression::Parse(c.text, &names, &functions);
    std::string got;
    if (!e.ok()) {
      got = "error: " + e.error();
    } else {
      Result<Value> v = e->Evaluate(row);
      got = v.ok() ? Describe(*v) : "error: " + v.error();
    }
    EXPECT_EQ(got, c.expected);
  }
}

// Constant parts are computed once at parse time; a registered function may
// depend on more than its arguments, so it is called at every evaluation.
TEST(ExpressionFunctionRegistry, CalledAtEveryEvaluationEvenWithConstantArguments) {
  FunctionRegistry functions;
  // Captured by reference in the lambda below, so it must stay alive as long as the expression can
  // be evaluated.
  int calls = 0;
  ASSERT_TRUE(functions
                  .Register("f_count", 1, 1,
                            [&calls](std::span<const Value> args) -> Result<Value> {
                              ++calls;
                              return args[0];
                            })
                  .ok());
  // No column names are passed because the expression uses none. The argument 2 * 3 is constant,
  // but the call around it must stay in the tree, and with it the sum.
  Result<Expression> e = Expression::Parse("f_count(2 * 3) + 1", nullptr, &functions);
  ASSERT_TRUE(e.ok()) << e.error();
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(Describe(*e->Evaluate()), "integer 7");
  EXPECT_EQ(Describe(*e->Evaluate()), "integer 7");
  EXPECT_EQ(calls, 2);
}

// Names are lowercased before they are checked and reported, which is why "ABS" is refused as
// 'abs'. That keeps lookup unambiguous: two names differing only in case would be the same
// function to a caller.
TEST(ExpressionFunctionRegistry, RefusesBadRegistrations) {
  FunctionRegistry functions;
  auto fn = [](std::span<const Value>) -> Result<Value> { return Value(1); };
  // Must succeed first, since the F_ONE row depends on this name being taken.
  ASSERT_TRUE(functions.Register("f_one", 0, 0, fn).ok());
  struct {
    const char* name;
    int min_args, max_args;
    const char* expected;
  } cases[] = {
      {"ABS", 1, 1, "'abs' is a built-in function"},
      {"if", 3, 3, "'if' is a built-in function"},
      {"Like", 1, 1, "'like' is a keyword"},
      {"F_ONE", 0, 0, "'f_one' is already registered"},
      {"1abc", 0, 0, "invalid function name '1abc'"},
      {"", 0, 0, "invalid function name ''"},
      {"f_two", 2, 1, "invalid argument count for 'f_two'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Status s = functions.Register(c.name, c.min_args, c.max_args, fn);
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.message(), c.expected);
  }
  // Kept out of the table because the loop passes a working function for its rows.
  EXPECT_EQ(functions.Register("f_none", 0, 0, nullptr).message(),
            "no function given for 'f_none'");
}

TEST(ExpressionFunctionRegistry, ExpressionOutlivesRegistry) {
  // Needs some initial state because it is declared outside the block below; the assignment there
  // replaces this error.
  Result<Expression> e = Result<Expression>::Error("unset");
  {
    FunctionRegistry functions;
    ASSERT_TRUE(functions
                    .Register("f_seven", 0, 0,
                              [](std::span<const Value>) -> Result<Value> { return Value(7); })
                    .ok());
    e = Expression::Parse("f_seven() + 1", nullptr, &functions);
    ASSERT_TRUE(e.ok()) << e.error();
  }
  // The registry is gone by now, so the expression has to keep the function alive itself. The call
  // can't have been computed during parsing, since registered functions run at evaluation, so this
  // really exercises it.
  EXPECT_EQ(Describe(*e->Evaluate()), "integer 8");
}

// Hostile nesting is refused with a message instead of exhausting the stack.
TEST(ExpressionLimits, DeepNesting) {
  auto repeat = [](std::string_view s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
  };
  const std::string kTooDeep = "expression nested too deeply";
  ColumnNames names({"i"});
  std::vector<Value> row{Value(1)};
  struct {
    std::string text;
    bool ok;
  } cases[] = {
      {repeat("(", 90) + "1" + repeat(")", 90), true},
      {repeat("(", 100000) + "1" + repeat(")", 100000), false},
      {repeat("-", 90) + "1", true},
      {repeat("-", 100000) + "1", false},
      {repeat("not ", 100000) + "1", false},
      {repeat("abs(", 100000) + "1" + repeat(")", 100000), false},
      {"i" + repeat(" + i", 900), true},  // a long sum builds a deep tree
      {"i" + repeat(" + i", 5000), false},
      {"i" + repeat(" ^ i", 5000), false},
      {"1" + repeat(" + 1", 5000), true},  // unless it is constant and folds
  };
  for (const auto& c : cases) {
    // The texts can be several hundred thousand characters long, so only their start goes into the
    // failure message.
    SCOPED_TRACE(c.text.substr(0, 20));
    Result<Expression> e = Expression::Parse(c.text, &names);
    ASSERT_EQ(e.ok(), c.ok) << (e.ok() ? "" : e.error());
    if (c.ok) {
      // An accepted tree must also survive evaluation, not only parsing.
      EXPECT_TRUE(e->Evaluate(row).ok());
    } else {
      // Only the start of the message is compared, which leaves room for details after it.
      EXPECT_EQ(e.error().substr(0, kTooDeep.size()), kTooDeep) << e.error();
    }
  }
  Result<Expression> sum = Expression::Parse("i" + repeat(" + i", 900), &names);
  // One i plus 900 more with i = 1 gives 901, so no term was lost in the deep tree.
  EXPECT_EQ(Describe(*sum->Evaluate(row)), "integer 901");
}

TEST(ExpressionBuiltins, EveryNameIsFound) {
  // The lookup is a binary search: the table must stay sorted.
  for (int i = 0; i < detail::BuiltinCount(); ++i) {
    // Looking up each name must lead back to its own index. An entry out of order can make the
    // search turn the wrong way and miss it, and a duplicate name would return one index for both.
    const char* name = detail::BuiltinAt(i).name;
    SCOPED_TRACE(name);
    EXPECT_EQ(detail::FindBuiltin(name), i);
  }
  // Names that aren't in the table give -1, whether they would sort among the entries or, like
  // "zzz", behind a name such as year.
  EXPECT_EQ(detail::FindBuiltin("today"), -1);
  EXPECT_EQ(detail::FindBuiltin("zzz"), -1);
}

}  // namespace
}  // namespace zanq
