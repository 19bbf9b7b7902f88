/*
 * Checks values on their way into a SQLite column and hands back the value to store, or raises an
 * SQL error that fails the calling statement. RegisterColumnFunctions ties the two callbacks to a
 * handle, and from then on SQLite calls them with the column's name as the last argument, used for
 * error texts. Text is measured in GBK bytes, while amounts become a Decimal, are rounded and then
 * compared with a power of ten. The callbacks keep no state between calls except that table of
 * powers.
 */
#include "platform/db/sqlite_functions.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text/codepage.h"
#include "platform/text/decimal.h"

namespace zanq {
namespace {

// The view points into memory SQLite owns for this call, so callers copy it into their message at
// once.
std::string_view ColumnName(sqlite3_value* v) {
  const unsigned char* p = sqlite3_value_text(v);
  if (p == nullptr) return "?";
  return std::string_view(reinterpret_cast<const char*>(p),
                          static_cast<size_t>(sqlite3_value_bytes(v)));
}

void FitText(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  sqlite3_value* value = argv[0];
  const int type = sqlite3_value_type(value);
  if (type == SQLITE_NULL) {
    sqlite3_result_null(ctx);
    return;
  }
  const long long width = sqlite3_value_int64(argv[1]);
  const unsigned char* p = sqlite3_value_text(value);
  std::string_view text(p == nullptr ? "" : reinterpret_cast<const char*>(p),
                        static_cast<size_t>(sqlite3_value_bytes(value)));
  const size_t bytes = GbkWidth(text);
  if (static_cast<long long>(bytes) > width) {
    std::string message = std::string(ColumnName(argv[2])) + ": a text of " +
                          std::to_string(bytes) + " bytes does not fit VARCHAR(" +
                          std::to_string(width) + ")";
    sqlite3_result_error(ctx, message.c_str(), static_cast<int>(message.size()));
    return;
  }
  sqlite3_result_value(ctx, value);
}

// 10^digits: the first value of that many integer digits. Made once for
// the digits a column can have; every amount written is checked against it.
Decimal FirstOfDigits(int digits) {
  // The table holds 10^0 to 10^18. For 19 digits the loop below multiplies 10^18 once more.
  constexpr int kMade = 19;
  static const std::vector<Decimal> made = [] {
    std::vector<Decimal> powers(kMade, Decimal(1));
    for (int i = 1; i < kMade; ++i) powers[i] = powers[i - 1] * Decimal(10);
    return powers;
  }();
  if (digits < 0) return Decimal(1);
  if (digits < kMade) return made[digits];
  Decimal limit = made[kMade - 1];
  for (int i = kMade - 1; i < digits; ++i) limit *= Decimal(10);
  return limit;
}

void FitDecimal(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  sqlite3_value* value = argv[0];
  // The type is read before any conversion, because sqlite3_value_text may convert the value in
  // place and leave its type undefined.
  const int type = sqlite3_value_type(value);
  const int precision = sqlite3_value_int(argv[1]);
  const int scale = sqlite3_value_int(argv[2]);
  std::optional<Decimal> d;
  switch (type) {
    case SQLITE_INTEGER:
      d = Decimal(static_cast<long long>(sqlite3_value_int64(value)));
      break;
    case SQLITE_FLOAT:
      // The driver stores decimals of up to 15 significant digits as
      // doubles; read back the same way, they are the decimal written.
      d = Decimal::FromDouble(sqlite3_value_double(value), 15);
      break;
    case SQLITE_TEXT: {
      const unsigned char* p = sqlite3_value_text(value);
      if (p != nullptr) {
        d = Decimal::Parse(std::string_view(reinterpret_cast<const char*>(p),
                                            static_cast<size_t>(sqlite3_value_bytes(value))));
      }
      break;
    }
    default:
      break;
  }
  // NULL, blobs and text that does not parse end up here and pass through unchanged.
  if (!d) {
    sqlite3_result_value(ctx, value);
    return;
  }
  // Rounding comes before the range check because it can add a digit: for DECIMAL(5,2), 999.995
  // becomes 1000.00 and is refused against the limit 10^3, while 999.994 becomes 999.99 and fits.
  const Decimal rounded = d->Round(scale);
  if (rounded.Abs() >= FirstOfDigits(precision - scale)) {
    std::string message = std::string(ColumnName(argv[3])) + ": " + d->ToString() +
                          " does not fit DECIMAL(" + std::to_string(precision) + "," +
                          std::to_string(scale) + ")";
    sqlite3_result_error(ctx, message.c_str(), static_cast<int>(message.size()));
    return;
  }
  if (rounded == *d) {
    sqlite3_result_value(ctx, value);
  } else if (type == SQLITE_TEXT) {
    // A rounded text stays text, since it may hold more digits than a double keeps.
    const std::string text = rounded.ToString();
    sqlite3_result_text(ctx, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
  } else {
    sqlite3_result_double(ctx, rounded.ToDouble());
  }
}

}  // namespace

size_t GbkWidth(std::string_view utf8) {
  bool ascii = true;
  for (char c : utf8) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  // ASCII takes one byte per character in GBK too, so the conversion is skipped. "中文ab" is 8 bytes
  // in UTF-8 but 6 in GBK.
  if (ascii) return utf8.size();
  return Utf8ToCodePage(utf8, "GBK").size();
}

Status RegisterColumnFunctions(sqlite3* db) {
  // Deterministic holds because both results depend on the arguments alone. The counts 3 and 4
  // below must match the argv indexes the callbacks read without checking argc.
  const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC;
  if (sqlite3_create_function_v2(db, "zanq_fit_text", 3, flags, nullptr, FitText, nullptr, nullptr,
                                 nullptr) != SQLITE_OK ||
      sqlite3_create_function_v2(db, "zanq_fit_decimal", 4, flags, nullptr, FitDecimal, nullptr,
                                 nullptr, nullptr) != SQLITE_OK) {
    return Status::Error(std::string("cannot register the column functions: ") +
                         sqlite3_errmsg(db));
  }
  return Status::Ok();
}

}  // namespace zanq
