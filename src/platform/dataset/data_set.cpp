/*
 * Keeps rows in one storage vector and expresses order, visibility and deletion as vectors of
 * indices into it, so sorting, inserting and deleting rearrange indices and leave stored rows in
 * place. The constructor prepares the select once; Retrieve then converts the arguments, runs it
 * on the bound session, stores the rows and applies the current filter and sort. Callers' row
 * numbers are positions in visible_ counted from 1, which RowAt turns into stored rows. Failures
 * leave their text in error_, where a caller that got only -1 can read it.
 */
#include "platform/dataset/data_set.h"

#include <algorithm>
#include <cctype>

#include "platform/dataset/data_set_internal.h"

namespace zanq {

using data_set_internal::EqualsNoCase;
using data_set_internal::Lower;

// The two size tests differ on purpose of zero: a char of size 0 has no stated length and gives
// "char", while a decimal of size 0 gives "decimal(0)" and only a negative size gives plain
// "decimal".
std::string ColumnTypeName(ColumnType type, int size) {
  switch (type) {
    case ColumnType::kChar:
      return size > 0 ? "char(" + std::to_string(size) + ")" : "char";
    case ColumnType::kDecimal:
      return size >= 0 ? "decimal(" + std::to_string(size) + ")" : "decimal";
    case ColumnType::kLong:
      return "long";
    case ColumnType::kDateTime:
      return "datetime";
  }
  return "char";
}

DataSet::DataSet() = default;

DataSet::DataSet(DataSetDefinition definition) : definition_(std::move(definition)) {
  if (!definition_.select.empty()) {
    Result<PreparedSelect> prepared = PrepareSelect(definition_.select, definition_.arguments);
    if (prepared.ok()) {
      prepared_select_ = std::move(prepared->sql);
      placeholder_args_ = std::move(prepared->arguments);
    } else {
      // A constructor cannot return the failure, so it is kept here and each Retrieve reports it
      // before touching the database.
      prepared_status_ = prepared.status();
    }
  }
  CompileComputed();
  if (!definition_.sort.empty()) {
    // A definition's own sort is part of its layout; a bad one is a
    // programming error in the definition, caught by its tests.
    if (!SetSort(definition_.sort).ok()) sort_text_.clear();
  }
}

DataSet::~DataSet() = default;
DataSet::DataSet(DataSet&&) noexcept = default;
DataSet& DataSet::operator=(DataSet&&) noexcept = default;

Status DataSet::Fail(std::string message) {
  error_ = std::move(message);
  return Status::Error(error_);
}

// ---------------------------------------------------------------------------
// Retrieval

namespace {

// Converts a retrieval argument to its declared type.
Result<Value> ConvertArgument(const Value& v, const DataSetArgument& arg) {
  // NULL passes whatever the declared type, so a missing argument is bound as NULL instead of
  // failing.
  if (v.is_null()) return v;
  switch (arg.type) {
    case ArgumentType::kString:
      if (v.type() == ValueType::kText) return v;
      return Value(v.as_text());
    case ArgumentType::kNumber:
      if (v.type() == ValueType::kInteger || v.type() == ValueType::kDecimal) return v;
      if (v.type() == ValueType::kText) {
        if (std::optional<Decimal> d = Decimal::Parse(v.text())) {
          // A number text becomes an integer only if it equals its int64 form: "42" is bound as an
          // integer, "42.5" stays a decimal and loses nothing.
          if (std::optional<int64_t> i = d->ToInt64();
              i && Decimal(static_cast<long long>(*i)) == *d) {
            return Value(static_cast<long long>(*i));
          }
          return Value(*d);
        }
      }
      break;
    case ArgumentType::kDateTime:
      if (std::optional<DateTime> d = v.as_datetime()) return Value(*d);
      break;
  }
  // The string case has returned by now, which is why the message needs just two type names.
  return Result<Value>::Error("retrieval argument " + arg.name + " does not convert to " +
                              (arg.type == ArgumentType::kNumber ? "a number" : "a datetime") +
                              ": " + v.as_text());
}

}  // namespace

long DataSet::Retrieve(const std::vector<Value>& args) {
  // Comes before the checks, so any return of -1 leaves the data set empty rather than holding
  // rows of an earlier retrieval.
  ClearRows();
  if (session_ == nullptr) {
    (void)Fail("data set is not bound to a session");
    return -1;
  }
  if (!prepared_status_.ok()) {
    (void)Fail(prepared_status_.message());
    return -1;
  }
  if (prepared_select_.empty()) {
    (void)Fail("data set " + definition_.name + " has no select");
    return -1;
  }
  std::vector<Value> params;
  params.reserve(placeholder_args_.size());
  size_t positional = 0;
  for (int index : placeholder_args_) {
    if (index < 0) {
      // A '?' of a select text: the arguments in order.
      params.push_back(positional < args.size() ? args[positional] : Value());
      // Counts the placeholder even when no argument was left for it, because the total serves
      // below as the number of arguments expected.
      ++positional;
      continue;
    }
    // Past the end this is a temporary NULL, kept alive by the reference. A named argument used
    // twice in the select has two entries with the same index, so one given value is converted and
    // bound twice.
    const Value& given = static_cast<size_t>(index) < args.size() ? args[index] : Value();
    Result<Value> converted = ConvertArgument(given, definition_.arguments[index]);
    if (!converted.ok()) {
      (void)Fail(converted.error());
      return -1;
    }
    params.push_back(std::move(*converted));
  }
  // With named arguments the declared ones are counted, not the placeholders: one argument used at
  // two places still expects one value. Two '?' expect two. Too few is allowed, too many is an
  // error.
  const size_t expected = positional > 0 ? positional : definition_.arguments.size();
  if (args.size() > expected) {
    (void)Fail("too many retrieval arguments: " + std::to_string(args.size()) + " given, " +
               std::to_string(expected) + " expected");
    return -1;
  }

  // Runs before the query so that a subclass holds the statement text even when the query fails.
  OnStatement(prepared_select_);
  Result<RowSet> result = session_->Query(prepared_select_, params);
  if (!result.ok()) {
    error_ = result.error();
    OnDatabaseError(error_);
    return -1;
  }
  // Values are addressed by their position in the layout, so a fixed layout with a different
  // column count must be stopped before any row is stored.
  if (!layout_from_driver_ && static_cast<int>(result->columns.size()) != column_count()) {
    (void)Fail("the select of " + definition_.name + " returns " +
               std::to_string(result->columns.size()) + " columns, the layout has " +
               std::to_string(column_count()));
    return -1;
  }
  StoreRetrieved(*result);
  // Sort ends by rebuilding visible_ from the rows' filtered flags, so sorting afterwards keeps
  // what the filter decided.
  if (filter_) (void)Filter();
  if (!sort_.empty()) (void)Sort();
  return RowCount();
}

void DataSet::StoreRetrieved(RowSet& result) {
  if (layout_from_driver_) {
    for (size_t i = 0; i < result.columns.size() && i < definition_.columns.size(); ++i) {
      // A driver type of NULL tells nothing about the column, which then keeps the type it had.
      if (result.columns[i].type != ValueType::kNull) {
        data_set_internal::SetTypeFromDriver(definition_.columns[i], result.columns[i].type);
      }
    }
  }
  rows_.reserve(result.rows.size());
  order_.reserve(result.rows.size());
  visible_.reserve(result.rows.size());
  const int columns = column_count();
  for (std::vector<Value>& values : result.rows) {
    if (!layout_from_driver_) {
      for (int c = 0; c < columns; ++c) {
        data_set_internal::CoerceToColumn(values[c], definition_.columns[c]);
      }
    }
    // The index is the row's place in rows_, so it must be taken before the push. The empty second
    // member means that no value has been changed since retrieval.
    const auto index = static_cast<uint32_t>(rows_.size());
    rows_.push_back(Row{std::move(values), {}, false, false, false});
    order_.push_back(index);
    visible_.push_back(index);
  }
}

// The three index vectors point into rows_, so all four must be emptied together or stale indices
// would remain.
void DataSet::ClearRows() {
  rows_.clear();
  order_.clear();
  visible_.clear();
  deleted_.clear();
}

void DataSet::Reset() { ClearRows(); }

long DataSet::FilteredCount() const { return static_cast<long>(order_.size() - visible_.size()); }

// Walks order_ so that visible rows keep their relative order; deleted rows cannot return, since
// DeleteRow takes them out of order_.
void DataSet::RebuildVisible() {
  visible_.clear();
  for (uint32_t index : order_) {
    if (!rows_[index].filtered) visible_.push_back(index);
  }
}

// ---------------------------------------------------------------------------
// Items

DataSet::Row* DataSet::RowAt(long row) {
  // Every row number from outside is checked here, against the visible rows only. The pointer is
  // good until rows_ grows or is cleared, so do not keep it across InsertRow or Retrieve.
  if (row < 1 || row > RowCount()) return nullptr;
  return &rows_[visible_[row - 1]];
}

const DataSet::Row* DataSet::RowAt(long row) const {
  if (row < 1 || row > RowCount()) return nullptr;
  return &rows_[visible_[row - 1]];
}

// The first match wins, so of two columns whose names differ only in case the later one can be
// reached by number alone.
int DataSet::ColumnNumber(std::string_view name) const {
  for (int i = 0; i < column_count(); ++i) {
    if (EqualsNoCase(definition_.columns[i].name, name)) return i + 1;
  }
  return 0;
}

// Columns and computed fields share one numbering: with five columns, the second computed field is
// 6. A column hides a computed field of the same name.
int DataSet::FieldIndex(std::string_view name) const {
  if (int n = ColumnNumber(name); n > 0) return n - 1;
  for (size_t i = 0; i < definition_.computed.size(); ++i) {
    if (EqualsNoCase(definition_.computed[i].name, name)) {
      return column_count() + static_cast<int>(i);
    }
  }
  return -1;
}

Value DataSet::FieldValue(const Row& row, int field) const {
  if (field < 0) return Value();
  if (field < column_count()) return row.values[field];
  return EvaluateComputed(row, field - column_count());
}

Value DataSet::GetItem(long row, std::string_view column) const {
  const Row* r = RowAt(row);
  if (r == nullptr) return Value();
  return FieldValue(*r, FieldIndex(column));
}

Value DataSet::GetItem(long row, int column) const {
  const Row* r = RowAt(row);
  if (r == nullptr || column < 1 || column > column_count()) return Value();
  return r->values[column - 1];
}

// The NULL is static because a reference is returned and must outlive the call. Computed fields
// have no stored value to refer to and cannot be read this way.
const Value& DataSet::GetItemRef(long row, int column) const {
  static const Value kNull;
  const Row* r = RowAt(row);
  if (r == nullptr || column < 1 || column > column_count()) return kNull;
  return r->values[column - 1];
}

// A NULL value, a row out of range and an unknown column all give nullopt; the caller cannot tell
// them apart.
std::optional<std::string> DataSet::GetItemString(long row, std::string_view column) const {
  Value v = GetItem(row, column);
  if (v.is_null()) return std::nullopt;
  return v.as_text();
}

std::optional<Decimal> DataSet::GetItemDecimal(long row, std::string_view column) const {
  return GetItem(row, column).as_decimal();
}

std::optional<int64_t> DataSet::GetItemNumber(long row, std::string_view column) const {
  return GetItem(row, column).as_integer();
}

std::optional<DateTime> DataSet::GetItemDateTime(long row, std::string_view column) const {
  return GetItem(row, column).as_datetime();
}

Value DataSet::GetItemOriginal(long row, std::string_view column) const {
  const Row* r = RowAt(row);
  int field = FieldIndex(column);
  if (r == nullptr || field < 0 || field >= column_count()) return Value();
  // An empty original means an untouched or a new row, and the current value is the answer for
  // both.
  return r->original.empty() ? r->values[field] : r->original[field];
}

Status DataSet::SetItem(long row, std::string_view column, const Value& value) {
  int field = FieldIndex(column);
  if (field >= column_count()) {
    return Fail("cannot set computed field " + std::string(column));
  }
  if (field < 0) return Fail("no column " + std::string(column));
  return SetItem(row, field + 1, value);
}

Status DataSet::SetItem(long row, int column, const Value& value) {
  Row* r = RowAt(row);
  if (r == nullptr) return Fail("row " + std::to_string(row) + " out of range");
  if (column < 1 || column > column_count()) {
    return Fail("column " + std::to_string(column) + " out of range");
  }
  const DataSetColumn& col = definition_.columns[column - 1];
  // Conversion works on a copy, so a value that does not fit leaves the row and its status as they
  // were.
  Value converted = value;
  if (!layout_from_driver_ && !data_set_internal::CoerceToColumn(converted, col)) {
    return Fail("value " + value.as_text() + " does not fit column " + col.name + " (" +
                ColumnTypeName(col.type, col.size) + ")");
  }
  // Saves the whole row, and only before the first change: setting 5 to 7 and then to 9 must keep
  // 5, the value as retrieved. New rows have no such value and store none.
  if (!r->is_new && r->original.empty()) r->original = r->values;
  r->values[column - 1] = std::move(converted);
  r->modified = true;
  return Status::Ok();
}

RowStatus DataSet::GetRowStatus(long row) const {
  const Row* r = RowAt(row);
  if (r == nullptr) return RowStatus::kNotModified;
  if (r->is_new) return r->modified ? RowStatus::kNewModified : RowStatus::kNew;
  return r->modified ? RowStatus::kModified : RowStatus::kNotModified;
}

long DataSet::InsertRow(long before) {
  if (before < 0) return -1;
  // Storage always grows at the end; the position asked for is expressed in order_ and visible_
  // alone, so existing indices stay valid.
  const auto index = static_cast<uint32_t>(rows_.size());
  rows_.push_back(Row{std::vector<Value>(column_count()), {}, true, false, false});
  if (before == 0 || before > RowCount()) {
    order_.push_back(index);
    visible_.push_back(index);
    return RowCount();
  }
  // Filtered rows make positions in the two vectors differ, so the neighbour is looked up by
  // index. With order_ {4,7,9}, row 7 filtered and `before` 2, the neighbour is 9: order_ becomes
  // {4,7,new,9} and visible_ {4,new,9}.
  const uint32_t at = visible_[before - 1];
  order_.insert(std::find(order_.begin(), order_.end(), at), index);
  visible_.insert(visible_.begin() + (before - 1), index);
  return before;
}

Status DataSet::DeleteRow(long row) {
  if (RowAt(row) == nullptr) return Fail("row " + std::to_string(row) + " out of range");
  const uint32_t index = visible_[row - 1];
  visible_.erase(visible_.begin() + (row - 1));
  order_.erase(std::find(order_.begin(), order_.end(), index));
  // A new row was never in the database and needs no DELETE. The stored row itself stays in rows_,
  // as the other vectors' indices depend on its place.
  if (!rows_[index].is_new) deleted_.push_back(index);
  return Status::Ok();
}

// ---------------------------------------------------------------------------
// Sort

Status DataSet::SetSort(std::string_view terms) {
  // Terms collect in a local list that replaces the current sort only once the whole text has
  // parsed, so a bad text leaves the old sort in force. Rows are not reordered until Sort runs.
  std::vector<SortKey> keys;
  size_t pos = 0;
  // The <= lets a trailing comma produce one more, empty term: for "a," the second pass starts at
  // 2, the text's size, and fails. After the last term pos is size + 1, which ends the loop.
  while (pos <= terms.size()) {
    size_t comma = terms.find(',', pos);
    std::string_view term = data_set_internal::Trim(
        terms.substr(pos, comma == std::string_view::npos ? std::string_view::npos : comma - pos));
    pos = comma == std::string_view::npos ? terms.size() + 1 : comma + 1;
    if (term.empty()) {
      if (comma == std::string_view::npos && keys.empty()) break;  // empty text: no sort
      return Fail("empty sort term in \"" + std::string(terms) + "\"");
    }
    std::string_view name = term;
    bool descending = false;
    size_t blank = term.find_first_of(" \t");
    if (blank != std::string_view::npos) {
      name = term.substr(0, blank);
      std::string_view dir = data_set_internal::Trim(term.substr(blank));
      if (EqualsNoCase(dir, "a") || EqualsNoCase(dir, "asc")) {
        descending = false;
      } else if (EqualsNoCase(dir, "d") || EqualsNoCase(dir, "desc")) {
        descending = true;
      } else {
        return Fail("bad sort order \"" + std::string(dir) + "\" in \"" + std::string(terms) +
                    "\"");
      }
    }
    int field = -1;
    if (!name.empty() && name[0] == '#') {
      int n = 0;
      for (char ch : name.substr(1)) {
        // The bound is tested before multiplying, so n stays at about a million at most and cannot
        // overflow. Zero marks a bad number, and "#n" reaches columns but not computed fields.
        if (!std::isdigit(static_cast<unsigned char>(ch)) || n > 100000) {
          n = 0;
          break;
        }
        n = n * 10 + (ch - '0');
      }
      if (n >= 1 && n <= column_count()) field = n - 1;
    } else {
      field = FieldIndex(name);
    }
    if (field < 0) return Fail("no column " + std::string(name) + " to sort by");
    keys.push_back({field, descending});
  }
  sort_ = std::move(keys);
  sort_text_ = std::string(terms);
  return Status::Ok();
}

Status DataSet::Sort() {
  if (sort_.empty()) return Status::Ok();
  auto less = [&](uint32_t a, uint32_t b) {
    for (const SortKey& k : sort_) {
      int c;
      // Stored values are compared in place; a computed field is evaluated anew for both rows at
      // every comparison, which costs more on large sets.
      if (k.column < column_count()) {
        c = data_set_internal::CompareValues(rows_[a].values[k.column], rows_[b].values[k.column]);
      } else {
        c = data_set_internal::CompareValues(FieldValue(rows_[a], k.column),
                                             FieldValue(rows_[b], k.column));
      }
      if (c != 0) return k.descending ? c > 0 : c < 0;
    }
    return false;
  };
  // Sorts the filtered rows too, so they are in the right place when a later filter lets them back
  // in. Rows equal on all keys keep their earlier order.
  std::stable_sort(order_.begin(), order_.end(), less);
  RebuildVisible();
  return Status::Ok();
}

// ---------------------------------------------------------------------------
// Describe

std::string DataSet::Describe(std::string_view property) const {
  std::string out;
  bool first = true;
  size_t pos = 0;
  // Takes the properties one by one between blanks and joins the answers with line breaks in the
  // same order; a text of blanks only gives "!".
  while (pos < property.size()) {
    size_t start = property.find_first_not_of(" \t\r\n", pos);
    if (start == std::string_view::npos) break;
    size_t end = property.find_first_of(" \t\r\n", start);
    std::string_view one =
        property.substr(start, end == std::string_view::npos ? end : end - start);
    pos = end == std::string_view::npos ? property.size() : end;
    if (!first) out += '\n';
    first = false;
    out += DescribeOne(one);
  }
  return first ? "!" : out;
}

}  // namespace zanq
