#pragma once
// SQL functions the SQLite driver registers on every connection, so that a
// SQLite database keeps the same column rules the server databases keep by
// their types: a text column holds at most its width in GBK bytes (as SQL
// Server counts a varchar in the Chinese code page), a decimal column holds
// its value rounded half away from zero to the column's scale and refuses a
// value with more integer digits than its precision leaves.
//
// The schema's triggers call them (schema/column_guards.h):
//   zanq_fit_text(value, width, 'TABLE.COLUMN')
//     returns the value; fails when its text is wider than `width` bytes.
//   zanq_fit_decimal(value, precision, scale, 'TABLE.COLUMN')
//     returns the value rounded to `scale` places (the value itself when it is
//     already so, or NULL, or text that is no number); fails when the rounded
//     value needs more than precision - scale integer digits.
// The error texts name the column, so a refused write reads, after the
// service's "写入...失败", as the column that did not fit.

#include <sqlite3.h>

#include "platform/status.h"

namespace zanq {

[[nodiscard]] Status RegisterColumnFunctions(sqlite3* db);

// Bytes of `utf8` in the GBK code page (a character GBK lacks counts one
// byte, the '?' a GBK database stores for it).
size_t GbkWidth(std::string_view utf8);

}  // namespace zanq
