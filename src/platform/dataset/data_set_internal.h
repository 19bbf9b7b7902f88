#pragma once
// Helpers shared by the data set's source files. Not part of its interface.

#include <string>
#include <string_view>

#include "platform/dataset/data_set_definition.h"
#include "platform/db/value.h"

namespace zanq::data_set_internal {

std::string Lower(std::string_view text);
bool EqualsNoCase(std::string_view a, std::string_view b);
std::string_view Trim(std::string_view text);

// Total order used by sorts: NULL first, then numbers (integers and
// decimals compared by value), texts (byte order), datetimes. -1, 0 or 1.
int CompareValues(const Value& a, const Value& b);

// Converts `v` in place to the column's type: text for char, a decimal
// carrying at least the column's scale for dec, an integer for long, a
// datetime for datetime. NULL stays NULL. Returns false (and leaves `v`
// as it was) when the value does not convert.
bool CoerceToColumn(Value& v, const DataSetColumn& column);

// The layout type of a column whose values the driver describes.
void SetTypeFromDriver(DataSetColumn& column, ValueType type);

// The name of the database column written for a layout column: the part
// of its db_name after the last '.', or its name when db_name is empty.
std::string DbColumnName(const DataSetColumn& column);

}  // namespace zanq::data_set_internal
