#pragma once
// DataSet: a tabular result held in memory and bound to a database session.
//
// Built from a DataSetDefinition (a named layout with its select) or from a
// select text (the columns and their types come from the driver). Retrieve
// runs the select on the bound session and replaces the rows; the rows are
// then read, changed, inserted, deleted, filtered, sorted and searched in
// memory (filters, sorts and finds never touch the database), and Update
// writes the new, changed and deleted rows back through the definition's
// update table and key, on the bound session and inside its current unit of
// work: the caller commits or rolls back.
//
// Rows are numbered from 1 and counted among the rows not filtered out (the
// rows a filter removes are kept and come back when the filter changes).
// Columns are addressed by name (case-insensitive) or by number (from 1);
// computed fields are addressed by name. An item read out of range, or from a
// column that does not exist, reads as NULL.
//
// Ownership: the data set refers to the bound session, which must outlive
// the binding (Bind(nullptr) drops it). Thread rules: one thread at a time,
// the thread of its session.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dataset/data_set_definition.h"
#include "platform/db/transaction.h"
#include "platform/db/value.h"
#include "platform/status.h"

namespace zanq {

class Expression;
class FunctionRegistry;

enum class RowStatus { kNotModified, kModified, kNew, kNewModified };

enum class SaveAsType {
  kCsv,        // comma-separated values, one line per row
  kSqlInsert,  // CREATE TABLE, then one INSERT per row, each ending in ";"
};

class DataSet {
 public:
  DataSet();
  // An empty data set with the definition's layout.
  explicit DataSet(DataSetDefinition definition);
  virtual ~DataSet();
  DataSet(DataSet&&) noexcept;
  DataSet& operator=(DataSet&&) noexcept;
  DataSet(const DataSet&) = delete;
  DataSet& operator=(const DataSet&) = delete;

  // Builds a layout from a select text on `session`: the select's columns
  // become the columns (names lower-cased; database names as the driver
  // reports them) with the types the database reports. The statement is run
  // once, limited to no rows, to learn its columns; '?' placeholders in it
  // are bound NULL for that. The result is bound to `session`. Retrieve then
  // binds its arguments to the placeholders in order. Only '?' is a
  // placeholder here: a ':name' (a cast "x::int", a text '10:30', an array
  // slice) stays the select's own text.
  static Result<DataSet> FromSelect(Transaction& session, std::string_view select);

  const DataSetDefinition& definition() const { return definition_; }

  // Binds the session every retrieval and write-back runs on (nullptr
  // unbinds). REQUIRES: the session outlives the binding.
  void Bind(Transaction* session) { session_ = session; }
  Transaction* session() const { return session_; }

  // Functions that filters, finds and computed fields may call besides the
  // built-in ones. REQUIRES: the registry outlives the data set; it is
  // consulted when an expression is parsed.
  void set_functions(const FunctionRegistry* functions);

  // Runs the select with `args` (in definition order; for a data set from a
  // select text, in placeholder order) and replaces every row, including the
  // filtered and deleted ones. Arguments convert to their declared types; a
  // missing argument is NULL. The current filter and sort are applied to the
  // new rows. Returns the number of rows not filtered out, or -1 when the
  // data set is not bound, the arguments do not fit, or the database reports
  // an error (the rows are then empty and error() tells why).
  long Retrieve(const std::vector<Value>& args = {});

  // Rows not filtered out.
  long RowCount() const { return static_cast<long>(visible_.size()); }
  long FilteredCount() const;
  long DeletedCount() const { return static_cast<long>(deleted_.size()); }
  // Drops every row (nothing is written back).
  void Reset();

  // Column lookup: number from 1, or 0 when there is no such column.
  int ColumnNumber(std::string_view name) const;
  int column_count() const { return static_cast<int>(definition_.columns.size()); }

  // Item access. Out of range (row or column) reads as NULL.
  Value GetItem(long row, std::string_view column) const;
  Value GetItem(long row, int column) const;
  // The item itself, without a copy (a NULL value out of range). Valid
  // until the rows, their order or the filter change.
  const Value& GetItemRef(long row, int column) const;
  std::optional<std::string> GetItemString(long row, std::string_view column) const;
  std::optional<Decimal> GetItemDecimal(long row, std::string_view column) const;
  std::optional<int64_t> GetItemNumber(long row, std::string_view column) const;
  std::optional<DateTime> GetItemDateTime(long row, std::string_view column) const;
  // The value as retrieved (before any SetItem since the last retrieval or
  // update); for a new row, the current value.
  Value GetItemOriginal(long row, std::string_view column) const;

  // Changes a value; it is converted to the column's type (text to a number
  // or datetime when it reads as one) and the row is marked changed. Fails
  // for a row or column out of range, a computed field, or a value that does
  // not convert.
  Status SetItem(long row, std::string_view column, const Value& value);
  Status SetItem(long row, int column, const Value& value);

  RowStatus GetRowStatus(long row) const;

  // Inserts an empty new row before row `before` (0 or past the end: after
  // the last row) and returns its number, or -1 when `before` is negative.
  // A new row stays visible until the next Filter.
  long InsertRow(long before = 0);
  // Moves a row to the deleted rows (written back as a DELETE when it was
  // retrieved). Fails for a row out of range.
  Status DeleteRow(long row);

  // Writes back deleted, changed and new rows, in that order, as DELETE /
  // UPDATE / INSERT statements through the update table; the WHERE clause
  // names the key columns with their values as retrieved. Stops at the first
  // failing statement. Returns 1 (the row states are then reset: everything
  // is as retrieved) or -1 (states kept; error() and the session's
  // SQLErrText tell why). Nothing is committed.
  int Update();

  // Filter: SetFilter parses the condition (an empty text removes it);
  // Filter applies the current one to every row, including the rows an
  // earlier filter removed. Rows keep their relative order.
  Status SetFilter(std::string_view condition);
  Status Filter();
  const std::string& filter_text() const { return filter_text_; }

  // Sort: "col A, col2 D" (a term without A or D is ascending; a column may
  // be given as #n). Sort is stable; NULLs come first when ascending.
  Status SetSort(std::string_view terms);
  Status Sort();
  const std::string& sort_text() const { return sort_text_; }

  // Number of the first row in from..to (inclusive, clipped to the rows; to
  // before from searches backwards) for which the condition holds; 0 when
  // none; -1 when the condition does not parse.
  long Find(std::string_view condition, long from, long to) const;

  // Layout properties, read as text: "column.count",
  // "#n.name", "#n.dbname", "#n.coltype" and "name.dbname" / "name.coltype"
  // / "name.id", "name.expression" for a computed field, "table.select".
  // "!" for a property that does not exist.
  std::string Describe(std::string_view property) const;
  // Changes layout properties; the only one supported is
  // "<computed field>.Expression='<text>'" (several may be given separated
  // by blanks). Returns "" on success, otherwise the error text (the layout
  // is then unchanged).
  std::string Modify(std::string_view command);

  // The select text as the definition holds it.
  const std::string& GetSelect() const { return definition_.select; }

  // Exports the rows not filtered out, in their order. CSV: no heading
  // line; texts in double quotes when they hold a comma, a quote or a line
  // break (quotes doubled); numbers plainly; datetimes "yyyy-mm-dd hh:mm:ss"
  // (".fff" when the milliseconds are not zero); NULL empty; lines end in
  // "\r\n". SQL: "CREATE TABLE table (...);" and one
  // "INSERT INTO table VALUES (...);" per row, texts quoted with '' doubling.
  std::string ExportCsv() const;
  std::string ExportSqlInsert(std::string_view table) const;
  // One "INSERT INTO table (COL1,COL2) VALUES (...);" per row, lines ending
  // in "\r\n", literals as in ExportSqlInsert; the columns are named by
  // their database names (the part after the last '.'), upper-cased. ""
  // without rows.
  std::string ExportInsertStatements(std::string_view table) const;
  // Writes the export to `path` (for SQL the table is the file's name
  // without folder and extension). `encode` converts the UTF-8 text to the
  // file's bytes (nullptr: written as UTF-8).
  Status SaveAs(const std::string& path, SaveAsType type,
                const std::function<Result<std::string>(std::string_view)>& encode = nullptr) const;

  // Text of the last failure of this data set (never cleared by success).
  const std::string& error() const { return error_; }

 protected:
  // Called with the text of every statement just before it is sent, and
  // with the database error text when one fails.
  virtual void OnStatement(std::string_view sql) {}
  virtual void OnDatabaseError(std::string_view text) {}

 private:
  struct Row {
    std::vector<Value> values;
    std::vector<Value> original;  // empty until the first change of a retrieved row
    bool is_new = false;
    bool modified = false;
    bool filtered = false;
  };
  struct SortKey {
    int column;  // index into the values; >= columns: computed field
    bool descending;
  };

  Row* RowAt(long row);
  const Row* RowAt(long row) const;
  // Index of a column or computed field by name: columns first, then
  // computed fields at column_count() + i; -1 when neither.
  int FieldIndex(std::string_view name) const;
  Value FieldValue(const Row& row, int field) const;
  Value EvaluateComputed(const Row& row, size_t computed) const;
  // Parses the expressions of the computed fields that have one.
  void CompileComputed();
  std::string DescribeOne(std::string_view property) const;
  void RebuildVisible();
  void ClearRows();
  Status Fail(std::string message);
  bool RunStatement(const std::string& sql, const std::vector<Value>& params);
  void StoreRetrieved(RowSet& rows);

  DataSetDefinition definition_;
  bool layout_from_driver_ = false;
  // The select with its arguments replaced by '?' and the argument index
  // bound at each placeholder (built once).
  std::string prepared_select_;
  std::vector<int> placeholder_args_;
  Status prepared_status_;

  Transaction* session_ = nullptr;
  const FunctionRegistry* functions_ = nullptr;

  std::vector<Row> rows_;          // storage; rows never move once stored
  std::vector<uint32_t> order_;    // every live row (visible or filtered), in order
  std::vector<uint32_t> visible_;  // rows not filtered out, in order
  std::vector<uint32_t> deleted_;  // retrieved rows deleted since the last update

  std::string filter_text_;
  std::shared_ptr<const Expression> filter_;
  std::string sort_text_;
  std::vector<SortKey> sort_;
  std::vector<std::shared_ptr<const Expression>> computed_;  // parallel to definition_.computed

  mutable std::string error_;  // Find reports through it too
};

// The data set class `ds`: a data set that also keeps the text of the
// statement it is about to send (`sql`, set before every statement) and the
// text of the last database error it met (`sqlerror`, set on an error and
// never cleared by a later success).
class ds : public DataSet {
 public:
  using DataSet::DataSet;
  explicit ds(DataSet&& plain) : DataSet(std::move(plain)) {}

  std::string sql;
  std::string sqlerror;

 protected:
  void OnStatement(std::string_view text) override { sql = std::string(text); }
  void OnDatabaseError(std::string_view text) override { sqlerror = std::string(text); }
};

// Replaces every ":name" of `select` that names one of `arguments` (outside
// quoted texts and comments, case-insensitively) by '?' and lists, per
// placeholder, the index of its argument. Existing '?' placeholders are
// listed as -1. Fails for ":name" that names no argument. With
// `named_arguments` false (a select text that has no named arguments), every
// ':' is left as it is and only '?' placeholders are listed.
struct PreparedSelect {
  std::string sql;
  std::vector<int> arguments;
};
Result<PreparedSelect> PrepareSelect(std::string_view select,
                                     const std::vector<DataSetArgument>& arguments,
                                     bool named_arguments = true);

}  // namespace zanq
