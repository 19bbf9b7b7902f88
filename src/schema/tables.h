#pragma once
// The database as the component sees it: every table and view it reads or
// writes, held as data so that one description serves DDL generation for the
// three dialects, the schema tests and review.
//
// Column types follow one rule: a width the central database fixes ("char(n)"
// in the administration's definitions, at most n characters) becomes
// VARCHAR(n), so no dialect pads values with blanks; amounts are exact
// decimals; where only the kind of value is known the width is chosen to hold
// what the statements bind (see the table files for the reasons).
//
// Binding rule for columns compared both with numbers and with text
// (serials such as DJLSH, catalog codes FYXH / YPXH, the card marker YXBJ):
// the statements bind the value in the column's own kind. Text columns of
// digits (DJLSH, FYXH, YPXH) receive the plain decimal text of a number
// ("123", no blanks, no leading zeros), so text equality selects the same
// rows as the numeric comparison the central database performs by implicit
// conversion. Numeric markers (YXBJ of NB_ICK) are compared with an integer;
// the literal text form '2' also works on every dialect because a quoted
// literal next to a numeric column is read as a number (SQL Server converts
// it, SQLite applies the column's numeric affinity, PostgreSQL resolves the
// untyped literal to the column's type).
//
// Thread rules: the definitions are immutable after first use.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/db/dialect.h"

namespace zanq::schema {

struct ColumnDef {
  constexpr ColumnDef(std::string_view column, ColumnKind column_kind, int width = 0,
                      int places = 0)
      : name(column), kind(column_kind), length(width), scale(places) {}

  std::string_view name;
  ColumnKind kind = ColumnKind::kVarchar;
  int length = 0;  // text width, or decimal precision
  int scale = 0;   // decimal places
  bool nullable = true;
  std::string_view default_value;  // SQL literal, empty for none
  // Numbered by the database on insert (the mapping upload inserts rows
  // without XH). REQUIRES: the column is the whole primary key.
  bool identity = false;
};

struct IndexDef {
  IndexDef(std::string_view index, std::vector<std::string_view> index_columns,
           bool is_unique = false)
      : name(index), columns(std::move(index_columns)), unique(is_unique) {}

  std::string_view name;  // unique within the database
  std::vector<std::string_view> columns;
  bool unique = false;
};

struct TableDef {
  explicit TableDef(std::string_view table) : name(table) {}

  std::string_view name;
  std::vector<ColumnDef> columns;
  std::vector<std::string_view> primary_key;  // empty: none
  std::string_view primary_key_name;          // constraint name
  bool nonclustered = false;                  // SQL Server: PRIMARY KEY NONCLUSTERED
  std::vector<IndexDef> indexes;
  // Lives in the request-log database zudu_zez (reached through
  // Dialect::LogDatabasePrefix()).
  bool in_log_database = false;

  // nullptr when the table has no such column (case-insensitive).
  const ColumnDef* FindColumn(std::string_view column) const;
};

struct ViewDef {
  std::string_view name = {};
  // The SELECT that defines the view on `dialect`; empty when the dialect
  // already provides an object of that name (sysobjects on SQL Server).
  std::string (*select)(const Dialect& dialect);
};

// Every table, in creation order (tables referenced by views first is not
// needed: views are created after all tables).
const std::vector<TableDef>& Tables();
// Every view, in creation order.
const std::vector<ViewDef>& Views();
// Lookup by name, case-insensitive; nullptr when unknown.
const TableDef* FindTable(std::string_view name);
const ViewDef* FindView(std::string_view name);

// Column constructors that keep the table lists readable.
constexpr ColumnDef Varchar(std::string_view name, int length) {
  return ColumnDef{name, ColumnKind::kVarchar, length, 0};
}
constexpr ColumnDef LongText(std::string_view name) {
  return ColumnDef{name, ColumnKind::kText, 0, 0};
}
constexpr ColumnDef Dec(std::string_view name, int precision, int scale) {
  return ColumnDef{name, ColumnKind::kDecimal, precision, scale};
}
// Whole numbers the central database declares dec(0): claim ids, line
// numbers, years and codes. Precision 18 holds any counter value.
constexpr ColumnDef Dec0(std::string_view name) { return Dec(name, 18, 0); }
// Money in yuan, two places.
constexpr ColumnDef Money(std::string_view name) { return Dec(name, 18, 2); }
// Unit prices, ratios and amounts carried with four places.
constexpr ColumnDef Dec4(std::string_view name) { return Dec(name, 18, 4); }
constexpr ColumnDef Int(std::string_view name) { return ColumnDef{name, ColumnKind::kInt, 0, 0}; }
constexpr ColumnDef Stamp(std::string_view name) {
  return ColumnDef{name, ColumnKind::kDateTime, 0, 0};
}
constexpr ColumnDef NotNull(ColumnDef c) {
  c.nullable = false;
  return c;
}
constexpr ColumnDef Default(ColumnDef c, std::string_view literal) {
  c.default_value = literal;
  return c;
}

namespace detail {
// The groups of tables, each defined in its own file.
std::vector<TableDef> ClaimTables();         // pre-settlement and settled claims
std::vector<TableDef> RegistrationTables();  // registrations, uploaded details
std::vector<TableDef> AccountTables();       // accounts and cards
std::vector<TableDef> CatalogTables();       // catalogs and dictionaries
std::vector<TableDef> PolicyTables();        // compensation policy
std::vector<TableDef> SystemTables();        // parameters, counters, logs, login
}  // namespace detail

}  // namespace zanq::schema
