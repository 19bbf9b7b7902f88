#pragma once
// DataSetDefinition: the layout of a data set as plain data. A definition
// names its result columns (with their types and the database columns they
// come from), its retrieval arguments, the select that fills it, an optional
// sort applied after every retrieval, and, for an updatable definition, the
// table, key and columns through which changed rows are written back.
//
// The select text names its arguments as ":name" (an argument may appear
// several times); the data set turns each occurrence into a '?' placeholder
// and binds the argument's value there, in order of appearance.
//
// The platform knows nothing of the definitions themselves: the business
// definitions are data kept by the schema layer.

#include <string>
#include <vector>

namespace zanq {

// Column types as layouts declare them.
enum class ColumnType {
  kChar,      // char(n): text of at most n characters
  kDecimal,   // dec(p): exact decimal with p digits after the point
  kLong,      // long: a whole number
  kDateTime,  // date and time to the millisecond
};

struct DataSetColumn {
  std::string name;  // lower case; what the services address it by
  ColumnType type = ColumnType::kChar;
  int size = 0;         // char: the width n; dec: the scale p; otherwise 0
  std::string db_name;  // "TABLE.COLUMN" for a table column, the alias otherwise
};

enum class ArgumentType { kString, kNumber, kDateTime };

struct DataSetArgument {
  std::string name;  // as the select writes it after ':'
  ArgumentType type = ArgumentType::kString;
};

// A field of the layout computed from an expression over the row's columns;
// evaluated each time it is read, never stored, never written back.
struct ComputedField {
  std::string name;        // lower case
  std::string expression;  // may be empty (reads as NULL) until modified
};

struct DataSetDefinition {
  std::string name;
  std::vector<DataSetColumn> columns;
  std::vector<DataSetArgument> arguments;
  std::string select;  // empty for a layout without a select
  std::string sort;    // "col A, col2 D"; applied after every retrieval
  std::vector<ComputedField> computed;

  // Write-back. An empty update_table makes the definition read-only. key
  // and updatable list result column names; the database column written is
  // the part of the column's db_name after the last '.'.
  std::string update_table;
  std::vector<std::string> key;
  std::vector<std::string> updatable;
};

// Text of a column type as layouts spell it: "char(20)", "decimal(2)",
// "long", "datetime".
std::string ColumnTypeName(ColumnType type, int size);

}  // namespace zanq
