/*
 * Exercises a data set of typed rows, first with rows built in memory and then against a real
 * table. The in-memory tests share one five-column layout and fill it through a helper that
 * appends rows; a second helper flattens the rows into a comma list, so order and membership show
 * in one comparison. Sort and filter work in two steps: a setter checks and stores the text, and a
 * separate call applies it. The database tests bind a set to the fixture's session, retrieve, edit
 * and update, then read the table back with their own query instead of trusting the set.
 */
#include "platform/dataset/data_set.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "support/test_db.h"

namespace zanq {
namespace {

// ---------------------------------------------------------------------------
// Named arguments

TEST(PrepareSelect, TurnsNamedArgumentsIntoPlaceholders) {
  // The position in this list is what the bound vectors below refer to: as_code is 0 and al_kind
  // is 1. The first select names al_kind before as_code, so its vector is {1, 0}.
  const std::vector<DataSetArgument> args = {{"as_code", ArgumentType::kString},
                                             {"al_kind", ArgumentType::kNumber}};
  struct Case {
    const char* select;
    const char* sql;
    // One entry per placeholder in the resulting SQL, left to right: an index into args, or -1 for
    // a '?' that was already in the select and has no name.
    std::vector<int> bound;
  };
  const Case cases[] = {
      // each occurrence becomes one placeholder, in order of appearance
      {"SELECT A FROM T WHERE K = :al_kind AND C = :as_code",
       "SELECT A FROM T WHERE K = ? AND C = ?",
       {1, 0}},
      // an argument used twice is bound twice
      {"WHERE (C = :as_code OR :as_code = 'ALL')", "WHERE (C = ? OR ? = 'ALL')", {0, 0}},
      // names match case-insensitively and end at the first non-identifier character
      {"C=:AS_CODE)", "C=?)", {0}},
      // quoted texts, quoted identifiers and comments are left alone
      {"WHERE T = '23:59:59' AND \"a:as_code\" = 1 -- :as_code\n AND K = :al_kind",
       "WHERE T = '23:59:59' AND \"a:as_code\" = 1 -- :as_code\n AND K = ?",
       {1}},
      // a doubled quote stays inside the text
      {"WHERE N = 'it'':as_code' AND K = :al_kind /* :as_code */",
       "WHERE N = 'it'':as_code' AND K = ? /* :as_code */",
       {1}},
      // '::' is not an argument; a bare '?' is listed as positional
      {"SELECT X::text, ? FROM T", "SELECT X::text, ? FROM T", {-1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.select);
    Result<PreparedSelect> p = PrepareSelect(c.select, args);
    // Must stop the test on failure, because the two checks after it dereference the result.
    ASSERT_TRUE(p.ok()) << p.error();
    EXPECT_EQ(p->sql, c.sql);
    EXPECT_EQ(p->arguments, c.bound);
  }
}

TEST(PrepareSelect, RejectsUnknownArgumentsAndOpenQuotes) {
  Result<PreparedSelect> unknown = PrepareSelect("WHERE A = :as_missing", {});
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.error(), "retrieval argument :as_missing is not defined");
  Result<PreparedSelect> open = PrepareSelect("WHERE A = 'x", {});
  ASSERT_FALSE(open.ok());
  EXPECT_EQ(open.error(), "unterminated quote in select");
}

// ---------------------------------------------------------------------------
// In-memory behaviour (no database): rows inserted and set by hand.

DataSetDefinition ItemLayout() {
  // Column order matters here: tests address these columns as #1 to #5 and list values in this
  // order in the exports. The key has two parts, so code alone does not identify a row.
  DataSetDefinition d;
  d.name = "d_item";
  d.columns = {{"code", ColumnType::kChar, 10, "T_ITEM.CODE"},
               {"kind", ColumnType::kDecimal, 0, "T_ITEM.KIND"},
               {"name", ColumnType::kChar, 40, "T_ITEM.NAME"},
               {"price", ColumnType::kDecimal, 2, "T_ITEM.PRICE"},
               {"seen", ColumnType::kDateTime, 0, "T_ITEM.SEEN"}};
  // The computed field sits beside the columns and is not one of them: column.count stays 5, #6
  // does not exist, and it is absent from the CSV and SQL output.
  d.computed = {{"total", "price * kind"}};
  d.update_table = "T_ITEM";
  d.key = {"code", "kind"};
  d.updatable = {"code", "kind", "name", "price", "seen"};
  return d;
}

struct ItemRow {
  const char* code;
  int kind;
  const char* name;  // nullptr: NULL
  // Given as text so that SetItem has to convert it to the column's two decimals. It must not be
  // nullptr, since AddRows checks only name for that.
  const char* price;
};

// Appends each row with InsertRow(0) and sets four of the five columns; seen is left unset and
// reads as NULL. A failed ASSERT here returns from this helper only, so the calling test goes on
// with fewer rows than it asked for.
void AddRows(DataSet& set, const std::vector<ItemRow>& rows) {
  for (const ItemRow& r : rows) {
    long n = set.InsertRow(0);
    ASSERT_GT(n, 0);
    ASSERT_TRUE(set.SetItem(n, "code", r.code).ok());
    ASSERT_TRUE(set.SetItem(n, "kind", r.kind).ok());
    ASSERT_TRUE(set.SetItem(n, "name", r.name ? Value(r.name) : Value()).ok());
    ASSERT_TRUE(set.SetItem(n, "price", Value(r.price)).ok());
  }
}

// Rows count from 1 up to and including RowCount(), which covers only the rows that pass the
// current filter. A NULL code prints as "null" rather than as an empty entry, so an unset row
// remains visible in the comparison.
std::string Codes(const DataSet& set) {
  std::string out;
  for (long r = 1; r <= set.RowCount(); ++r) {
    if (!out.empty()) out += ",";
    out += set.GetItemString(r, "code").value_or("null");
  }
  return out;
}

TEST(DataSetItems, ReadByNameOrNumberAndConvertToTheColumnType) {
  DataSet set(ItemLayout());
  AddRows(set, {{"A1", 2, nullptr, "12.5"}});
  EXPECT_EQ(set.GetItem(1, "CODE"), Value("A1"));  // names are case-insensitive
  EXPECT_EQ(set.GetItem(1, 1), Value("A1"));
  // text set into a dec(2) column becomes a decimal showing the scale
  EXPECT_EQ(set.GetItem(1, "price").type(), ValueType::kDecimal);
  EXPECT_EQ(set.GetItem(1, "price").as_text(), "12.50");
  EXPECT_TRUE(set.GetItem(1, "name").is_null());
  EXPECT_FALSE(set.GetItemString(1, "name").has_value());
  // 12.5 * 2 gives 25. The comparison is by decimal value, so the scale of the product does not
  // matter.
  EXPECT_EQ(set.GetItemDecimal(1, "total"), Decimal::Parse("25"));  // computed on read
  // out of range reads as NULL
  EXPECT_TRUE(set.GetItem(0, "code").is_null());
  EXPECT_TRUE(set.GetItem(2, "code").is_null());
  EXPECT_TRUE(set.GetItem(1, "nosuch").is_null());
  // The layout has five columns, so number 6 is the first one out of range; the computed total
  // cannot be reached by number.
  EXPECT_TRUE(set.GetItem(1, 6).is_null());
}

TEST(DataSetItems, SetItemRejectsWhatDoesNotFit) {
  DataSet set(ItemLayout());
  AddRows(set, {{"A1", 2, "x", "1"}});
  struct Case {
    long row;
    const char* column;
    Value value;
    const char* error;
  };
  const Case cases[] = {
      {2, "code", "B", "row 2 out of range"},
      {1, "nosuch", "B", "no column nosuch"},
      {1, "total", 1, "cannot set computed field total"},
      {1, "price", "abc", "value abc does not fit column price (decimal(2))"},
      {1, "seen", "not a date", "value not a date does not fit column seen (datetime)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.column);
    Status s = set.SetItem(c.row, c.column, c.value);
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.message(), c.error);
  }
  // The rejected "abc" must not leave the cell empty or half converted: the value set by AddRows,
  // 1 shown with scale 2, is still there.
  EXPECT_EQ(set.GetItemString(1, "price"), "1.00");  // unchanged
}

TEST(DataSetRows, InsertBeforeAndDelete) {
  DataSet set(ItemLayout());
  AddRows(set, {{"A", 1, "a", "1"}, {"C", 1, "c", "1"}});
  // A positive row number inserts before that row, so the new row becomes row 2 and C moves to row
  // 3. The return value is the new row's number, and -1 reports a position that is not accepted.
  EXPECT_EQ(set.InsertRow(2), 2);
  ASSERT_TRUE(set.SetItem(2, "code", "B").ok());
  EXPECT_EQ(Codes(set), "A,B,C");
  EXPECT_EQ(set.InsertRow(-1), -1);
  ASSERT_TRUE(set.DeleteRow(1).ok());
  EXPECT_EQ(Codes(set), "B,C");
  // Only B and C remain after the first delete, so row 3 no longer exists; row numbers close up at
  // once.
  EXPECT_EQ(set.DeleteRow(3).message(), "row 3 out of range");
  // a deleted new row is simply gone: nothing to write back
  EXPECT_EQ(set.DeletedCount(), 0);
}

TEST(DataSetSort, OrdersByTermsStablyWithNullsFirst) {
  struct Case {
    const char* sort;
    const char* codes;
  };
  // The totals (price * kind) are A 1, B 6, C 9, D 6 and E 5. With "total A, code D" the tie at 6
  // is settled by descending code, which puts D before B and gives A,E,D,B,C. With "kind" alone,
  // A, C and E tie at 1 and stay in the order they were inserted.
  const Case cases[] = {
      // one term, ascending by default; ties keep their order (stable)
      {"kind", "A,C,E,B,D"},
      {"kind D", "B,D,A,C,E"},
      // two terms
      {"kind A, price D", "C,E,A,B,D"},
      // NULL first ascending, last descending
      {"name A", "D,A,B,C,E"},
      {"name D", "E,C,B,A,D"},
      // by number, by a computed field, spelled out
      {"#2 desc, #1 asc", "B,D,A,C,E"},
      {"total A, code D", "A,E,D,B,C"},
      // the empty sort keeps the order
      {"", "A,B,C,D,E"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sort);
    // A new set for each case, because the sort is stable: rows left over from the previous case's
    // order would change how ties come out.
    DataSet set(ItemLayout());
    AddRows(set, {{"A", 1, "a", "1"},
                  {"B", 2, "b", "3"},
                  {"C", 1, "c", "9"},
                  {"D", 2, nullptr, "3"},
                  {"E", 1, "e", "5"}});
    ASSERT_TRUE(set.SetSort(c.sort).ok());
    ASSERT_TRUE(set.Sort().ok());
    EXPECT_EQ(Codes(set), c.codes);
  }
}

TEST(DataSetSort, RejectsUnknownColumnsAndOrders) {
  DataSet set(ItemLayout());
  EXPECT_EQ(set.SetSort("nosuch A").message(), "no column nosuch to sort by");
  EXPECT_EQ(set.SetSort("kind X").message(), "bad sort order \"X\" in \"kind X\"");
  EXPECT_EQ(set.SetSort("kind,").message(), "empty sort term in \"kind,\"");
  EXPECT_EQ(set.SetSort("#9").message(), "no column #9 to sort by");
}

TEST(DataSetFilter, KeepsFilteredRowsAndRestoresThem) {
  DataSet set(ItemLayout());
  AddRows(set,
          {{"A", 1, "a", "1"}, {"B", 2, "b", "3"}, {"C", 1, nullptr, "9"}, {"D", 2, "d", "3"}});
  ASSERT_TRUE(set.SetFilter("kind = 1").ok());
  // SetFilter only stores the condition; the rows move when Filter runs. Filtered rows leave
  // RowCount and are counted by FilteredCount, so the two add up to the four rows here.
  ASSERT_TRUE(set.Filter().ok());
  EXPECT_EQ(Codes(set), "A,C");
  EXPECT_EQ(set.RowCount(), 2);
  EXPECT_EQ(set.FilteredCount(), 2);
  // a second filter looks at every row, including those the first removed
  ASSERT_TRUE(set.SetFilter("price = 3 and code <> 'B'").ok());
  // Price 3 holds for B and D, and the second condition drops B. Both had been removed by the
  // first filter, so D can appear only if filtering starts again from all rows.
  ASSERT_TRUE(set.Filter().ok());
  EXPECT_EQ(Codes(set), "D");
  // a NULL condition does not pass
  ASSERT_TRUE(set.SetFilter("name like '%'").ok());
  // C has a NULL name, so the comparison yields NULL instead of true even though '%' matches any
  // text.
  ASSERT_TRUE(set.Filter().ok());
  EXPECT_EQ(Codes(set), "A,B,D");
  // the empty filter brings every row back, in its order
  ASSERT_TRUE(set.SetFilter("").ok());
  ASSERT_TRUE(set.Filter().ok());
  EXPECT_EQ(Codes(set), "A,B,C,D");
  EXPECT_EQ(set.FilteredCount(), 0);
}

TEST(DataSetFilter, SortReachesFilteredRowsToo) {
  DataSet set(ItemLayout());
  AddRows(set, {{"C", 1, "c", "1"}, {"B", 2, "b", "1"}, {"A", 1, "a", "1"}});
  ASSERT_TRUE(set.SetFilter("kind = 1").ok());
  ASSERT_TRUE(set.Filter().ok());
  ASSERT_TRUE(set.SetSort("code A").ok());
  // B is filtered out while this sort runs. Once the filter is cleared it comes back between A and
  // C without another sort, which shows that the sort had placed it too.
  ASSERT_TRUE(set.Sort().ok());
  EXPECT_EQ(Codes(set), "A,C");
  ASSERT_TRUE(set.SetFilter("").ok());
  ASSERT_TRUE(set.Filter().ok());
  EXPECT_EQ(Codes(set), "A,B,C");
}

TEST(DataSetFilter, BadConditionLeavesTheFilterAsItWas) {
  DataSet set(ItemLayout());
  AddRows(set, {{"A", 1, "a", "1"}, {"B", 2, "b", "1"}});
  ASSERT_TRUE(set.SetFilter("kind = 2").ok());
  Status bad = set.SetFilter("kind = = 2");
  ASSERT_FALSE(bad.ok());
  // rfind with position 0 is a prefix test. Only the part naming the filter is pinned; the reason
  // after it comes from the expression parser and may be worded freely.
  EXPECT_EQ(bad.message().rfind("filter \"kind = = 2\": ", 0), 0u) << bad.message();
  EXPECT_EQ(set.filter_text(), "kind = 2");
  // Applying the filter after the failed SetFilter shows that the compiled condition survived as
  // well as its text: kind = 2 still selects B.
  ASSERT_TRUE(set.Filter().ok());
  EXPECT_EQ(Codes(set), "B");
  EXPECT_FALSE(set.SetFilter("nosuch = 1").ok());
}

TEST(DataSetFind, SearchesTheRangeEitherWay) {
  DataSet set(ItemLayout());
  AddRows(set, {{"A", 1, "a", "1"}, {"B", 2, "b", "3"}, {"C", 1, "c", "9"}, {"D", 2, "d", "3"}});
  struct Case {
    const char* condition;
    // The search includes both ends and runs backwards when from is greater than to. found is the
    // row number, or 0 when no row in the range matches. Kinds are 1, 2, 1, 2, so searching for 2
    // from row 4 down to 1 hits row 4 at once.
    long from, to, found;
  };
  const Case cases[] = {
      {"kind = 2", 1, 4, 2},     // first match
      {"kind = 2", 3, 4, 4},     // from row 3 on
      {"kind = 2", 1, 1, 0},     // none in range
      {"kind = 2", 4, 1, 4},     // backwards from the end
      {"kind = 1", 2, 1, 1},     // backwards
      {"kind = 2", 1, 99, 2},    // end beyond the rows is clipped
      {"kind = 2", 9, 99, 0},    // start beyond the rows
      {"code = 'C'", 0, 4, 3},   // start before row 1
      {"price > 100", 1, 4, 0},  // no row at all
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.condition) + " " + std::to_string(c.from) + ".." +
                 std::to_string(c.to));
    EXPECT_EQ(set.Find(c.condition, c.from, c.to), c.found);
  }
  // A condition that does not parse gives -1, distinct from the 0 of a search without a match.
  EXPECT_EQ(set.Find("kind = (", 1, 4), -1);
}

TEST(DataSetModify, SetsTheComputedFieldExpression) {
  DataSetDefinition def;
  def.name = "d_compute";
  def.columns = {{"col_1", ColumnType::kChar, 10, "COL_1"}};
  def.computed = {{"com_1", ""}};
  DataSet set(def);
  ASSERT_EQ(set.InsertRow(0), 1);
  EXPECT_TRUE(set.GetItem(1, "com_1").is_null());  // no expression yet
  struct Case {
    const char* command;
    const char* error;  // "" when accepted
    const char* value;  // com_1 of row 1 afterwards
  };
  // These cases depend on their order, as they all run on one set: the third leaves "2 / 4", and
  // each rejected command after it must still read 0.5. Columns in the messages count from 1. In
  // the command with 'a', the quote before the a is character 30 and closes the value, so the
  // unexpected text starts at 31; the unterminated command is 19 characters long and is reported
  // at 20, just past its end.
  const Case cases[] = {
      {"com_1.Expression='(1 + 2) * 3'", "", "9"},
      {"com_1.Expression='if(1 > 2, 10, 20)'", "", "20"},
      // the expression is evaluated on every read
      {"com_1.expression=\"2 / 4\"", "", "0.5"},
      // a quote inside the expression ends the value early: rejected, unchanged
      {"com_1.Expression='if(col_1 = 'a', 1, 2)'",
       "Line 1 Column 31: unexpected text after the quoted value", "0.5"},
      {"com_1.Expression='1 +'", "*", "0.5"},  // syntax error from the expression
      {"com_9.Expression='1'", "Unknown object com_9", "0.5"},
      {"com_1.Color='1'", "Unknown property com_1.Color", "0.5"},
      {"com_1.Expression='1", "Line 1 Column 20: unterminated quoted value", "0.5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    std::string error = set.Modify(c.command);
    // "*" marks a case where only the start of the message is checked, since the rest comes from
    // the expression parser.
    if (std::string(c.error) == "*") {
      EXPECT_EQ(error.rfind("Expression is not valid: ", 0), 0u) << error;
    } else {
      EXPECT_EQ(error, c.error);
    }
    EXPECT_EQ(set.GetItem(1, "com_1").as_text(), c.value);
  }
  // The source text is that of the last accepted command; none of the rejected ones replaced it.
  EXPECT_EQ(set.Describe("com_1.expression"), "2 / 4");
}

TEST(DataSetDescribe, ReadsLayoutProperties) {
  DataSet set(ItemLayout());
  struct Case {
    const char* property;
    const char* value;
  };
  const Case cases[] = {
      {"column.count", "5"},
      {"#1.name", "code"},
      {"#1.dbname", "T_ITEM.CODE"},
      {"#1.coltype", "char(10)"},
      {"#4.coltype", "decimal(2)"},
      {"#5.coltype", "datetime"},
      {"PRICE.dbname", "T_ITEM.PRICE"},
      {"kind.id", "2"},
      {"kind.key", "yes"},
      {"price.key", "no"},
      {"total.type", "compute"},
      {"total.expression", "price * kind"},
      {"table.updatetable", "T_ITEM"},
      {"#6.name", "!"},
      {"nosuch.dbname", "!"},
      {"#1.name #2.name", "code\nkind"},  // several at once, one per line
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.property);
    // An unknown object or column number answers "!" instead of failing. Names match in any case,
    // so PRICE finds price, and id is the column's number counted from 1.
    EXPECT_EQ(set.Describe(c.property), c.value);
  }
}

TEST(DataSetExport, CsvQuotesOnlyWhatNeedsIt) {
  DataSet set(ItemLayout());
  AddRows(set,
          {{"A1", 2, "plain", "1.5"}, {"B,2", 1, "say \"hi\"", "-3"}, {"C3", 0, nullptr, "0"}});
  ASSERT_TRUE(set.SetItem(1, "seen", *DateTime::FromDate(2024, 3, 1)).ok());
  ASSERT_TRUE(set.SetItem(2, "seen", "2024-03-01 08:09:10.250").ok());
  // The fraction of a second is written only when there is one: midnight ends at the seconds, the
  // second row keeps .250. NULL becomes an empty field, which leaves the last row ending in a
  // comma. Inner quotes are doubled within the quoted field.
  EXPECT_EQ(set.ExportCsv(),
            "A1,2,plain,1.50,2024-03-01 00:00:00\r\n"
            "\"B,2\",1,\"say \"\"hi\"\"\",-3.00,2024-03-01 08:09:10.250\r\n"
            "C3,0,,0.00,\r\n");
  // filtered rows are not exported
  ASSERT_TRUE(set.SetFilter("kind > 0").ok());
  ASSERT_TRUE(set.Filter().ok());
  EXPECT_EQ(set.ExportCsv().find("C3"), std::string::npos);
}

TEST(DataSetExport, SqlScriptHasOneLeadingStatementAndOneInsertPerRow) {
  DataSet set(ItemLayout());
  AddRows(set, {{"A1", 2, "O'Brien", "1.5"}, {"B2", 1, nullptr, "3"}});
  // The column names in the CREATE statement are the database names without their table prefix,
  // T_ITEM.CODE becoming CODE. A decimal column turns into numeric(18, scale), so kind gets scale
  // 0 and price 2. The quote in O'Brien is doubled, and unset values are written as NULL without
  // quotes.
  EXPECT_EQ(set.ExportSqlInsert("T_COPY"),
            "CREATE TABLE T_COPY (CODE char(10), KIND numeric(18,0), NAME char(40), "
            "PRICE numeric(18,2), SEEN datetime);\r\n"
            "INSERT INTO T_COPY VALUES ('A1', 2, 'O''Brien', 1.50, NULL);\r\n"
            "INSERT INTO T_COPY VALUES ('B2', 1, NULL, 3.00, NULL);\r\n");
}

TEST(DataSetExport, SaveAsWritesTheFileNamedTable) {
  DataSet set(ItemLayout());
  AddRows(set, {{"A1", 2, "x", "1"}});
  // The file name without directory and extension becomes the table name in the script, which is
  // why it has to be a plain identifier here.
  const std::string path = ::testing::TempDir() + "/zanq_export_T_SAVED.sql";
  ASSERT_TRUE(set.SaveAs(path, SaveAsType::kSqlInsert).ok());
  // Binary mode keeps the "\r\n" line ends as written; a text stream could turn them into "\n" on
  // some platforms and the comparison would fail.
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), set.ExportSqlInsert("zanq_export_T_SAVED"));
  std::remove(path.c_str());
  Status bad = set.SaveAs("/nonexistent-dir/x.csv", SaveAsType::kCsv);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.message(), "cannot open /nonexistent-dir/x.csv for writing");
}

// ---------------------------------------------------------------------------
// Against a database

class DataSetDbTest : public testing::DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    // A skip or fatal failure inside the base SetUp only returns from that function, so it has to
    // be checked here before the connection is used.
    if (IsSkipped() || HasFatalFailure()) return;
    session_ = db().Connect();
    ASSERT_TRUE(session_->connected()) << session_->SQLErrText;
    Exec(
        "CREATE TABLE T_ITEM (CODE VARCHAR(10) NOT NULL, KIND DECIMAL(3,0) NOT NULL,"
        " NAME VARCHAR(40), PRICE DECIMAL(18,2), SEEN TIMESTAMP, PRIMARY KEY (CODE, KIND))");
    Exec("INSERT INTO T_ITEM (CODE, KIND, NAME, PRICE) VALUES ('A', 1, 'apple', 1.5)");
    Exec("INSERT INTO T_ITEM (CODE, KIND, NAME, PRICE) VALUES ('B', 2, 'pear', 3)");
    Exec("INSERT INTO T_ITEM (CODE, KIND, NAME, PRICE) VALUES ('C', 1, NULL, 9)");
  }

  // Fails the test when the statement leaves a nonzero SQLCode, but the ASSERT returns from this
  // helper only; a caller that needs to stop must check for itself.
  void Exec(const std::string& sql, const std::vector<Value>& params = {}) {
    session_->Execute(sql, params);
    ASSERT_EQ(session_->SQLCode, 0) << sql << ": " << session_->SQLErrText;
  }

  // The rows of T_ITEM as "code/kind/name/price;..." in code order.
  std::string TableRows() {
    // Reads through the session directly, so the result does not depend on the data set under
    // test. If the query fails, its error text is returned and shows up in the failed comparison.
    Result<RowSet> rows =
        session_->Query("SELECT CODE, KIND, NAME, PRICE FROM T_ITEM ORDER BY CODE, KIND");
    if (!rows.ok()) return rows.error();
    std::string out;
    for (const auto& r : rows->rows) {
      if (!out.empty()) out += ";";
      // Prices are normalized so that 1.50 and 1.5 print alike whatever scale the column returns.
      // A NULL price prints as -1, a value none of the test rows uses, while a NULL name prints as
      // "null".
      out += r[0].as_text() + "/" + r[1].as_text() + "/" +
             (r[2].is_null() ? "null" : r[2].as_text()) + "/" +
             r[3].as_decimal().value_or(Decimal(-1)).Normalized().ToString();
    }
    return out;
  }

  // The default select uses al_kind twice: a kind picks its own rows, and 0 makes the second
  // condition true for every row. It returns five columns in the order of ItemLayout; a select
  // given instead must return as many as the layout has, or Retrieve fails. The stored sort orders
  // retrieved rows by code.
  static DataSetDefinition Layout(std::string select =
                                      "SELECT CODE, KIND, NAME, PRICE, SEEN"
                                      " FROM T_ITEM WHERE KIND = :al_kind"
                                      " OR CAST(:al_kind AS INTEGER) = 0") {
    DataSetDefinition d = ItemLayout();
    d.arguments = {{"al_kind", ArgumentType::kNumber}};
    d.select = std::move(select);
    d.sort = "code A";
    return d;
  }

  // Owned by the fixture. Data sets receive the raw pointer through Bind, and those declared in a
  // test body are destroyed before the fixture is.
  std::unique_ptr<Transaction> session_;
};

TEST_P(DataSetDbTest, RetrieveBindsArgumentsAndSorts) {
  DataSet set(Layout());
  set.Bind(session_.get());
  struct Case {
    Value kind;
    long rows;
    const char* codes;
  };
  const Case cases[] = {
      {1, 2, "A,C"},    // the argument used twice is bound twice
      {0, 3, "A,B,C"},  // the second use selects everything
      {"2", 1, "B"},    // a number given as text converts
      {7, 0, ""},       // no rows is 0, not an error
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind.as_text());
    // One set serves all cases, so each Retrieve has to replace the rows of the one before; if
    // they were kept, the counts would add up.
    EXPECT_EQ(set.Retrieve({c.kind}), c.rows) << set.error();
    EXPECT_EQ(Codes(set), c.codes);
  }
  ASSERT_EQ(set.Retrieve({0}), 3);
  EXPECT_EQ(set.GetItem(1, "price").as_text(), "1.50");
  EXPECT_EQ(set.GetItem(1, "kind").type(), ValueType::kDecimal);
  EXPECT_TRUE(set.GetItem(3, "name").is_null());
  EXPECT_EQ(set.GetRowStatus(1), RowStatus::kNotModified);
}

TEST_P(DataSetDbTest, RetrieveFailures) {
  DataSet unbound(Layout());
  EXPECT_EQ(unbound.Retrieve({1}), -1);
  EXPECT_EQ(unbound.error(), "data set is not bound to a session");

  DataSet set(Layout());
  set.Bind(session_.get());
  EXPECT_EQ(set.Retrieve({"x"}), -1);
  EXPECT_EQ(set.error(), "retrieval argument al_kind does not convert to a number: x");
  EXPECT_EQ(set.Retrieve({1, 2}), -1);
  EXPECT_EQ(set.error(), "too many retrieval arguments: 2 given, 1 expected");

  // The statement itself is valid and runs; the failure comes from comparing its single column
  // with the five of the layout, and no rows are kept.
  DataSet narrow(Layout("SELECT CODE FROM T_ITEM WHERE KIND = :al_kind"));
  narrow.Bind(session_.get());
  EXPECT_EQ(narrow.Retrieve({1}), -1);
  EXPECT_EQ(narrow.error(), "the select of d_item returns 1 columns, the layout has 5");
  EXPECT_EQ(narrow.RowCount(), 0);
}

TEST_P(DataSetDbTest, DsKeepsTheLastStatementAndTheLastError) {
  // The arguments are fine, so the statement reaches the database and fails there on the missing
  // table. That lets the test see both the text sent, with its placeholder, and the database's
  // error.
  ds set(Layout("SELECT CODE, KIND, NAME, PRICE, SEEN FROM T_NOSUCH WHERE KIND = :al_kind"));
  set.Bind(session_.get());
  EXPECT_EQ(set.Retrieve({1}), -1);
  EXPECT_EQ(set.sql, "SELECT CODE, KIND, NAME, PRICE, SEEN FROM T_NOSUCH WHERE KIND = ?");
  EXPECT_FALSE(set.sqlerror.empty());
  EXPECT_EQ(set.sqlerror, session_->SQLErrText);
  const std::string first_error = set.sqlerror;

  ds good(Layout());
  good.Bind(session_.get());
  // Seeded by hand, because a new set has no earlier error to keep and the check after Retrieve
  // would show nothing.
  good.sqlerror = first_error;
  ASSERT_EQ(good.Retrieve({1}), 2);
  EXPECT_EQ(good.sqlerror, first_error);  // a success does not clear it
  ASSERT_TRUE(good.SetItem(1, "name", "APPLE").ok());
  // Update answers 1 for success, not a count of rows: it gives the same 1 after several
  // statements and after none.
  ASSERT_EQ(good.Update(), 1);
  EXPECT_EQ(good.sql.rfind("UPDATE T_ITEM SET ", 0), 0u) << good.sql;
}

TEST_P(DataSetDbTest, UpdateWritesChangedNewAndDeletedRowsByTheRetrievedKey) {
  DataSet set(Layout());
  set.Bind(session_.get());
  ASSERT_EQ(set.Retrieve({0}), 3);
  // change the key of A: the row is found by its key as retrieved
  ASSERT_TRUE(set.SetItem(1, "code", "A2").ok());
  ASSERT_TRUE(set.SetItem(1, "price", Value("2.25")).ok());
  // The original value is kept beside the new one. The UPDATE must look for code A, since no row
  // with A2 exists in the table yet.
  EXPECT_EQ(set.GetItemOriginal(1, "code"), Value("A"));
  EXPECT_EQ(set.GetRowStatus(1), RowStatus::kModified);
  ASSERT_TRUE(set.DeleteRow(2).ok());  // B
  // With B deleted the set holds A2 and C, so the appended row becomes row 3.
  long n = set.InsertRow(0);
  ASSERT_TRUE(set.SetItem(n, "code", "D").ok());
  ASSERT_TRUE(set.SetItem(n, "kind", 3).ok());
  ASSERT_TRUE(set.SetItem(n, "name", "plum").ok());
  EXPECT_EQ(set.GetRowStatus(n), RowStatus::kNewModified);
  set.InsertRow(0);  // a new row with nothing set is not written
  EXPECT_EQ(set.Update(), 1) << set.error();
  // Three statements show in this text: A renamed and repriced, B gone, D added. D's price was not
  // set, hence the -1.
  EXPECT_EQ(TableRows(), "A2/1/apple/2.25;C/1/null/9;D/3/plum/-1");
  // everything is now as retrieved: a second update writes nothing
  EXPECT_EQ(set.GetRowStatus(1), RowStatus::kNotModified);
  EXPECT_EQ(set.GetItemOriginal(1, "code"), Value("A2"));
  EXPECT_EQ(set.DeletedCount(), 0);
  // Were the key as retrieved still A, or D still counted as new, this second call would fail or
  // insert a duplicate.
  EXPECT_EQ(set.Update(), 1);
}

TEST_P(DataSetDbTest, UpdateRunsInTheCallersUnitOfWork) {
  DataSet set(Layout());
  set.Bind(session_.get());
  ASSERT_EQ(set.Retrieve({0}), 3);
  // Must come before Update: with autocommit on, the change to row 3 would be permanent before
  // Rollback could undo it. Autocommit goes back on once the rollback is done.
  session_->SetAutoCommit(false);
  ASSERT_TRUE(set.SetItem(3, "name", "cherry").ok());
  ASSERT_EQ(set.Update(), 1);
  session_->Rollback();
  session_->SetAutoCommit(true);
  EXPECT_EQ(TableRows(), "A/1/apple/1.5;B/2/pear/3;C/1/null/9");
}

TEST_P(DataSetDbTest, FailedUpdateKeepsTheRowStates) {
  DataSet set(Layout());
  set.Bind(session_.get());
  ASSERT_EQ(set.Retrieve({0}), 3);
  long n = set.InsertRow(0);
  ASSERT_TRUE(set.SetItem(n, "code", "A").ok());  // duplicate key
  ASSERT_TRUE(set.SetItem(n, "kind", 1).ok());
  EXPECT_EQ(set.Update(), -1);
  EXPECT_FALSE(set.error().empty());
  EXPECT_EQ(set.error(), session_->SQLErrText);
  // The row stays new and modified after the failure, so a later Update would try to write it
  // again instead of taking it as stored.
  EXPECT_EQ(set.GetRowStatus(n), RowStatus::kNewModified);

  DataSetDefinition read_only = Layout();
  read_only.update_table.clear();
  DataSet ro(read_only);
  ro.Bind(session_.get());
  ASSERT_EQ(ro.Retrieve({0}), 3);
  // The missing update table matters only when there is something to write, so a set that is
  // merely read can still be passed to Update.
  EXPECT_EQ(ro.Update(), 1);  // nothing changed: nothing to refuse
  ASSERT_TRUE(ro.SetItem(1, "name", "x").ok());
  EXPECT_EQ(ro.Update(), -1);
  EXPECT_EQ(ro.error(), "data set d_item is not updatable");
}

TEST_P(DataSetDbTest, FiltersSortsAndFindsNeverTouchTheDatabase) {
  DataSet set(Layout());
  set.Bind(session_.get());
  ASSERT_EQ(set.Retrieve({0}), 3);
  int statements = 0;
  // Runs for each statement sent through the session, and returning Ok lets it proceed. It is
  // installed after the first Retrieve so that the count starts at zero for the work in memory.
  session_->set_statement_hook([&](std::string_view) {
    ++statements;
    return Status::Ok();
  });
  ASSERT_TRUE(set.SetFilter("kind = 1").ok());
  ASSERT_TRUE(set.Filter().ok());
  ASSERT_TRUE(set.SetSort("code D").ok());
  ASSERT_TRUE(set.Sort().ok());
  // The filter leaves A and C, and the descending sort puts C first, so A is row 2.
  EXPECT_EQ(set.Find("code = 'A'", 1, set.RowCount()), 2);
  EXPECT_EQ(statements, 0);
  // the current filter and sort apply to the next retrieval too
  EXPECT_EQ(set.Retrieve({0}), 2);
  EXPECT_EQ(Codes(set), "C,A");
  // The hook holds a reference to the local counter, and the session outlives this function, so it
  // is removed before the counter goes away.
  session_->set_statement_hook(nullptr);
}

TEST_P(DataSetDbTest, FromSelectTakesColumnsFromTheDatabase) {
  // The session is passed in here, so no separate Bind is needed before Retrieve. The bare '?'
  // takes the first retrieval argument by position, and column names come out in lower case.
  Result<DataSet> made = DataSet::FromSelect(
      *session_, "SELECT CODE, PRICE, KIND FROM T_ITEM WHERE KIND = ? ORDER BY CODE;");
  ASSERT_TRUE(made.ok()) << made.error();
  DataSet& set = *made;
  EXPECT_EQ(set.Describe("column.count"), "3");
  EXPECT_EQ(set.Describe("#1.name"), "code");
  // Only the type's start is checked, leaving the scale that the database reports open.
  EXPECT_EQ(set.Describe("#2.coltype").rfind("decimal", 0), 0u) << set.Describe("#2.coltype");
  ASSERT_EQ(set.Retrieve({1}), 2) << set.error();
  EXPECT_EQ(set.GetItemString(2, "code"), "C");
  EXPECT_EQ(set.GetItemDecimal(1, "price"), Decimal::Parse("1.5"));
  EXPECT_EQ(set.ExportCsv().substr(0, 2), "A,");

  Result<DataSet> bad = DataSet::FromSelect(*session_, "SELECT NOSUCH FROM T_ITEM");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), session_->SQLErrText);
}

TEST_P(DataSetDbTest, SqlScriptRoundTripsThroughTheDatabase) {
  DataSet set(Layout());
  set.Bind(session_.get());
  ASSERT_EQ(set.Retrieve({0}), 3);
  std::string script = set.ExportSqlInsert("T_ITEM");
  // the data services drop the leading statement and name the columns
  script = script.substr(script.find(';') + 1);
  Exec("DELETE FROM T_ITEM");
  // Each pass cuts one statement from INSERT up to its ";\r\n", without the semicolon, and moves
  // on from there; the loop ends when no further INSERT is found. This relies on the test data
  // containing neither of those texts inside a value.
  for (size_t at = 0; (at = script.find("INSERT", at)) != std::string::npos;) {
    size_t end = script.find(";\r\n", at);
    std::string insert = script.substr(at, end - at);
    insert.insert(insert.find("VALUES"), "(CODE,KIND,NAME,PRICE,SEEN) ");
    Exec(insert);
    at = end;
  }
  // The table was emptied before the loop, so these rows can only have come from the script; they
  // match what SetUp inserted, including the NULL name.
  EXPECT_EQ(TableRows(), "A/1/apple/1.5;B/2/pear/3;C/1/null/9");
}

ZANQ_INSTANTIATE_DB_TEST(DataSetDbTest);

}  // namespace
}  // namespace zanq
