#include "schema/tables.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace zanq::schema {
namespace {

bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

std::vector<TableDef> BuildTables() {
  std::vector<TableDef> all;
  for (auto group : {detail::SystemTables, detail::CatalogTables, detail::PolicyTables,
                     detail::AccountTables, detail::RegistrationTables, detail::ClaimTables}) {
    std::vector<TableDef> tables = group();
    for (TableDef& t : tables) all.push_back(std::move(t));
  }
  return all;
}

std::string SelectSysdate(const Dialect& d) {
  return "SELECT " + d.CurrentTimestampExpression() + " AS SYS_DATE";
}

// The administration's views expose the band and cap tables with the
// disease-class column; ours are plain projections of those tables.
std::string SelectMzbl(const Dialect&) {
  return "SELECT ND, ZHLX, JGLB, JBLB, MZTYPE, YXBJ, JEXX, JESX, BXBL FROM CS_MZBL";
}
std::string SelectMzbxxe(const Dialect&) {
  return "SELECT ND, ZHLX, JGLB, JBLB, MZTYPE, NDXE, CFXE FROM CS_MZBXXE";
}

// The connection probe "select count ( *) from sysobjects where 1 =0" is
// sent unchanged to every database. SQL Server has the catalog view; the
// others get a view of that name over their own catalog so the same text
// runs everywhere.
std::string SelectSysobjects(const Dialect& d) {
  switch (d.kind()) {
    case DialectKind::kSqlite:
      return "SELECT name, type FROM sqlite_master";
    case DialectKind::kPostgres:
      return "SELECT CAST(relname AS VARCHAR(128)) AS name, CAST(relkind AS VARCHAR(1)) AS type "
             "FROM pg_catalog.pg_class";
    case DialectKind::kSqlServer:
      return "";
  }
  return "";
}

}  // namespace

const ColumnDef* TableDef::FindColumn(std::string_view column) const {
  for (const ColumnDef& c : columns) {
    if (SameName(c.name, column)) return &c;
  }
  return nullptr;
}

const std::vector<TableDef>& Tables() {
  static const std::vector<TableDef> tables = BuildTables();
  return tables;
}

const std::vector<ViewDef>& Views() {
  static const std::vector<ViewDef> views = {
      {"V_SYSDATE", SelectSysdate},
      {"V_CS_MZBL", SelectMzbl},
      {"V_CS_MZBXXE", SelectMzbxxe},
      {"sysobjects", SelectSysobjects},
  };
  return views;
}

const TableDef* FindTable(std::string_view name) {
  for (const TableDef& t : Tables()) {
    if (SameName(t.name, name)) return &t;
  }
  return nullptr;
}

const ViewDef* FindView(std::string_view name) {
  for (const ViewDef& v : Views()) {
    if (SameName(v.name, name)) return &v;
  }
  return nullptr;
}

}  // namespace zanq::schema
