#pragma once
// Creating the component's database: the tables, indexes and views of
// schema/tables.h, the request-log table LOG_BAKE in the log database
// zudu_zez (an attached file on SQLite, a schema on PostgreSQL, a database on
// SQL Server) and, on SQLite and PostgreSQL, the view sysobjects that lets
// the connection probe run unchanged.
//
// The database is normally the central administration's, which owns most of
// these tables. Whatever already exists is used as it is: an existing table
// (whatever its columns) is never dropped or altered, and no index is added
// to it; an existing view is not replaced. Only missing objects are created,
// a table together with its indexes.

#include <string>
#include <vector>

#include "platform/db/dialect.h"
#include "platform/db/transaction.h"
#include "platform/status.h"
#include "schema/tables.h"

namespace zanq {

// Creates what is missing, in one unit of work: all or nothing where the
// database runs DDL transactionally (SQLite, PostgreSQL). On SQL Server the
// log database is created first, outside the unit (the server refuses
// CREATE DATABASE inside a transaction). A second run finds everything and
// changes nothing.
// `created`, when given, receives the names of the objects created ("NB_BXJL",
// "IX_NB_BXJL_DJLSH", "V_SYSDATE", "zudu_zez.LOG_BAKE", ...), in order.
// Returns an error naming the object and the database's text; the unit is
// then rolled back. The session's SQLCode / SQLErrText hold the last
// statement's result.
// REQUIRES: session connected, outside a unit of work (AutoCommit() true);
// it is left so.
Status CreateSchema(Transaction& session, std::vector<std::string>* created = nullptr);

// The whole DDL for `kind` as one text, for review and `zanq init
// --print-sql`. Re-runnable: SQLite and PostgreSQL statements say IF NOT
// EXISTS (PostgreSQL views are guarded by a DO block); SQL Server objects are
// each guarded by OBJECT_ID / DB_ID and separated by GO. Unlike CreateSchema,
// running the script adds missing indexes to tables that already exist.
std::string SchemaScript(DialectKind kind);

namespace schema {

// The statements for one object, as CreateSchema runs them (SQLite and
// PostgreSQL with IF NOT EXISTS where the dialect has it; SQL Server bare,
// its existence being checked first).
std::string CreateTableSql(const TableDef& table, const Dialect& dialect);
std::vector<std::string> CreateIndexSql(const TableDef& table, const Dialect& dialect);
// REQUIRES: view.select(dialect) is not empty.
std::string CreateViewSql(const ViewDef& view, const Dialect& dialect);
// The name under which statements reach a table: prefixed for LOG_BAKE.
std::string QualifiedName(const TableDef& table, const Dialect& dialect);

}  // namespace schema
}  // namespace zanq
