#pragma once
// Internals of the expression language shared by its lexer, parser,
// evaluator and built-in functions. Not for use outside expression*.cpp.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/dataset/expression.h"

namespace zanq::detail {

// ---- tree ----

enum class Op : uint8_t {
  kConstant,  // index: into constants_
  kColumn,    // index: column index
  kNegate,
  kPlus,  // unary plus: checks that the operand is a number
  kAdd,
  kSubtract,
  kMultiply,
  kDivide,
  kPower,
  kEqual,
  kNotEqual,
  kLess,
  kGreater,
  kLessEqual,
  kGreaterEqual,
  kLike,
  kNotLike,
  kIn,  // children: value, then the list
  kNotIn,
  kBetween,  // children: value, low, high
  kNotBetween,
  kAnd,
  kOr,
  kNot,
  kIf,          // children: condition, then, else
  kBuiltin,     // index: into the built-in table
  kRegistered,  // index: into functions_
};

struct Node {
  Op op;
  int32_t index = 0;
  int32_t first_child = 0;  // into children_
  int32_t child_count = 0;
};

// ---- lexer ----

enum class TokenKind : uint8_t {
  kEnd,
  kNumber,
  kString,
  kName,
  kLeftParen,
  kRightParen,
  kComma,
  kPlus,
  kMinus,
  kStar,
  kSlash,
  kCaret,
  kEqual,
  kNotEqual,
  kLess,
  kGreater,
  kLessEqual,
  kGreaterEqual,
};

struct Token {
  TokenKind kind = TokenKind::kEnd;
  size_t position = 0;        // byte offset of its first character
  std::string_view spelling;  // as written
  Value value;                // kNumber: the number; kString: the text
};

class Lexer {
 public:
  explicit Lexer(std::string_view text) : text_(text) {}
  // Reads the next token into `token`; an error text for a character that
  // starts no token, an unterminated text or a number out of range.
  Status Next(Token& token);

 private:
  Status Number(Token& token);
  Status Text(Token& token);

  std::string_view text_;
  size_t pos_ = 0;
};

// "... at position N" with N 1-based.
std::string AtPosition(std::string_view what, size_t offset);

// ---- built-in functions ----

using BuiltinFunction = Result<Value> (*)(std::span<const Value> args);

struct Builtin {
  const char* name;  // lower case
  int min_args;
  int max_args;  // FunctionRegistry::kAnyCount for no limit
  BuiltinFunction function;
};

// Index into the table, or -1. `lower_name` is lower case.
int FindBuiltin(std::string_view lower_name);
const Builtin& BuiltinAt(int index);
int BuiltinCount();

// ---- shared value helpers ----

std::string ToLower(std::string_view s);
bool IsNumber(const Value& v);
// REQUIRES: IsNumber(v)
Decimal ToDecimal(const Value& v);
// An integer Value when d is whole and fits int64, else the decimal.
Value IntegralValue(const Decimal& d);

// Checked decimal arithmetic: results stay far inside the decimal range, so
// that no later operation can overflow it; an error text otherwise.
Result<Decimal> CheckedAdd(const Decimal& a, const Decimal& b);
Result<Decimal> CheckedMultiply(const Decimal& a, const Decimal& b);
Result<Decimal> CheckedDivide(const Decimal& a, const Decimal& b);
Result<Value> Power(const Value& base, const Value& exponent);

// -1, 0, 1, or an error for kinds that do not compare. REQUIRES: no NULL.
Result<int> CompareValues(const Value& a, const Value& b);
// SQL-style like with % and _ over characters, case-sensitive. nullopt when
// the match would take more than kLikeStepLimit steps: a hostile pattern of
// many % over a long text must not stall a filter.
constexpr int64_t kLikeStepLimit = 10'000'000;
std::optional<bool> LikeMatch(std::string_view text, std::string_view pattern);

extern const char kDivisionByZero[];
extern const char kNumericOverflow[];
extern const char kTextTooLong[];
extern const char kPatternTooComplex[];

// ---- evaluator ----

class Evaluator {
 public:
  Evaluator(const Expression& e, const RowAccess* access, std::span<const Value> values)
      : e_(e), access_(access), values_(values) {}

  Result<Value> Run();
  // Three-valued condition of the root: nullopt for NULL.
  Result<bool> RunCondition();
  // The value of one node of the tree (used to fold constant parts).
  Result<Value> RunNode(int32_t n);

 private:
  // Evaluates node n into out; false with error_ set on failure.
  bool Eval(int32_t n, Value& out);
  // The value of node n without copying it when it is a constant or a
  // column; otherwise evaluated into scratch. nullptr on failure.
  const Value* Ref(int32_t n, Value& scratch);
  // Truth of node n: 1 true, 0 false, -1 NULL, -2 failure.
  int Truth(int32_t n);
  int TruthOf(const Value& v, const char* what);
  bool Arithmetic(Op op, const Value& l, const Value& r, Value& out);
  bool Compare(Op op, const Value& l, const Value& r, Value& out);
  bool Call(const Node& node, Value& out);
  bool Fail(std::string message);

  const Node& node(int32_t n) const { return e_.nodes_[n]; }
  int32_t child(const Node& nd, int i) const { return e_.children_[nd.first_child + i]; }

  const Expression& e_;
  const RowAccess* access_;
  std::span<const Value> values_;
  std::string error_;
};

}  // namespace zanq::detail
