#pragma once
// Expression: the language of data-set filters, finds and computed fields,
// and of the policy formulas that the compensation engine evaluates.
//
// A text is parsed once into a tree and evaluated many times, against one
// row of a data set or against no row at all (a formula). Nothing here
// throws: syntax errors come back from Parse and evaluation errors (division
// by zero, a text where a number is needed, ...) from Evaluate, as texts.
//
// The language:
//   literals     123 (an integer), 1.5, .5, 1e3 (exact decimals),
//                'text' or "text"; inside a text the quote is written doubled
//                ('it''s') or escaped with a tilde (~' ~" ~~ ~n ~t ~r)
//   names        column names, case-insensitive, resolved once at parse time
//   arithmetic   + - * / ^ and unary - +; text + text concatenates
//   comparison   = <> < > <= >= on numbers, texts and datetimes;
//                x like 'a%b_', x not like ..., x in (a, b, ...),
//                x not in (...), x between a and b, x not between a and b
//   logic        and, or, not (keywords are case-insensitive)
//   functions    if(c, a, b) evaluates only the branch it takes; the built-in
//                functions are listed in expression_functions.cpp; names it
//                does not know are looked up in a FunctionRegistry
//
// Precedence, loosest first: or; and; not; comparisons (not chained);
// + -; * /; ^ (left to right); unary - +. Unary minus binds tighter than ^,
// so that a substituted negative value is raised as a whole: -3^2 is 9.
//
// Values: NULL, integers (int64), decimals, texts and datetimes (Value).
// Integer arithmetic stays integer while it fits; / always gives a decimal.
// A condition is true for a non-zero number; comparisons and logic give 1
// or 0. NULL: arithmetic and functions on NULL give NULL, a comparison with
// NULL gives NULL, and/or/not follow three-valued logic (false and NULL is
// false, true or NULL is true); isnull(x) tests it. A number compared with a
// text compares numerically when the text reads as a number, a datetime
// compared with a text compares as datetimes when the text reads as one;
// otherwise mixing kinds is an evaluation error. Texts compare byte by byte
// (code-point order), case-sensitively; like is case-sensitive, % matches any
// run of characters and _ exactly one character. Text functions count
// characters (code points of the UTF-8 text), not bytes.
//
// Thread rules: an Expression is immutable after Parse; Evaluate may run
// concurrently on the same Expression when the registered functions it calls
// allow that.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/db/value.h"
#include "platform/status.h"

namespace zanq {

// Maps a column name to its index in the rows the expression will see.
// Called only while parsing; the index is then used for every row.
class NameResolver {
 public:
  virtual ~NameResolver() = default;
  // The name as written in the expression; implementations match it
  // case-insensitively. nullopt when there is no such column.
  virtual std::optional<int> FindColumn(std::string_view name) const = 0;
};

// A resolver over a list of column names (index = position in the list).
class ColumnNames : public NameResolver {
 public:
  ColumnNames() = default;
  explicit ColumnNames(std::vector<std::string> names);
  std::optional<int> FindColumn(std::string_view name) const override;
  const std::vector<std::string>& names() const { return names_; }

 private:
  std::vector<std::string> names_;
  std::unordered_map<std::string, int> index_;  // lower-cased name -> index
};

// The current row, by the column indexes a NameResolver handed out.
class RowAccess {
 public:
  virtual ~RowAccess() = default;
  // REQUIRES: column is an index the resolver used at parse time returned.
  // The reference must stay valid for the duration of one Evaluate call.
  virtual const Value& Column(int column) const = 0;
};

// Functions offered to expressions under their own names, for names that
// are not built in. Names are case-insensitive.
class FunctionRegistry {
 public:
  static constexpr int kAnyCount = -1;  // max_args: no upper bound
  using Function = std::function<Result<Value>(std::span<const Value> args)>;

  struct Entry {
    std::string name;  // lower case
    int min_args = 0;
    int max_args = 0;  // or kAnyCount
    Function function;
  };

  // Adds a function taking min_args..max_args arguments. Fails for a name
  // that is not an identifier, that is built in, or that is already taken,
  // and for a bad argument range. The argument count is checked when an
  // expression is parsed; the function receives NULL arguments as they are.
  Status Register(std::string_view name, int min_args, int max_args, Function function);
  // nullptr when not registered.
  std::shared_ptr<const Entry> Find(std::string_view name) const;

 private:
  std::unordered_map<std::string, std::shared_ptr<const Entry>> entries_;
};

namespace detail {
struct Node;
class Evaluator;
}  // namespace detail

class Expression {
 public:
  // Deepest nesting of parentheses, function calls, unary and not operators
  // the parser accepts, and deepest tree it builds: hostile text cannot
  // exhaust the stack.
  static constexpr int kMaxNesting = 100;
  static constexpr int kMaxTreeDepth = 1000;
  // Longest text an evaluation may build (concatenation, fill, space, ...).
  static constexpr size_t kMaxTextBytes = 64 * 1024;

  // Parses `text`. Column names are resolved through `names` (none allowed
  // when it is null); unknown function names through `functions`. Both are
  // consulted only during Parse; registered functions are kept alive by the
  // expression itself. Error texts name what is wrong and its position
  // (1-based byte offset), e.g. "expected ')' at position 9".
  static Result<Expression> Parse(std::string_view text, const NameResolver* names = nullptr,
                                  const FunctionRegistry* functions = nullptr);

  Expression();
  Expression(const Expression&);
  Expression(Expression&&) noexcept;
  Expression& operator=(const Expression&);
  Expression& operator=(Expression&&) noexcept;
  ~Expression();

  // The value of the expression for one row (nullptr: no row; an expression
  // that names a column then fails). Errors are texts such as
  // "division by zero".
  Result<Value> Evaluate(const RowAccess* row = nullptr) const;
  // The same over a row held as consecutive values, column i at row[i].
  Result<Value> Evaluate(std::span<const Value> row) const;

  // The expression as a condition, as a filter or find uses it: true only
  // for a non-NULL, non-zero number. A text or datetime result is an error.
  Result<bool> Matches(const RowAccess* row = nullptr) const;
  Result<bool> Matches(std::span<const Value> row) const;

  const std::string& text() const { return text_; }

  // Whether the tree calls a function of a FunctionRegistry. One that does
  // not parses the same whatever registry is given, so it may outlive the
  // registry it was parsed with.
  bool calls_registered_functions() const { return !functions_.empty(); }

  // The value of `text` when it is exactly one number literal of the
  // language (no sign, no blanks around it), as Parse would read it:
  // "70" an integer, "0.8000" a decimal of scale 4; nullopt otherwise.
  static std::optional<Value> NumberLiteral(std::string_view text);

  // `value` as a text literal of the language ('...' with quotes doubled and
  // tildes escaped), so that a value from a row or a request can be placed
  // in a filter or find without changing its meaning.
  static std::string Quote(std::string_view value);

 private:
  friend class detail::Evaluator;
  friend class ExpressionParser;

  std::string text_;
  std::vector<detail::Node> nodes_;
  std::vector<int32_t> children_;
  std::vector<Value> constants_;
  std::vector<std::shared_ptr<const FunctionRegistry::Entry>> functions_;
  int32_t root_ = -1;
};

}  // namespace zanq
