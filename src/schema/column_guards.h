#pragma once
// The column rules every database keeps, generated from the one table
// description: a text column holds at most its width in GBK bytes, a decimal
// column holds its value rounded half away from zero to its scale, and a
// value with more integer digits than the column's precision leaves is
// refused. Every service's write passes through them, so SQLite stores what
// SQL Server and PostgreSQL store.
//
// - SQL Server keeps all three by its types (varchar counts bytes of the
//   database's code page; decimal rounds and overflows): nothing is added.
// - PostgreSQL rounds and overflows by its numeric type and counts varchar
//   widths in characters; a check constraint per text column (named
//   CK_<table>_<column>) adds the width in GBK bytes.
// - SQLite declares types but keeps any value: triggers per table call the
//   functions the driver registers (platform/db/sqlite_functions.h). Before a
//   row is written they refuse a text wider than its column; after it is
//   written they round its decimals in place and refuse an overflow. A
//   refusal aborts the statement with a text naming the column.
//
// Like indexes, the guards are created with their table: a table that already
// exists is used as it is.

#include <string>
#include <utility>
#include <vector>

#include "platform/db/dialect.h"
#include "schema/tables.h"

namespace zanq::schema {

// Table constraints to write inside CREATE TABLE (PostgreSQL), each as
// "CONSTRAINT name CHECK (...)"; empty for the other dialects.
std::vector<std::string> ColumnCheckConstraints(const TableDef& table, const Dialect& dialect);

// Statements to run after CREATE TABLE (SQLite triggers, re-runnable with IF
// NOT EXISTS); empty for the other dialects. The second member of each pair
// is the object's name.
std::vector<std::pair<std::string, std::string>> ColumnGuardSql(const TableDef& table,
                                                                const Dialect& dialect);

}  // namespace zanq::schema
