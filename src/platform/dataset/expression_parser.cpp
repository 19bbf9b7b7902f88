// Recursive-descent parser of the expression language into the flat tree the
// evaluator walks. Nesting and tree depth are bounded so that no text can
// exhaust the stack, neither here nor in the evaluator.

#include <algorithm>
#include <string>
#include <vector>

#include "platform/dataset/expression.h"
#include "platform/dataset/expression_internal.h"

namespace zanq {

using detail::Node;
using detail::Op;
using detail::Token;
using detail::TokenKind;

// Works with one current token, token_, and one method per precedence level, from loosest to
// tightest: or, and, not, comparison, additive, multiplicative, power, unary, primary. A parse
// method returns the index of a finished node in out_.nodes_, or -1 with the reason in status_,
// and on success leaves token_ at the first token it did not use. Operands are built before their
// operator, so a child has a lower index than its parent.
class ExpressionParser {
 public:
  ExpressionParser(std::string_view text, const NameResolver* names,
                   const FunctionRegistry* functions, Expression& out)
      : lexer_(text), text_(text), names_(names), functions_(functions), out_(out) {}

  Status Run() {
    // One growth step for typical formulas and filters instead of several.
    size_t guess = std::min<size_t>(text_.size() / 2 + 2, 64);
    // A text of 10 characters reserves 7 nodes and 3 constants; from 124 characters on the cap of
    // 64 applies. The vectors can still grow past these sizes.
    out_.nodes_.reserve(guess);
    out_.children_.reserve(guess);
    out_.constants_.reserve(guess / 2);
    depths_.reserve(guess);
    if (!Advance()) return status_;
    if (token_.kind == TokenKind::kEnd) return Status::Error("empty expression");
    int32_t root = ParseExpression();
    if (root < 0) return status_;
    // ParseExpression stops at the first token it has no use for, so leftovers must be rejected
    // here. In "a b" the column a is already a complete expression, and b would otherwise be
    // dropped without a word.
    if (token_.kind != TokenKind::kEnd) return Unexpected();
    out_.root_ = root;
    return Status::Ok();
  }

 private:
  // Nesting guard: every production that can recurse into itself takes one.
  class Nest {
   public:
    // Counts even when the limit is passed, because the destructor also runs on the failing path
    // and takes the same one off again.
    explicit Nest(ExpressionParser& p) : p_(p) { ++p_.nesting_; }
    ~Nest() { --p_.nesting_; }
    bool ok() const { return p_.nesting_ <= Expression::kMaxNesting; }

   private:
    ExpressionParser& p_;
  };

  // Overwrites token_, so a caller copies whatever it still needs from the current token first. On
  // a lexer error status_ is already set and the caller just returns -1.
  bool Advance() {
    Status s = lexer_.Next(token_);
    if (!s.ok()) {
      status_ = s;
      return false;
    }
    return true;
  }

  // The token after the current one, without consuming anything.
  Token PeekNext() {
    detail::Lexer copy = lexer_;
    Token t;
    // A lexer error in the peeked text counts as the end of the text. The caller then finds no
    // keyword there and reports the current token instead.
    if (!copy.Next(t).ok()) t.kind = TokenKind::kEnd;
    return t;
  }

  // Only the text's side is lower-cased, so the keyword must be passed in lower case. The size
  // test comes first, which keeps "order" from matching "or" and keeps the index within both
  // strings.
  bool IsKeyword(const Token& t, std::string_view keyword) const {
    if (t.kind != TokenKind::kName || t.spelling.size() != keyword.size()) return false;
    for (size_t i = 0; i < keyword.size(); ++i) {
      char c = t.spelling[i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if (c != keyword[i]) return false;
    }
    return true;
  }
  // Words that ParsePrimary refuses as column or function names. "if" is not among them: ParseCall
  // handles it as a function name.
  bool IsAnyKeyword(const Token& t) const {
    for (const char* k : {"and", "or", "not", "like", "in", "between"})
      if (IsKeyword(t, k)) return true;
    return false;
  }

  // Keeps the first message, which is the one nearest the cause, and returns -1 so that a parse
  // method can fail in a single return statement.
  int32_t Fail(std::string message) {
    if (status_.ok()) status_ = Status::Error(std::move(message));
    return -1;
  }
  Status Unexpected() {
    FailUnexpected();
    return status_;
  }
  std::string UnexpectedText() const {
    if (token_.kind == TokenKind::kEnd)
      return detail::AtPosition("unexpected end of expression", token_.position);
    return detail::AtPosition("unexpected '" + std::string(token_.spelling) + "'", token_.position);
  }
  int32_t FailUnexpected() { return Fail(UnexpectedText()); }
  int32_t FailNesting() {
    return Fail(detail::AtPosition("expression nested too deeply", token_.position));
  }

  int32_t AddNode(Op op, int32_t index, std::initializer_list<int32_t> children) {
    return AddNode(op, index, std::span<const int32_t>(children.begin(), children.size()));
  }
  // Appends a node over children that are already in nodes_ and returns its index. The children's
  // own lists were appended when they were built, so this node's list is one unbroken run starting
  // at first_child.
  int32_t AddNode(Op op, int32_t index, std::span<const int32_t> children) {
    int depth = 1;
    // Tree depth is separate from nesting. With columns, a + b + c never nests, yet its
    // left-leaning tree has depth 3, and a long chain would grow by one level per operator. The
    // check comes before anything is appended.
    for (int32_t c : children) depth = std::max(depth, depths_[c] + 1);
    if (depth > Expression::kMaxTreeDepth) return FailNesting();
    Node n;
    n.op = op;
    n.index = index;
    n.first_child = static_cast<int32_t>(out_.children_.size());
    n.child_count = static_cast<int32_t>(children.size());
    out_.children_.insert(out_.children_.end(), children.begin(), children.end());
    out_.nodes_.push_back(n);
    // Must come before Fold, which writes depths_ at the new index.
    depths_.push_back(depth);
    int32_t index_of_node = static_cast<int32_t>(out_.nodes_.size() - 1);
    Fold(index_of_node);
    return index_of_node;
  }

  // A node whose operands are all constants is computed now and becomes a
  // constant: a formula whose factors have been substituted is evaluated
  // once, at parse time. Only successful results are kept, so an error such
  // as a division by zero still comes from Evaluate, and functions
  // registered from outside are always called at evaluation time.
  void Fold(int32_t n) {
    Node& nd = out_.nodes_[n];
    if (nd.op == Op::kConstant || nd.op == Op::kColumn || nd.op == Op::kRegistered) return;
    // One operand that is not a constant leaves the node as it is. In 2 * 3 + a the product folds
    // to 6, while the sum stays for evaluation.
    for (int i = 0; i < nd.child_count; ++i)
      if (out_.nodes_[out_.children_[nd.first_child + i]].op != Op::kConstant) return;
    Result<Value> v = detail::Evaluator(out_, nullptr, {}).RunNode(n);
    if (!v.ok()) return;
    out_.constants_.push_back(std::move(v).value());
    // Changed in place, so the index the parent is about to store stays right. The operand nodes
    // remain in nodes_, but with child_count 0 this node no longer leads to them.
    Node& folded = out_.nodes_[n];
    folded.op = Op::kConstant;
    folded.index = static_cast<int32_t>(out_.constants_.size() - 1);
    folded.child_count = 0;
    // Depth starts again at 1, so a long chain of constants such as 1 + 1 + 1 does not run into
    // the tree depth limit as long as each step folds.
    depths_[n] = 1;
  }

  // Entry for the whole text, a parenthesised part, an item of an "in" list and a call argument,
  // so each of these costs one nesting level.
  int32_t ParseExpression() {
    Nest nest(*this);
    if (!nest.ok()) return FailNesting();
    return ParseOr();
  }

  int32_t ParseOr() {
    int32_t left = ParseAnd();
    // AddNode can also fail, giving left the value -1; the loop condition then ends the loop and
    // the failure is passed on.
    while (left >= 0 && IsKeyword(token_, "or")) {
      if (!Advance()) return -1;
      int32_t right = ParseAnd();
      if (right < 0) return -1;
      left = AddNode(Op::kOr, 0, {left, right});
    }
    return left;
  }

  int32_t ParseAnd() {
    int32_t left = ParseNot();
    while (left >= 0 && IsKeyword(token_, "and")) {
      if (!Advance()) return -1;
      int32_t right = ParseNot();
      if (right < 0) return -1;
      left = AddNode(Op::kAnd, 0, {left, right});
    }
    return left;
  }

  // Looser than comparison, so "not a = b" negates the whole comparison. The operand is parsed by
  // this same method, which allows "not not a" and is why a nesting level is taken.
  int32_t ParseNot() {
    if (!IsKeyword(token_, "not")) return ParseComparison();
    Nest nest(*this);
    if (!nest.ok()) return FailNesting();
    if (!Advance()) return -1;
    int32_t operand = ParseNot();
    if (operand < 0) return -1;
    return AddNode(Op::kNot, 0, {operand});
  }

  static bool ComparisonOp(TokenKind k, Op& op) {
    switch (k) {
      case TokenKind::kEqual:
        op = Op::kEqual;
        return true;
      case TokenKind::kNotEqual:
        op = Op::kNotEqual;
        return true;
      case TokenKind::kLess:
        op = Op::kLess;
        return true;
      case TokenKind::kGreater:
        op = Op::kGreater;
        return true;
      case TokenKind::kLessEqual:
        op = Op::kLessEqual;
        return true;
      case TokenKind::kGreaterEqual:
        op = Op::kGreaterEqual;
        return true;
      default:
        return false;
    }
  }

  // Parses at most one comparison, with additive operands on both sides. Without an operator the
  // left operand is returned unchanged, so plain arithmetic passes through here too.
  int32_t ParseComparison() {
    int32_t left = ParseAdditive();
    if (left < 0) return -1;
    Op op;
    if (ComparisonOp(token_.kind, op)) {
      if (!Advance()) return -1;
      int32_t right = ParseAdditive();
      if (right < 0) return -1;
      left = AddNode(op, 0, {left, right});
    } else {
      bool negated = false;
      if (IsKeyword(token_, "not")) {
        // A "not" after an operand has meaning only before like, in or between. The peek lets "a
        // not b" be reported at the "not" itself.
        Token next = PeekNext();
        if (!IsKeyword(next, "like") && !IsKeyword(next, "in") && !IsKeyword(next, "between"))
          return FailUnexpected();
        negated = true;
        if (!Advance()) return -1;
      }
      if (IsKeyword(token_, "like")) {
        if (!Advance()) return -1;
        int32_t pattern = ParseAdditive();
        if (pattern < 0) return -1;
        left = AddNode(negated ? Op::kNotLike : Op::kLike, 0, {left, pattern});
      } else if (IsKeyword(token_, "in")) {
        if (!Advance()) return -1;
        left = ParseInList(left, negated);
      } else if (IsKeyword(token_, "between")) {
        if (!Advance()) return -1;
        // Bounds are additive, so they cannot swallow an "and". In "a between 1 and 5 and b = 2"
        // the first "and" separates the bounds and the second is left for ParseAnd.
        int32_t low = ParseAdditive();
        if (low < 0) return -1;
        if (!IsKeyword(token_, "and")) return FailUnexpected();
        if (!Advance()) return -1;
        int32_t high = ParseAdditive();
        if (high < 0) return -1;
        left = AddNode(negated ? Op::kNotBetween : Op::kBetween, 0, {left, low, high});
      } else {
        return left;
      }
    }
    if (left < 0) return -1;
    // Comparisons do not chain: "a = b = c" says nothing clear.
    if (ComparisonOp(token_.kind, op) || IsKeyword(token_, "like") || IsKeyword(token_, "in") ||
        IsKeyword(token_, "between"))
      return FailUnexpected();
    return left;
  }

  // Called with token_ just past "in". The tested value becomes child 0 and the items follow, so
  // "a in (1, 2, 3)" gives a node with 4 children.
  int32_t ParseInList(int32_t value, bool negated) {
    if (token_.kind != TokenKind::kLeftParen)
      return Fail(detail::AtPosition("expected '('", token_.position));
    if (!Advance()) return -1;
    std::vector<int32_t> items{value};
    while (true) {
      // An empty list, or a comma just before the closing parenthesis, fails here because no
      // expression can start with ")".
      int32_t item = ParseExpression();
      if (item < 0) return -1;
      items.push_back(item);
      if (token_.kind == TokenKind::kComma) {
        if (!Advance()) return -1;
        continue;
      }
      if (token_.kind != TokenKind::kRightParen)
        return Fail(detail::AtPosition("expected ')'", token_.position));
      if (!Advance()) return -1;
      break;
    }
    return AddNode(negated ? Op::kNotIn : Op::kIn, 0, items);
  }

  int32_t ParseAdditive() {
    int32_t left = ParseMultiplicative();
    while (left >= 0 && (token_.kind == TokenKind::kPlus || token_.kind == TokenKind::kMinus)) {
      // Read before Advance replaces token_. The loop groups to the left: 10 - 4 - 3 becomes (10 -
      // 4) - 3.
      Op op = token_.kind == TokenKind::kPlus ? Op::kAdd : Op::kSubtract;
      if (!Advance()) return -1;
      int32_t right = ParseMultiplicative();
      if (right < 0) return -1;
      left = AddNode(op, 0, {left, right});
    }
    return left;
  }

  int32_t ParseMultiplicative() {
    int32_t left = ParsePower();
    // Star and slash share one level and group to the left, so 8 / 4 * 2 is (8 / 4) * 2.
    while (left >= 0 && (token_.kind == TokenKind::kStar || token_.kind == TokenKind::kSlash)) {
      Op op = token_.kind == TokenKind::kStar ? Op::kMultiply : Op::kDivide;
      if (!Advance()) return -1;
      int32_t right = ParsePower();
      if (right < 0) return -1;
      left = AddNode(op, 0, {left, right});
    }
    return left;
  }

  // Groups to the left as well: 2 ^ 3 ^ 2 is (2 ^ 3) ^ 2. Operands are unary, so a sign binds
  // tighter than the power: -2 ^ 2 is (-2) ^ 2, and 2 ^ -1 needs no parentheses.
  int32_t ParsePower() {
    int32_t left = ParseUnary();
    while (left >= 0 && token_.kind == TokenKind::kCaret) {
      if (!Advance()) return -1;
      int32_t right = ParseUnary();
      if (right < 0) return -1;
      left = AddNode(Op::kPower, 0, {left, right});
    }
    return left;
  }

  int32_t ParseUnary() {
    if (token_.kind != TokenKind::kMinus && token_.kind != TokenKind::kPlus) return ParsePrimary();
    // Taken only when a sign is present, since a run such as "- - - a" recurses once per sign.
    Nest nest(*this);
    if (!nest.ok()) return FailNesting();
    Op op = token_.kind == TokenKind::kMinus ? Op::kNegate : Op::kPlus;
    if (!Advance()) return -1;
    int32_t operand = ParseUnary();
    if (operand < 0) return -1;
    return AddNode(op, 0, {operand});
  }

  int32_t ParsePrimary() {
    switch (token_.kind) {
      case TokenKind::kNumber:
      case TokenKind::kString: {
        // The value is moved out before Advance overwrites the token. Equal literals are not
        // merged: 1 + 1 stores two constants before the folded sum.
        out_.constants_.push_back(std::move(token_.value));
        int32_t index = static_cast<int32_t>(out_.constants_.size() - 1);
        if (!Advance()) return -1;
        return AddNode(Op::kConstant, index, {});
      }
      case TokenKind::kLeftParen: {
        if (!Advance()) return -1;
        int32_t inner = ParseExpression();
        if (inner < 0) return -1;
        if (token_.kind != TokenKind::kRightParen)
          return Fail(detail::AtPosition("expected ')'", token_.position));
        if (!Advance()) return -1;
        // Parentheses leave no node behind; they cost nesting but add nothing to the tree depth.
        return inner;
      }
      case TokenKind::kName:
        if (IsAnyKeyword(token_)) return FailUnexpected();
        return ParseName();
      default:
        return FailUnexpected();
    }
  }

  // The token after the name decides what it is: "(" makes it a call, anything else a column. The
  // name is copied first, because Advance replaces token_ and the error must still point at the
  // name.
  int32_t ParseName() {
    Token name = token_;
    if (!Advance()) return -1;
    if (token_.kind == TokenKind::kLeftParen) return ParseCall(name);
    std::optional<int> column;
    // Without a resolver the column stays unset, so any column name is reported as unknown.
    if (names_ != nullptr) column = names_->FindColumn(name.spelling);
    if (!column || *column < 0)
      return Fail(
          detail::AtPosition("unknown column '" + std::string(name.spelling) + "'", name.position));
    return AddNode(Op::kColumn, *column, {});
  }

  // Gives "3 arguments", "1 to 2 arguments" or "at least 1 argument". The unlimited case is tested
  // first so that its marker value is never printed as a count.
  static std::string ArityText(int min_args, int max_args) {
    auto count = [](int n) { return std::to_string(n) + (n == 1 ? " argument" : " arguments"); };
    if (max_args == FunctionRegistry::kAnyCount) return "at least " + count(min_args);
    if (min_args == max_args) return count(min_args);
    return std::to_string(min_args) + " to " + count(max_args);
  }

  // Parses the arguments before looking the name up, so an error inside them is reported ahead of
  // an unknown function. Each argument takes a nesting level of its own besides the one for the
  // call.
  int32_t ParseCall(const Token& name) {
    Nest nest(*this);
    if (!nest.ok()) return FailNesting();
    if (!Advance()) return -1;  // '('
    std::vector<int32_t> args;
    if (token_.kind != TokenKind::kRightParen) {
      while (true) {
        int32_t arg = ParseExpression();
        if (arg < 0) return -1;
        args.push_back(arg);
        if (token_.kind == TokenKind::kComma) {
          if (!Advance()) return -1;
          continue;
        }
        if (token_.kind != TokenKind::kRightParen)
          return Fail(detail::AtPosition("expected ')'", token_.position));
        break;
      }
    }
    if (!Advance()) return -1;  // ')'

    // Function names are matched in lower case. "if" comes first, then the built-ins, then the
    // registry, so a registered function cannot replace a built-in of the same name.
    std::string lower = detail::ToLower(name.spelling);
    Op op;
    int32_t index = 0;
    int min_args, max_args;
    if (lower == "if") {
      op = Op::kIf;
      min_args = max_args = 3;
    } else if (int b = detail::FindBuiltin(lower); b >= 0) {
      op = Op::kBuiltin;
      index = b;
      min_args = detail::BuiltinAt(b).min_args;
      max_args = detail::BuiltinAt(b).max_args;
    } else if (auto entry = functions_ ? functions_->Find(lower) : nullptr) {
      op = Op::kRegistered;
      min_args = entry->min_args;
      max_args = entry->max_args;
      // The index this call's entry gets in out_.functions_. Two calls of one function add two
      // entries. The argument limits are read before the entry is moved away.
      index = static_cast<int32_t>(out_.functions_.size());
      out_.functions_.push_back(std::move(entry));
    } else {
      return Fail(detail::AtPosition("unknown function '" + std::string(name.spelling) + "'",
                                     name.position));
    }
    int n = static_cast<int>(args.size());
    // For if(1, 2) the message reads "function 'if' takes 3 arguments, got 2", at the position of
    // the name.
    if (n < min_args || (max_args != FunctionRegistry::kAnyCount && n > max_args))
      return Fail(detail::AtPosition("function '" + lower + "' takes " +
                                         ArityText(min_args, max_args) + ", got " +
                                         std::to_string(n),
                                     name.position));
    return AddNode(op, index, args);
  }

  // Stands just past token_, so the next call of Next yields the token after the current one.
  detail::Lexer lexer_;
  std::string_view text_;
  // This and functions_ may be null; then no column, or no registered function, is found.
  const NameResolver* names_;
  const FunctionRegistry* functions_;
  Expression& out_;
  Token token_;
  // Holds the first failure. A parse method that returns -1 has set it.
  Status status_;
  int nesting_ = 0;
  std::vector<int> depths_;  // per node, parallel to out_.nodes_
};

Result<Expression> Expression::Parse(std::string_view text, const NameResolver* names,
                                     const FunctionRegistry* functions) {
  Expression e;
  // Set before the parser is built, because the lexer reads this copy and not the caller's text.
  // The expression must stay in place until Run has returned.
  e.text_ = std::string(text);
  ExpressionParser parser(e.text_, names, functions, e);
  Status s = parser.Run();
  // A failed parse may leave nodes and constants in e; they are dropped with it and the caller
  // gets just the status.
  if (!s.ok()) return s;
  return e;
}

}  // namespace zanq
