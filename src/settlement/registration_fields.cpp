/*
 * Narrows request numbers to int and measures texts against the column widths in the schema
 * tables, counting UTF-8 characters instead of bytes.
 */
#include "settlement/registration_fields.h"

#include <climits>
#include <cstdint>

#include "platform/text/decimal.h"
#include "schema/tables.h"

namespace zanq {
namespace {

size_t Utf8Length(std::string_view text) {
  size_t n = 0;
  for (unsigned char c : text) {
    // UTF-8 continuation bytes look like 10xxxxxx, so only the first byte of a character counts:
    // "结算" is 6 bytes but 2 characters.
    if ((c & 0xC0) != 0x80) ++n;
  }
  return n;
}

}  // namespace

int RequestInt(const std::optional<std::string>& value) {
  long number = RequestLong(value);
  if (number < INT_MIN || number > INT_MAX) return 0;
  return static_cast<int>(number);
}

std::optional<std::string> FindTooLongText(
    std::string_view table,
    const std::vector<std::pair<std::string_view, const std::string*>>& values) {
  const schema::TableDef* def = schema::FindTable(table);
  if (def == nullptr) return std::nullopt;
  for (const auto& [column, text] : values) {
    const schema::ColumnDef* col = def->FindColumn(column);
    // Skipped values count as fitting, as does everything for an unknown table, so a misspelt
    // table or column name turns the check off without an error.
    if (col == nullptr || col->kind != ColumnKind::kVarchar || text == nullptr) continue;
    if (Utf8Length(*text) > static_cast<size_t>(col->length)) {
      return "value too long for " + std::string(table) + "." + std::string(column) + " (at most " +
             std::to_string(col->length) + " characters)";
    }
  }
  return std::nullopt;
}

}  // namespace zanq
