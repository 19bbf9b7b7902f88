#include "engine/compute.h"

#include <array>

#include "platform/db/value.h"

namespace zanq {
namespace {

// The names the formula may use: the one column of the evaluation row.
const ColumnNames& RowColumns() {
  static const ColumnNames names({"col_1"});
  return names;
}

std::string_view TrimBlanks(std::string_view s) {
  size_t begin = s.find_first_not_of(' ');
  if (begin == std::string_view::npos) return {};
  size_t end = s.find_last_not_of(' ');
  return s.substr(begin, end - begin + 1);
}

// The expression that the modify text "com_1.Expression='" + text + "'"
// installs: "~'" stands for a quote, any other quote closes the value, and
// text after the closing quote makes the command invalid.
std::optional<std::string> ExpressionOfModifyText(std::string_view text, std::string* error) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '~' && i + 1 < text.size() && text[i + 1] == '\'') {
      out.push_back('\'');
      ++i;
      continue;
    }
    if (c == '~' && i + 1 == text.size()) {
      // Escapes the closing quote of the modify text, which then never ends.
      *error = "unterminated quoted value in the modify text";
      return std::nullopt;
    }
    if (c == '\'') {
      *error = "a quote ends the modify text at position " + std::to_string(i + 1);
      return std::nullopt;
    }
    out.push_back(c);
  }
  return out;
}

}  // namespace

Result<Expression> parse_formula_text(std::optional<std::string_view> as_exp,
                                      const NameResolver& names,
                                      const FunctionRegistry* functions) {
  if (!as_exp) return Result<Expression>::Error("no expression");
  std::string_view text = TrimBlanks(*as_exp);
  if (text.empty()) return Result<Expression>::Error("no expression");
  std::string error;
  std::optional<std::string> expression_text = ExpressionOfModifyText(text, &error);
  if (!expression_text) return Result<Expression>::Error(error);
  return Expression::Parse(*expression_text, &names, functions);
}

Decimal formula_value_number(const Result<Value>& value, std::string* error) {
  if (!value.ok()) {
    *error = value.error();
    return Decimal();
  }
  switch (value->type()) {
    case ValueType::kInteger:
      return Decimal(static_cast<long long>(value->integer()));
    case ValueType::kDecimal:
      return value->decimal();
    default:
      *error = std::string("the formula gives ") + ValueTypeName(value->type()) + ", not a number";
      return Decimal();
  }
}

bool u_compute::of_verify(std::optional<std::string_view> as_exp) {
  error_.clear();
  const std::string_view text = as_exp ? TrimBlanks(*as_exp) : std::string_view();
  if (as_exp && !text.empty() && expression_ && text == installed_text_) return true;
  Result<Expression> parsed = parse_formula_text(as_exp, RowColumns(), functions_);
  if (!parsed.ok()) {
    error_ = parsed.error();
    return false;
  }
  expression_ = std::move(parsed).value();
  installed_text_ = std::string(text);
  return true;
}

Decimal u_compute::of_compute(std::optional<std::string_view> as_exp) {
  if (!of_verify(as_exp)) return Decimal();
  static const std::array<Value, 1> kRow{};  // col_1 is NULL in the one row
  return formula_value_number(expression_->Evaluate(std::span<const Value>(kRow)), &error_);
}

}  // namespace zanq
