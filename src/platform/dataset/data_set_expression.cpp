// Filters, finds and computed fields: the parts of the data set that run
// expressions. Each expression is parsed once, with the column names
// resolved to indexes, and then evaluated on the row storage directly.

#include <span>

#include "platform/dataset/data_set.h"
#include "platform/dataset/data_set_internal.h"
#include "platform/dataset/expression.h"

namespace zanq {

using data_set_internal::EqualsNoCase;

namespace {

// The names are listed in the order of definition.columns, which has to match the order of
// Row::values: a parsed expression keeps the index found here and reads that slot of the row.
// Computed fields are left out, so an expression cannot refer to one.
ColumnNames ResolverFor(const DataSetDefinition& definition) {
  std::vector<std::string> names;
  names.reserve(definition.columns.size());
  for (const DataSetColumn& c : definition.columns) names.push_back(c.name);
  return ColumnNames(std::move(names));
}

}  // namespace

// The registry is kept by pointer and used again by SetFilter, Find and Modify, so it must stay
// alive as long as they may run. Computed fields are parsed again with it; a filter already set
// keeps the expression it was parsed into.
void DataSet::set_functions(const FunctionRegistry* functions) {
  functions_ = functions;
  CompileComputed();
}

void DataSet::CompileComputed() {
  // Slot i belongs to definition_.computed[i]. Filling with nulls first keeps both lists the same
  // length, and a slot stays null when its text is empty or does not parse. EvaluateComputed reads
  // such a slot as NULL.
  computed_.assign(definition_.computed.size(), nullptr);
  ColumnNames names = ResolverFor(definition_);
  for (size_t i = 0; i < definition_.computed.size(); ++i) {
    const std::string& text = definition_.computed[i].expression;
    if (text.empty()) continue;
    Result<Expression> parsed = Expression::Parse(text, &names, functions_);
    if (parsed.ok()) computed_[i] = std::make_shared<const Expression>(std::move(*parsed));
  }
}

Value DataSet::EvaluateComputed(const Row& row, size_t computed) const {
  if (computed >= computed_.size() || !computed_[computed]) return Value();
  Result<Value> v = computed_[computed]->Evaluate(std::span<const Value>(row.values));
  // A failed evaluation also reads as NULL, so the caller cannot tell it from an expression whose
  // result is NULL.
  return v.ok() ? std::move(*v) : Value();
}

// Only stores the condition; visible_ and the row flags change when Filter runs. A condition made
// of blanks removes the filter.
Status DataSet::SetFilter(std::string_view condition) {
  std::string_view text = data_set_internal::Trim(condition);
  if (text.empty()) {
    filter_.reset();
    filter_text_.clear();
    return Status::Ok();
  }
  ColumnNames names = ResolverFor(definition_);
  Result<Expression> parsed = Expression::Parse(text, &names, functions_);
  // Returning before filter_ is assigned keeps the previous filter and its text in force when the
  // new condition does not parse.
  if (!parsed.ok()) return Fail("filter \"" + std::string(text) + "\": " + parsed.error());
  filter_ = std::make_shared<const Expression>(std::move(*parsed));
  filter_text_ = std::string(text);
  return Status::Ok();
}

Status DataSet::Filter() {
  if (!filter_) {
    for (uint32_t index : order_) rows_[index].filtered = false;
    visible_ = order_;
    return Status::Ok();
  }
  // A row whose condition cannot be evaluated (a text compared with a
  // number, ...) does not pass.
  visible_.clear();
  // visible_ receives indexes into rows_ in the sequence of order_, so filtering moves no row and
  // keeps the row order.
  for (uint32_t index : order_) {
    Row& r = rows_[index];
    Result<bool> keep = filter_->Matches(std::span<const Value>(r.values));
    r.filtered = !(keep.ok() && *keep);
    if (!r.filtered) visible_.push_back(index);
  }
  return Status::Ok();
}

// Searches the visible rows by 1-based number and returns the first match, 0 for none, or -1 when
// the condition does not parse. Parsing comes before the row count, so a bad condition gives -1
// even on an empty data set.
long DataSet::Find(std::string_view condition, long from, long to) const {
  ColumnNames names = ResolverFor(definition_);
  Result<Expression> parsed =
      Expression::Parse(data_set_internal::Trim(condition), &names, functions_);
  if (!parsed.ok()) {
    error_ = "find \"" + std::string(condition) + "\": " + parsed.error();
    return -1;
  }
  const long count = RowCount();
  if (count == 0) return 0;
  auto matches = [&](long row) {
    Result<bool> m = parsed->Matches(std::span<const Value>(rows_[visible_[row - 1]].values));
    return m.ok() && *m;
  };
  if (from < 1) from = 1;
  if (from <= to) {
    if (from > count) return 0;
    if (to > count) to = count;
    for (long row = from; row <= to; ++row) {
      if (matches(row)) return row;
    }
  } else {
    // A from above to searches backwards. With 5 visible rows, from 9 and to 2 are clamped to
    // start at 5 and test rows 5, 4, 3 and 2.
    if (to < 1) to = 1;
    if (from > count) from = count;
    for (long row = from; row >= to; --row) {
      if (matches(row)) return row;
    }
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Modify: "name.Expression='text'" assignments separated by blanks.

std::string DataSet::Modify(std::string_view command) {
  struct Assignment {
    size_t field;
    std::string expression;
  };
  // Assignments are only collected in the first loop and applied at the very end, so an error
  // anywhere in the command leaves the fields as they were. Success is an empty string; anything
  // else is the error message.
  std::vector<Assignment> assignments;
  size_t i = 0;
  const size_t n = command.size();
  auto skip_blanks = [&]() {
    while (i < n &&
           (command[i] == ' ' || command[i] == '\t' || command[i] == '\r' || command[i] == '\n')) {
      ++i;
    }
  };
  auto syntax_error = [&](std::string_view what) {
    return "Line 1 Column " + std::to_string(i + 1) + ": " + std::string(what);
  };
  for (;;) {
    skip_blanks();
    if (i >= n) break;
    size_t start = i;
    while (i < n && command[i] != '=' && command[i] != ' ' && command[i] != '\t') ++i;
    std::string_view target = command.substr(start, i - start);
    skip_blanks();
    if (i >= n || command[i] != '=') return syntax_error("expected '='");
    ++i;
    skip_blanks();
    if (i >= n || (command[i] != '\'' && command[i] != '"')) {
      return syntax_error("expected a quoted value");
    }
    const char quote = command[i++];
    std::string value;
    bool closed = false;
    while (i < n) {
      char c = command[i];
      // A tilde before the enclosing quote character stands for that character: 'a = ~'x~'' gives
      // a = 'x'. Before anything else the tilde is ordinary text, as is the other kind of quote.
      if (c == '~' && i + 1 < n && command[i + 1] == quote) {
        value += quote;
        i += 2;
        continue;
      }
      if (c == quote) {
        closed = true;
        ++i;
        break;
      }
      value += c;
      ++i;
    }
    if (!closed) return syntax_error("unterminated quoted value");
    if (i < n && command[i] != ' ' && command[i] != '\t' && command[i] != '\r' &&
        command[i] != '\n') {
      return syntax_error("unexpected text after the quoted value");
    }

    size_t dot = target.rfind('.');
    if (dot == std::string_view::npos) return "Unknown property " + std::string(target);
    std::string_view object = target.substr(0, dot);
    std::string_view property = target.substr(dot + 1);
    if (!EqualsNoCase(property, "expression")) {
      return "Unknown property " + std::string(target);
    }
    size_t field = definition_.computed.size();
    for (size_t f = 0; f < definition_.computed.size(); ++f) {
      if (EqualsNoCase(definition_.computed[f].name, object)) field = f;
    }
    if (field == definition_.computed.size()) {
      return "Unknown object " + std::string(object);
    }
    assignments.push_back({field, std::move(value)});
  }

  // Parse every expression before changing anything.
  ColumnNames names = ResolverFor(definition_);
  std::vector<std::shared_ptr<const Expression>> parsed;
  for (const Assignment& a : assignments) {
    Result<Expression> e = Expression::Parse(a.expression, &names, functions_);
    if (!e.ok()) return "Expression is not valid: " + e.error();
    parsed.push_back(std::make_shared<const Expression>(std::move(*e)));
  }
  // Text and parsed form are replaced together, so DescribeOne shows the expression that
  // EvaluateComputed runs. When one command names a field twice, the later assignment wins.
  // computed_ must already have a slot for each field, which CompileComputed provides.
  for (size_t k = 0; k < assignments.size(); ++k) {
    definition_.computed[assignments[k].field].expression = std::move(assignments[k].expression);
    computed_[assignments[k].field] = std::move(parsed[k]);
  }
  return {};
}

}  // namespace zanq
