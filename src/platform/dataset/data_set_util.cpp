// Text helpers, value conversion and ordering, and the translation of named
// retrieval arguments into placeholders.

#include <cctype>

#include "platform/dataset/data_set.h"
#include "platform/dataset/data_set_internal.h"

namespace zanq {
namespace data_set_internal {

std::string Lower(std::string_view text) {
  std::string out(text);
  // std::tolower is undefined for negative values other than EOF, and a plain char may be
  // negative, hence the cast to unsigned char. The text is handled byte by byte.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// The result is a view into the caller's text and lives only as long as that text does.
std::string_view Trim(std::string_view text) {
  size_t start = text.find_first_not_of(" \t\r\n");
  if (start == std::string_view::npos) return {};
  size_t end = text.find_last_not_of(" \t\r\n");
  return text.substr(start, end - start + 1);
}

namespace {

// Integers and decimals share a rank so that CompareValues goes on to compare them by value; two
// values of different rank are ordered by rank alone, so any number sorts before any text.
int Rank(ValueType t) {
  switch (t) {
    case ValueType::kNull:
      return 0;
    case ValueType::kInteger:
    case ValueType::kDecimal:
      return 1;
    case ValueType::kText:
      return 2;
    case ValueType::kDateTime:
      return 3;
  }
  return 4;
}

template <typename T>
int Cmp(const T& a, const T& b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

}  // namespace

// Past the rank test both values are of the same kind, and only the two number types can still
// differ. The integer is then turned into a Decimal, so that 2 sorts before 2.5 without passing
// through floating point.
int CompareValues(const Value& a, const Value& b) {
  const int ra = Rank(a.type()), rb = Rank(b.type());
  if (ra != rb) return ra < rb ? -1 : 1;
  switch (a.type()) {
    case ValueType::kNull:
      return 0;
    case ValueType::kInteger:
      if (b.type() == ValueType::kInteger) return Cmp(a.integer(), b.integer());
      return Cmp(Decimal(static_cast<long long>(a.integer())), b.decimal());
    case ValueType::kDecimal:
      if (b.type() == ValueType::kDecimal) return Cmp(a.decimal(), b.decimal());
      return Cmp(a.decimal(), Decimal(static_cast<long long>(b.integer())));
    case ValueType::kText: {
      int c = a.text().compare(b.text());
      return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    case ValueType::kDateTime:
      return Cmp(a.datetime(), b.datetime());
  }
  return 0;
}

bool CoerceToColumn(Value& v, const DataSetColumn& column) {
  if (v.is_null()) return true;
  switch (column.type) {
    case ColumnType::kChar:
      // The column's width is not applied here: a text longer than char(n) is kept whole.
      if (v.type() != ValueType::kText) v = Value(v.as_text());
      return true;
    case ColumnType::kDecimal: {
      if (v.type() == ValueType::kDecimal) {
        // Shows the declared scale (12.5 of a dec(2) column reads 12.50);
        // never drops digits the database holds.
        if (v.decimal().scale() < column.size) v = Value(v.decimal().Round(column.size));
        return true;
      }
      // Datetimes are refused before as_decimal is asked; texts and integers go through it and
      // fail when it gives no number.
      if (v.type() == ValueType::kDateTime) return false;
      std::optional<Decimal> d = v.as_decimal();
      if (!d) return false;
      if (d->scale() < column.size) *d = d->Round(column.size);
      v = Value(*d);
      return true;
    }
    case ColumnType::kLong: {
      if (v.type() == ValueType::kInteger) return true;
      if (v.type() == ValueType::kDateTime) return false;
      std::optional<Decimal> d = v.as_decimal();
      if (!d) return false;
      // v is assigned only after both conversions have succeeded, which keeps the promise that a
      // refused value is unchanged.
      std::optional<int64_t> i = d->ToInt64();
      if (!i) return false;
      v = Value(static_cast<long long>(*i));
      return true;
    }
    case ColumnType::kDateTime: {
      if (v.type() == ValueType::kDateTime) return true;
      if (v.type() != ValueType::kText) return false;
      std::optional<DateTime> d = v.as_datetime();
      if (!d) return false;
      v = Value(*d);
      return true;
    }
  }
  return false;
}

void SetTypeFromDriver(DataSetColumn& column, ValueType type) {
  switch (type) {
    // A column reported as kNull gives no hint of its type, so it is treated as text, of unknown
    // width.
    case ValueType::kNull:
    case ValueType::kText:
      column.type = ColumnType::kChar;
      column.size = 0;
      break;
    case ValueType::kInteger:
      column.type = ColumnType::kLong;
      column.size = 0;
      break;
    case ValueType::kDecimal:
      column.type = ColumnType::kDecimal;
      column.size = -1;  // scale not reported
      break;
    case ValueType::kDateTime:
      column.type = ColumnType::kDateTime;
      column.size = 0;
      break;
  }
}

// "ORDERS.ID" gives "ID", and an alias without a dot is returned whole.
std::string DbColumnName(const DataSetColumn& column) {
  if (column.db_name.empty()) return column.name;
  size_t dot = column.db_name.rfind('.');
  return dot == std::string::npos ? column.db_name : column.db_name.substr(dot + 1);
}

}  // namespace data_set_internal

namespace {

bool IsIdentStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool IsIdentChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

}  // namespace

// Copies the select and puts a '?' for each named argument, recording in out.arguments which
// argument feeds it. With arguments {id}, "a = :id or b = :ID" becomes "a = ? or b = ?" with {0,
// 0}. The entries must stay in step with the placeholders, because values are bound by position.
Result<PreparedSelect> PrepareSelect(std::string_view select,
                                     const std::vector<DataSetArgument>& arguments,
                                     bool named_arguments) {
  PreparedSelect out;
  out.sql.reserve(select.size());
  size_t i = 0;
  const size_t n = select.size();
  while (i < n) {
    const char c = select[i];
    if (c == '\'' || c == '"') {
      // A quoted text or identifier, its quote doubled inside: copied as is.
      size_t j = i + 1;
      for (;;) {
        if (j >= n) return Result<PreparedSelect>::Error("unterminated quote in select");
        // A doubled quote is stepped over as a pair, so 'it''s' is one text. Copying quoted parts
        // whole keeps a '?' or ':name' inside them from becoming a placeholder.
        if (select[j] == c) {
          if (j + 1 < n && select[j + 1] == c) {
            j += 2;
            continue;
          }
          break;
        }
        ++j;
      }
      out.sql.append(select.substr(i, j + 1 - i));
      i = j + 1;
    } else if (c == '-' && i + 1 < n && select[i + 1] == '-') {
      // The newline itself is left for the next pass; a comment on the last line runs to the end
      // of the text.
      size_t j = select.find('\n', i);
      if (j == std::string_view::npos) j = n;
      out.sql.append(select.substr(i, j - i));
      i = j;
    } else if (c == '/' && i + 1 < n && select[i + 1] == '*') {
      size_t j = select.find("*/", i + 2);
      if (j == std::string_view::npos)
        return Result<PreparedSelect>::Error("unterminated comment in select");
      out.sql.append(select.substr(i, j + 2 - i));
      i = j + 2;
    } else if (c == '?') {
      out.sql += '?';
      // -1 marks a placeholder that was already in the text and belongs to no named argument.
      out.arguments.push_back(-1);
      ++i;
    } else if (named_arguments && c == ':' && i + 1 < n && IsIdentStart(select[i + 1]) &&
               (i == 0 || select[i - 1] != ':')) {
      size_t j = i + 1;
      while (j < n && IsIdentChar(select[j])) ++j;
      std::string_view name = select.substr(i + 1, j - i - 1);
      int found = -1;
      for (size_t a = 0; a < arguments.size(); ++a) {
        if (data_set_internal::EqualsNoCase(arguments[a].name, name)) {
          found = static_cast<int>(a);
          break;
        }
      }
      if (found < 0) {
        return Result<PreparedSelect>::Error("retrieval argument :" + std::string(name) +
                                             " is not defined");
      }
      out.sql += '?';
      out.arguments.push_back(found);
      i = j;
    } else {
      out.sql += c;
      ++i;
    }
  }
  return out;
}

}  // namespace zanq
