// Layouts from select texts, write-back, exports and layout properties.

#include <algorithm>
#include <cctype>
#include <fstream>

#include "platform/dataset/data_set.h"
#include "platform/dataset/data_set_internal.h"

namespace zanq {

using data_set_internal::DbColumnName;
using data_set_internal::EqualsNoCase;

// ---------------------------------------------------------------------------
// Layout from a select text

namespace {

// The select without trailing blanks and semicolons, so that a row limit can
// be appended.
std::string_view StripTail(std::string_view text) {
  // Trimming again after each semicolon handles tails such as "; ;", where blanks stand between
  // them.
  text = data_set_internal::Trim(text);
  while (!text.empty() && text.back() == ';')
    text = data_set_internal::Trim(text.substr(0, text.size() - 1));
  return text;
}

// Needs a blank right after the keyword and at least one more character. A text that begins
// otherwise, for example with WITH or with a line break after "select", returns false and is run
// by FromSelect without a row limit.
bool StartsWithSelect(std::string_view text) {
  return text.size() > 7 && EqualsNoCase(text.substr(0, 7), "select ");
}

}  // namespace

// Builds a data set with a layout but no rows: the query serves only to learn the columns. The
// result keeps a pointer to the session, so the session must outlive its use there. Named
// arguments are off, so ":name" stays in the text and only '?' counts as a placeholder.
Result<DataSet> DataSet::FromSelect(Transaction& session, std::string_view select) {
  std::string_view body = StripTail(select);
  if (body.empty()) return Result<DataSet>::Error("empty select");
  Result<PreparedSelect> prepared = PrepareSelect(body, {}, /*named_arguments=*/false);
  if (!prepared.ok()) return prepared.status();
  // One NULL for each '?', so that the statement can run before real values are known; only the
  // column descriptions are used.
  std::vector<Value> nulls(prepared->arguments.size());

  // Learn the columns without fetching rows where the text allows a limit;
  // a text the limit does not fit (its own limit, a trailing clause the
  // dialect cannot extend) is run as it is.
  Result<RowSet> described = Status::Error("not run");
  if (StartsWithSelect(prepared->sql)) {
    described = session.Query(session.dialect().LimitRows(prepared->sql, 0), nulls);
  }
  if (!described.ok()) described = session.Query(prepared->sql, nulls);
  if (!described.ok()) return described.status();

  DataSetDefinition definition;
  definition.select = std::string(body);
  for (const ColumnInfo& info : described->columns) {
    DataSetColumn column;
    // The lower-case name is what callers address the column by, while db_name keeps the spelling
    // the driver reported.
    column.name = data_set_internal::Lower(info.name);
    column.db_name = info.name;
    data_set_internal::SetTypeFromDriver(column, info.type);
    definition.columns.push_back(std::move(column));
  }
  DataSet out;
  out.definition_ = std::move(definition);
  out.layout_from_driver_ = true;
  // The SQL is moved out only here, after its last use in the queries above. The placeholder list
  // goes along with it, since the two are only meaningful together.
  out.prepared_select_ = std::move(prepared->sql);
  out.placeholder_args_ = std::move(prepared->arguments);
  out.session_ = &session;
  return out;
}

// ---------------------------------------------------------------------------
// Write-back

bool DataSet::RunStatement(const std::string& sql, const std::vector<Value>& params) {
  // OnStatement sees the text before it runs, and error_ is set before OnDatabaseError is called.
  // Any nonzero SQLCode counts as failure and makes Update stop.
  OnStatement(sql);
  session_->Execute(sql, params);
  if (session_->SQLCode == 0) return true;
  error_ = session_->SQLErrText;
  OnDatabaseError(error_);
  return false;
}

// Writes deleted rows first, then new and changed rows in the sequence of order_, and returns 1 on
// success or -1 at the first failure. Deleting first frees a key that a new row may use again. No
// commit or rollback is issued here, so that stays with the caller.
int DataSet::Update() {
  if (session_ == nullptr) {
    (void)Fail("data set is not bound to a session");
    return -1;
  }
  const DataSetDefinition& def = definition_;
  bool has_changes = !deleted_.empty();
  for (uint32_t index : order_) {
    const Row& r = rows_[index];
    if (r.modified) has_changes = true;
  }
  // Tested before the update table, so a read-only data set without changes still succeeds.
  if (!has_changes) return 1;
  if (def.update_table.empty()) {
    (void)Fail("data set " + def.name + " is not updatable");
    return -1;
  }

  std::vector<int> key_columns, update_columns, insert_columns;
  for (const std::string& name : def.key) {
    // ColumnNumber counts from 1 and gives 0 for an unknown name, while the lists hold 0-based
    // indexes into Row::values. All names are resolved before the first statement, so a wrong
    // layout writes nothing.
    int n = ColumnNumber(name);
    if (n == 0) {
      (void)Fail("key column " + name + " is not in the layout");
      return -1;
    }
    key_columns.push_back(n - 1);
  }
  for (const std::string& name : def.updatable) {
    int n = ColumnNumber(name);
    if (n == 0) {
      (void)Fail("updatable column " + name + " is not in the layout");
      return -1;
    }
    update_columns.push_back(n - 1);
  }
  // A new row is inserted with its key too: a key that is not updatable
  // (set once, from a counter) must still reach the table.
  insert_columns = update_columns;
  for (int k : key_columns) {
    if (std::find(insert_columns.begin(), insert_columns.end(), k) == insert_columns.end()) {
      insert_columns.push_back(k);
    }
  }

  // WHERE clause naming the key columns with their values as retrieved; a
  // NULL key value is matched with IS NULL.
  auto where = [&](const std::vector<Value>& values, std::string& sql, std::vector<Value>& params) {
    sql += " WHERE ";
    for (size_t k = 0; k < key_columns.size(); ++k) {
      if (k > 0) sql += " AND ";
      const Value& v = values[key_columns[k]];
      sql += DbColumnName(def.columns[key_columns[k]]);
      // In SQL "= NULL" is never true, so a NULL key needs its own form and binds no parameter.
      if (v.is_null()) {
        sql += " IS NULL";
      } else {
        sql += " = ?";
        params.push_back(v);
      }
    }
  };
  // Asked only for deletes and updates, because an insert has no WHERE clause. Without this test
  // the clause would be left with no condition after it.
  auto need_key = [&]() {
    if (!key_columns.empty()) return true;
    (void)Fail("data set " + def.name + " has no key to write changed rows back");
    return false;
  };

  for (uint32_t index : deleted_) {
    if (!need_key()) return -1;
    const Row& r = rows_[index];
    std::string sql = "DELETE FROM " + def.update_table;
    std::vector<Value> params;
    where(r.original.empty() ? r.values : r.original, sql, params);
    if (!RunStatement(sql, params)) return -1;
  }
  for (uint32_t index : order_) {
    const Row& r = rows_[index];
    if (!r.modified) continue;
    std::vector<Value> params;
    std::string sql;
    // is_new only chooses between INSERT and UPDATE. A new row that is not marked modified has
    // already been skipped above and is not written.
    if (r.is_new) {
      // Columns left NULL are not named, so the table's defaults apply.
      std::string names, marks;
      for (int c : insert_columns) {
        // Names, marks and parameters grow together, so skipping a NULL drops it from all three.
        // Values {5, NULL, "x"} in columns A, B, C give (A, C) VALUES (?, ?) with two parameters.
        if (r.values[c].is_null()) continue;
        if (!names.empty()) {
          names += ", ";
          marks += ", ";
        }
        names += DbColumnName(def.columns[c]);
        marks += '?';
        params.push_back(r.values[c]);
      }
      if (names.empty()) continue;  // nothing set in a writable column
      sql = "INSERT INTO " + def.update_table + " (" + names + ") VALUES (" + marks + ")";
    } else {
      if (!need_key()) return -1;
      if (update_columns.empty()) continue;
      sql = "UPDATE " + def.update_table + " SET ";
      // The SET values are bound before where adds the key values, matching the order of the '?'
      // marks. Every updatable column is written, changed or not. The key comes from the original
      // values, so a row whose key was edited is still found under its old key.
      for (size_t u = 0; u < update_columns.size(); ++u) {
        if (u > 0) sql += ", ";
        sql += DbColumnName(def.columns[update_columns[u]]) + " = ?";
        params.push_back(r.values[update_columns[u]]);
      }
      where(r.original.empty() ? r.values : r.original, sql, params);
    }
    if (!RunStatement(sql, params)) return -1;
  }

  // Everything written: the rows are now as the database holds them.
  for (Row& r : rows_) {
    r.modified = false;
    r.is_new = false;
    r.original.clear();
  }
  deleted_.clear();
  return 1;
}

// ---------------------------------------------------------------------------
// Exports

namespace {

// A text holding a comma, quote or line break is quoted with its inner quotes doubled: a"b becomes
// "a""b". NULL gives an empty field, the same as an empty text.
std::string CsvField(const Value& v) {
  if (v.is_null()) return {};
  if (v.type() != ValueType::kText) return v.as_text();
  const std::string& t = v.text();
  if (t.find_first_of(",\"\r\n") == std::string::npos) return t;
  std::string out = "\"";
  for (char c : t) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

std::string SqlLiteral(const Value& v) {
  switch (v.type()) {
    case ValueType::kNull:
      return "NULL";
    case ValueType::kInteger:
    case ValueType::kDecimal:
      return v.as_text();
    case ValueType::kText:
    case ValueType::kDateTime: {
      std::string out = "'";
      // An embedded apostrophe is doubled so that it does not end the literal: O'Neil is written
      // 'O''Neil'. Datetimes are quoted in the same way.
      for (char c : v.as_text()) {
        if (c == '\'') out += '\'';
        out += c;
      }
      out += '\'';
      return out;
    }
  }
  return "NULL";
}

std::string SqlType(const DataSetColumn& c) {
  switch (c.type) {
    case ColumnType::kChar:
      // A char column of size 0 has no known width, as with layouts learned from the driver, so a
      // general text type is used.
      return c.size > 0 ? "char(" + std::to_string(c.size) + ")" : "varchar(255)";
    case ColumnType::kDecimal:
      return "numeric(18," + std::to_string(c.size > 0 ? c.size : 0) + ")";
    case ColumnType::kLong:
      return "integer";
    case ColumnType::kDateTime:
      return "datetime";
  }
  return "varchar(255)";
}

}  // namespace

// Exports only the visible rows, in their current order, without a header line. Each row ends with
// CR LF, the last one included.
std::string DataSet::ExportCsv() const {
  std::string out;
  for (uint32_t index : visible_) {
    const Row& r = rows_[index];
    for (int c = 0; c < column_count(); ++c) {
      if (c > 0) out += ',';
      out += CsvField(r.values[c]);
    }
    out += "\r\n";
  }
  return out;
}

// The INSERT lines name no columns, so their values must follow the column order of the CREATE
// TABLE line; both loops run over the layout in the same order. The table name goes into the
// script as given.
std::string DataSet::ExportSqlInsert(std::string_view table) const {
  std::string out = "CREATE TABLE " + std::string(table) + " (";
  for (int c = 0; c < column_count(); ++c) {
    if (c > 0) out += ", ";
    out += DbColumnName(definition_.columns[c]) + " " + SqlType(definition_.columns[c]);
  }
  out += ");\r\n";
  for (uint32_t index : visible_) {
    const Row& r = rows_[index];
    out += "INSERT INTO " + std::string(table) + " VALUES (";
    for (int c = 0; c < column_count(); ++c) {
      if (c > 0) out += ", ";
      out += SqlLiteral(r.values[c]);
    }
    out += ");\r\n";
  }
  return out;
}

// Unlike ExportSqlInsert, this writes no CREATE TABLE and names the columns in each statement, so
// the target table may order its columns differently. The head is the same for each row and is
// built once.
std::string DataSet::ExportInsertStatements(std::string_view table) const {
  std::string head = "INSERT INTO " + std::string(table) + " (";
  // Unquoted names, which every database reads without regard to case,
  // upper-cased so that every backend writes the same script (PostgreSQL
  // reports the names in lower case).
  for (int c = 0; c < column_count(); ++c) {
    if (c > 0) head += ',';
    for (char ch : DbColumnName(definition_.columns[c])) {
      head += static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    }
  }
  head += ") VALUES (";
  std::string out;
  for (uint32_t index : visible_) {
    const Row& r = rows_[index];
    out += head;
    for (int c = 0; c < column_count(); ++c) {
      if (c > 0) out += ", ";
      out += SqlLiteral(r.values[c]);
    }
    out += ");\r\n";
  }
  return out;
}

Status DataSet::SaveAs(const std::string& path, SaveAsType type,
                       const std::function<Result<std::string>(std::string_view)>& encode) const {
  std::string text;
  if (type == SaveAsType::kCsv) {
    text = ExportCsv();
  } else {
    std::string_view table = path;
    // The table is named after the file: "out/orders.sql" gives orders. The directory goes first,
    // so a dot in a folder name is not taken for the extension, and a name that begins with its
    // only dot is kept whole.
    if (size_t slash = table.find_last_of("/\\"); slash != std::string_view::npos) {
      table = table.substr(slash + 1);
    }
    if (size_t dot = table.rfind('.'); dot != std::string_view::npos && dot > 0) {
      table = table.substr(0, dot);
    }
    text = ExportSqlInsert(table);
  }
  // Conversion comes before the file is opened, because opening truncates it: a failed conversion
  // leaves an existing file as it was.
  if (encode) {
    Result<std::string> bytes = encode(text);
    if (!bytes.ok())
      return Status::Error("cannot convert the export of " + path + ": " + bytes.error());
    text = std::move(*bytes);
  }
  // Binary mode keeps the CR LF line ends as written; text mode on Windows would turn each LF into
  // CR LF again.
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  if (!file) return Status::Error("cannot open " + path + " for writing");
  file.write(text.data(), static_cast<std::streamsize>(text.size()));
  // Closing flushes the buffer, so a write error that shows only then, such as a full disk, is
  // caught by the test below.
  file.close();
  if (!file) return Status::Error("cannot write " + path);
  return Status::Ok();
}

// ---------------------------------------------------------------------------
// Layout properties

std::string DataSet::DescribeOne(std::string_view property) const {
  if (EqualsNoCase(property, "column.count")) return std::to_string(column_count());
  if (EqualsNoCase(property, "table.select")) return definition_.select;
  if (EqualsNoCase(property, "table.updatetable")) {
    return definition_.update_table.empty() ? "?" : definition_.update_table;
  }
  // Whole names such as "table.select" are matched above, before the split, so they are not looked
  // up as a column called table. "!" answers a property that is not valid; "?" is used only for a
  // missing update table.
  size_t dot = property.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return "!";
  std::string_view object = property.substr(0, dot);
  std::string_view attribute = property.substr(dot + 1);

  int column = 0;
  if (object[0] == '#') {
    int n = 0;
    for (char ch : object.substr(1)) {
      // The bound is tested before each multiplication, so n cannot go past 1000009 and a long run
      // of digits does not overflow. "#" without digits leaves n at 0 and is refused below.
      if (!std::isdigit(static_cast<unsigned char>(ch)) || n > 100000) return "!";
      n = n * 10 + (ch - '0');
    }
    if (n < 1 || n > column_count()) return "!";
    column = n;
  } else {
    column = ColumnNumber(object);
  }
  // Zero means that no column has this name, and the computed fields are tried next. A column
  // therefore hides a computed field of the same name.
  if (column > 0) {
    const DataSetColumn& c = definition_.columns[column - 1];
    if (EqualsNoCase(attribute, "name")) return c.name;
    if (EqualsNoCase(attribute, "dbname")) return c.db_name.empty() ? c.name : c.db_name;
    if (EqualsNoCase(attribute, "coltype")) return ColumnTypeName(c.type, c.size);
    if (EqualsNoCase(attribute, "id")) return std::to_string(column);
    if (EqualsNoCase(attribute, "type")) return "column";
    if (EqualsNoCase(attribute, "update")) {
      for (const std::string& u : definition_.updatable) {
        if (EqualsNoCase(u, c.name)) return "yes";
      }
      return "no";
    }
    if (EqualsNoCase(attribute, "key")) {
      for (const std::string& k : definition_.key) {
        if (EqualsNoCase(k, c.name)) return "yes";
      }
      return "no";
    }
    return "!";
  }
  for (const ComputedField& f : definition_.computed) {
    if (!EqualsNoCase(f.name, object)) continue;
    if (EqualsNoCase(attribute, "name")) return f.name;
    if (EqualsNoCase(attribute, "expression")) return f.expression;
    if (EqualsNoCase(attribute, "type")) return "compute";
    return "!";
  }
  return "!";
}

}  // namespace zanq
