// Expression, ColumnNames and FunctionRegistry: the public face of the
// expression language. Parsing is in expression_parser.cpp, evaluation in
// expression_evaluator.cpp.

#include "platform/dataset/expression.h"

#include "platform/dataset/expression_internal.h"

namespace zanq {

// Holds the lookups the parser needs and the public entry points that start an evaluation.
// ColumnNames and FunctionRegistry lower-case a name both when storing it and when searching, so
// spelling in the expression does not matter. Evaluate and Matches each build a fresh
// detail::Evaluator over either a RowAccess or a span; Evaluate ends in Run and Matches in
// RunCondition, so one call's working state never mixes with another's.
ColumnNames::ColumnNames(std::vector<std::string> names) : names_(std::move(names)) {
  for (size_t i = 0; i < names_.size(); ++i)
    index_.emplace(detail::ToLower(names_[i]), static_cast<int>(i));  // first one wins
}

std::optional<int> ColumnNames::FindColumn(std::string_view name) const {
  auto it = index_.find(detail::ToLower(name));
  if (it == index_.end()) return std::nullopt;
  return it->second;
}

namespace {

bool IsIdentifier(std::string_view name) {
  if (name.empty()) return false;
  auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
  if (!letter(name[0])) return false;
  for (char c : name)
    if (!letter(c) && !(c >= '0' && c <= '9') && c != '$' && c != '#') return false;
  return true;
}

}  // namespace

Status FunctionRegistry::Register(std::string_view name, int min_args, int max_args,
                                  Function function) {
  // The lower-cased form is the map key, so registering "Rate" and then "RATE" counts as a
  // duplicate.
  std::string lower = detail::ToLower(name);
  if (!IsIdentifier(name))
    return Status::Error("invalid function name '" + std::string(name) + "'");
  // "if" needs its own test because it is not in the table of built-ins; FindBuiltin expects a
  // name already in lower case.
  if (lower == "if" || detail::FindBuiltin(lower) >= 0)
    return Status::Error("'" + lower + "' is a built-in function");
  for (const char* keyword : {"and", "or", "not", "like", "in", "between"})
    if (lower == keyword) return Status::Error("'" + lower + "' is a keyword");
  // kAnyCount is -1, so it must be exempt from the max < min test: (2, kAnyCount) passes, (2, 1)
  // is refused.
  if (min_args < 0 || (max_args != kAnyCount && max_args < min_args))
    return Status::Error("invalid argument count for '" + lower + "'");
  if (!function) return Status::Error("no function given for '" + lower + "'");
  if (entries_.count(lower) != 0) return Status::Error("'" + lower + "' is already registered");
  auto entry = std::make_shared<Entry>();
  // Copied, not moved, because lower is still needed as the map key below.
  entry->name = lower;
  entry->min_args = min_args;
  entry->max_args = max_args;
  entry->function = std::move(function);
  entries_.emplace(std::move(lower), std::move(entry));
  return Status::Ok();
}

std::shared_ptr<const FunctionRegistry::Entry> FunctionRegistry::Find(std::string_view name) const {
  auto it = entries_.find(detail::ToLower(name));
  return it == entries_.end() ? nullptr : it->second;
}

// Defaulted here and not in the header, where detail::Node is only forward declared: copying or
// destroying the vector of nodes needs the complete type.
Expression::Expression() = default;
Expression::Expression(const Expression&) = default;
Expression::Expression(Expression&&) noexcept = default;
Expression& Expression::operator=(const Expression&) = default;
Expression& Expression::operator=(Expression&&) noexcept = default;
Expression::~Expression() = default;

std::string Expression::Quote(std::string_view value) {
  std::string out;
  // Room for the two enclosing quotes; each doubled character may still make the text grow. For
  // example it's ~5 becomes 'it''s ~~5'.
  out.reserve(value.size() + 2);
  out += '\'';
  for (char c : value) {
    if (c == '\'') out += '\'';
    if (c == '~') out += '~';
    out += c;
  }
  out += '\'';
  return out;
}

std::optional<Value> Expression::NumberLiteral(std::string_view text) {
  if (text.empty()) return std::nullopt;
  detail::Lexer lexer(text);
  detail::Token token;
  if (!lexer.Next(token).ok() || token.kind != detail::TokenKind::kNumber || token.position != 0 ||
      token.spelling.size() != text.size()) {
    return std::nullopt;
  }
  return std::move(token.value);
}

Result<Value> Expression::Evaluate(const RowAccess* row) const {
  return detail::Evaluator(*this, row, {}).Run();
}

Result<Value> Expression::Evaluate(std::span<const Value> row) const {
  // The null accessor makes the evaluator read columns from the span.
  return detail::Evaluator(*this, nullptr, row).Run();
}

Result<bool> Expression::Matches(const RowAccess* row) const {
  return detail::Evaluator(*this, row, {}).RunCondition();
}

Result<bool> Expression::Matches(std::span<const Value> row) const {
  return detail::Evaluator(*this, nullptr, row).RunCondition();
}

}  // namespace zanq
