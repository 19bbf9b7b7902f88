#include "engine/formula_template.h"

#include <algorithm>
#include <array>

#include "engine/compute.h"

namespace zanq {
namespace {

// The name a slot has in the parsed text: one that a formula never holds
// itself (checked), so that no name of the formula can be taken for it.
constexpr std::string_view kSlotPrefix = "slot$";

bool IsBlank(std::string_view text) {
  return text.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

// What may follow an "@" in a code: the characters of the language's names,
// and every byte of a multi-byte character (codes may be written in Chinese).
bool IsCodeChar(char c) {
  const unsigned char u = static_cast<unsigned char>(c);
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '$' || c == '#' || u >= 0x80;
}

bool ContainsNoCase(std::string_view text, std::string_view lower_word) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  auto it = std::search(text.begin(), text.end(), lower_word.begin(), lower_word.end(),
                        [&](char a, char b) { return lower(a) == b; });
  return it != text.end();
}

// col_1 (the one column of u_compute's row) and the slots, counting how
// often the parser asks for each slot: a slot the parser did not read as a
// column (it stood inside a quoted text) would not be bound.
class SlotNames : public NameResolver {
 public:
  explicit SlotNames(size_t slots) : uses_(slots, 0) {}

  std::optional<int> FindColumn(std::string_view name) const override {
    if (name.size() == 5 && ContainsNoCase(name, "col_1")) return 0;  // the same length: equal
    if (name.substr(0, kSlotPrefix.size()) != kSlotPrefix) return std::nullopt;
    size_t column = 0;
    for (char c : name.substr(kSlotPrefix.size())) {
      if (c < '0' || c > '9') return std::nullopt;
      column = column * 10 + static_cast<size_t>(c - '0');
    }
    if (column < 1 || column > uses_.size()) return std::nullopt;
    ++uses_[column - 1];
    return static_cast<int>(column);
  }

  size_t uses(size_t column) const { return uses_[column - 1]; }

 private:
  mutable std::vector<size_t> uses_;
};

std::string_view TextOf(const Value& value, std::string& storage) {
  if (value.type() == ValueType::kText) return value.text();
  storage = value.as_text();
  return storage;
}

}  // namespace

std::unique_ptr<FormulaTemplate> FormulaTemplate::Make(std::string_view text,
                                                       const FunctionRegistry* functions) {
  if (IsBlank(text) || ContainsNoCase(text, kSlotPrefix)) return nullptr;
  auto made = std::unique_ptr<FormulaTemplate>(new FormulaTemplate());
  std::string parsed_text;
  std::vector<size_t> written;  // how often each code is written
  size_t copied = 0;
  for (size_t at = text.find('@'); at != std::string_view::npos; at = text.find('@', at + 1)) {
    // A slot run together with what stands before it would make the
    // substituted number part of another token.
    if (at > 0 && (IsCodeChar(text[at - 1]) || text[at - 1] == '.')) return nullptr;
    size_t end = at + 1;
    while (end < text.size() && IsCodeChar(text[end])) ++end;
    if (end == at + 1) return nullptr;
    // A number followed by "." would read on as its fraction; a code
    // followed by "@" could run into the next slot's replacement.
    if (end < text.size() && (text[end] == '.' || text[end] == '@')) return nullptr;
    const std::string_view code = text.substr(at + 1, end - at - 1);
    auto known = std::find(made->codes_.begin(), made->codes_.end(), code);
    const size_t column = static_cast<size_t>(known - made->codes_.begin()) + 1;
    if (known == made->codes_.end()) {
      made->codes_.emplace_back(code);
      written.push_back(0);
    }
    ++written[column - 1];
    parsed_text.append(text.substr(copied, at - copied));
    parsed_text.append(kSlotPrefix);
    parsed_text.append(std::to_string(column));
    copied = end;
  }
  parsed_text.append(text.substr(copied));

  SlotNames names(made->codes_.size());
  Result<Expression> parsed = parse_formula_text(parsed_text, names, functions);
  // A function of the component runs statements on the session its
  // registry was made for, which does not outlive the computation.
  if (!parsed.ok() || parsed->calls_registered_functions()) return nullptr;
  for (size_t column = 1; column <= made->codes_.size(); ++column) {
    if (names.uses(column) != written[column - 1]) return nullptr;
  }
  made->expression_ = std::move(parsed).value();
  return made;
}

bool FormulaTemplate::Choose(std::span<const Replacement> in_order,
                             std::vector<std::optional<std::string_view>>& chosen) const {
  size_t open = codes_.size();
  for (const Replacement& replacement : in_order) {
    if (open == 0) break;
    const std::string_view code = replacement.code;
    // A bare "@" is replaced wherever it stands, in the codes too.
    if (code.empty()) return false;
    const size_t plain =
        static_cast<size_t>(std::find_if_not(code.begin(), code.end(), IsCodeChar) - code.begin());
    for (size_t i = 0; i < codes_.size(); ++i) {
      if (chosen[i]) continue;
      const std::string& written = codes_[i];
      if (plain < code.size()) {
        // The placeholder runs past the end of a written code into what
        // follows it, which may be a replacement already made: not decided
        // here.
        if (written == code.substr(0, plain)) return false;
        continue;
      }
      if (written.compare(0, code.size(), code) != 0) continue;
      if (written.size() != code.size()) return false;  // rewrites its beginning
      chosen[i] = replacement.text;
      --open;
    }
  }
  return open == 0;
}

std::optional<Decimal> FormulaTemplate::Evaluate(const FormulaAmounts& amounts,
                                                 const DataSet& factors) const {
  const int code_column = factors.ColumnNumber("xgys");
  const int value_column = factors.ColumnNumber("ysz");
  const long rows = factors.RowCount();

  std::vector<Replacement> in_order;
  in_order.reserve(amounts.before.size() + static_cast<size_t>(rows) + amounts.after.size());
  // Texts of values that are not texts; reserved so that the views stay put.
  std::vector<std::string> storage(2 * static_cast<size_t>(rows));
  for (const FormulaAmount& amount : amounts.before) in_order.push_back({amount.code, amount.text});
  for (long row = 1; row <= rows; ++row) {
    const Value& code = factors.GetItemRef(row, code_column);
    if (code.is_null()) continue;  // a factor without a code has no placeholder
    const size_t r = static_cast<size_t>(row - 1);
    in_order.push_back({TextOf(code, storage[2 * r]),
                        TextOf(factors.GetItemRef(row, value_column), storage[2 * r + 1])});
  }
  for (const FormulaAmount& amount : amounts.after) in_order.push_back({amount.code, amount.text});

  std::vector<std::optional<std::string_view>> chosen(codes_.size());
  if (!Choose(in_order, chosen)) return std::nullopt;

  std::vector<Value> row(codes_.size() + 1);  // row[0]: col_1, NULL
  for (size_t i = 0; i < codes_.size(); ++i) {
    std::optional<Value> number = Expression::NumberLiteral(*chosen[i]);
    if (!number) return std::nullopt;
    row[i + 1] = std::move(*number);
  }
  std::string error;
  return formula_value_number(expression_.Evaluate(std::span<const Value>(row)), &error);
}

FormulaTemplateCache& FormulaTemplateCache::ForThread() {
  thread_local FormulaTemplateCache cache;
  return cache;
}

const FormulaTemplate* FormulaTemplateCache::Find(std::string_view text,
                                                  const FunctionRegistry* functions) {
  auto it = templates_.find(text);
  if (it != templates_.end()) return it->second.get();
  // Policy formulas are few; texts beyond the bound are texts the cache
  // should not keep alive for ever, so it starts over.
  if (templates_.size() >= kMaxFormulas) templates_.clear();
  auto [inserted, fresh] =
      templates_.emplace(std::string(text), FormulaTemplate::Make(text, functions));
  return inserted->second.get();
}

}  // namespace zanq
