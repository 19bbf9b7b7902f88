#include "settlement/registration_fields.h"

#include <cstdint>

#include <climits>

#include "platform/text/decimal.h"
#include "schema/tables.h"

namespace zanq {
namespace {

size_t Utf8Length(std::string_view text) {
  size_t n = 0;
  for (unsigned char c : text) {
    if ((c & 0xC0) != 0x80) ++n;
  }
  return n;
}

}  // namespace

long RequestLong(const std::optional<std::string>& value) {
  if (!value) return 0;
  std::optional<Decimal> number = Decimal::Parse(*value);
  if (!number) return 0;
  std::optional<int64_t> whole = number->ToInt64();
  // The system's long is 32 bits: a serial or year beyond it is no value.
  if (!whole || *whole < INT32_MIN || *whole > INT32_MAX) return 0;
  return static_cast<long>(*whole);
}

int RequestInt(const std::optional<std::string>& value) {
  long number = RequestLong(value);
  if (number < INT_MIN || number > INT_MAX) return 0;
  return static_cast<int>(number);
}

std::optional<DateTime> RequestDate(const std::optional<std::string>& value) {
  if (!value) return std::nullopt;
  std::optional<DateTime> parsed = DateTime::Parse(*value);
  if (!parsed || parsed->year() < kEarliestYear) return std::nullopt;
  return parsed->Date();
}

std::optional<std::string> FindTooLongText(
    std::string_view table,
    const std::vector<std::pair<std::string_view, const std::string*>>& values) {
  const schema::TableDef* def = schema::FindTable(table);
  if (def == nullptr) return std::nullopt;
  for (const auto& [column, text] : values) {
    const schema::ColumnDef* col = def->FindColumn(column);
    if (col == nullptr || col->kind != ColumnKind::kVarchar || text == nullptr) continue;
    if (Utf8Length(*text) > static_cast<size_t>(col->length)) {
      return "value too long for " + std::string(table) + "." + std::string(column) + " (at most " +
             std::to_string(col->length) + " characters)";
    }
  }
  return std::nullopt;
}

}  // namespace zanq
