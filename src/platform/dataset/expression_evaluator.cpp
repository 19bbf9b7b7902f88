// Tree walk of a parsed expression. Leaves (constants and columns) are read
// in place rather than copied, so a filter over many rows copies no text for
// its comparisons.

#include <exception>
#include <string>
#include <vector>

#include "platform/dataset/expression_internal.h"

namespace zanq::detail {

namespace {

// Evaluates a parsed tree by recursion and yields a Value, a truth value or an error text. Run,
// RunNode and RunCondition start the walk; Eval computes a node into the caller's Value, Ref lends
// a pointer to a leaf or to a computed scratch value, and Truth reduces a node to an int. A
// failure travels upward as false, nullptr or -2 while its text waits in error_, so a caller must
// test for that marker before it uses a result. The entry points move error_ into the returned
// Result.
const char* Symbol(Op op) {
  switch (op) {
    case Op::kNegate:
    case Op::kSubtract:
      return "-";
    case Op::kPlus:
    case Op::kAdd:
      return "+";
    case Op::kMultiply:
      return "*";
    case Op::kDivide:
      return "/";
    case Op::kPower:
      return "^";
    case Op::kAnd:
      return "and";
    case Op::kOr:
      return "or";
    case Op::kNot:
      return "not";
    case Op::kIf:
      return "if";
    default:
      return "?";
  }
}

Value Bool(bool b) { return Value(b ? 1 : 0); }
// Three-valued truth (1, 0, -1 for NULL) as a Value.
Value Truth3(int t) { return t < 0 ? Value() : Bool(t == 1); }

}  // namespace

// Returns false so that a bool function can end with "return Fail(...)". Ref and TruthOf call it
// for the message and then return their own failure marker.
bool Evaluator::Fail(std::string message) {
  error_ = std::move(message);
  return false;
}

Result<Value> Evaluator::Run() {
  // A default-constructed Expression has root_ -1 and no nodes to walk.
  if (e_.root_ < 0) return Result<Value>::Error("empty expression");
  Value out;
  if (!Eval(e_.root_, out)) return Result<Value>::Error(std::move(error_));
  return out;
}

// Evaluates the subtree at n. Unlike Run it does not test for an empty expression, so n must be a
// valid node index.
Result<Value> Evaluator::RunNode(int32_t n) {
  Value out;
  if (!Eval(n, out)) return Result<Value>::Error(std::move(error_));
  return out;
}

Result<bool> Evaluator::RunCondition() {
  if (e_.root_ < 0) return Result<bool>::Error("empty expression");
  int t = Truth(e_.root_);
  if (t == -2) return Result<bool>::Error(std::move(error_));
  // NULL (-1) counts as not true here, so a filter whose condition is unknown rejects the row.
  return t == 1;
}

// Gives a pointer to the node's value: a constant inside the expression, a column inside the row,
// or anything else computed into scratch. The pointer may refer to scratch, so scratch must
// outlive it and must not be reused meanwhile. nullptr means Fail has been called.
const Value* Evaluator::Ref(int32_t n, Value& scratch) {
  const Node& nd = node(n);
  if (nd.op == Op::kConstant) return &e_.constants_[nd.index];
  if (nd.op == Op::kColumn) {
    if (access_ != nullptr) return &access_->Column(nd.index);
    // Checked per access because the span may be shorter than the list of columns known at parse
    // time. Index 3 in a row of three values fails with "column 4 is not in the row".
    if (static_cast<size_t>(nd.index) < values_.size()) return &values_[nd.index];
    Fail(values_.empty() ? "no current row"
                         : "column " + std::to_string(nd.index + 1) + " is not in the row");
    return nullptr;
  }
  return Eval(n, scratch) ? &scratch : nullptr;
}

// Returns 1 for true, 0 for false, -1 for NULL and -2 after an error. The last two are both
// negative, so callers must test for -2 before they treat a negative result as NULL.
int Evaluator::TruthOf(const Value& v, const char* what) {
  switch (v.type()) {
    case ValueType::kNull:
      return -1;
    case ValueType::kInteger:
      return v.integer() != 0 ? 1 : 0;
    case ValueType::kDecimal:
      return v.decimal().IsZero() ? 0 : 1;
    default:
      Fail(std::string("expected ") + what + ", got " + ValueTypeName(v.type()));
      return -2;
  }
}

int Evaluator::Truth(int32_t n) {
  Value scratch;
  const Value* v = Ref(n, scratch);
  if (v == nullptr) return -2;
  return TruthOf(*v, "a condition");
}

// Computes node n into out. On false, error_ holds the reason and out must not be used.
bool Evaluator::Eval(int32_t n, Value& out) {
  const Node& nd = node(n);
  switch (nd.op) {
    case Op::kConstant:
    case Op::kColumn: {
      // For a leaf, Ref returns before it reaches its own call to Eval, so the two cannot recurse
      // into each other forever here.
      const Value* v = Ref(n, out);
      if (v == nullptr) return false;
      out = *v;
      return true;
    }
    case Op::kNegate:
    case Op::kPlus: {
      Value scratch;
      const Value* v = Ref(child(nd, 0), scratch);
      if (v == nullptr) return false;
      switch (v->type()) {
        case ValueType::kNull:
          out = Value();
          return true;
        case ValueType::kInteger:
          if (nd.op == Op::kPlus) {
            out = *v;
          } else if (v->integer() == INT64_MIN) {
            // The positive counterpart of INT64_MIN does not fit int64, so the result becomes the
            // decimal 9223372036854775808.
            out = Value(-Decimal(static_cast<long long>(v->integer())));
          } else {
            out = Value(static_cast<long long>(-v->integer()));
          }
          return true;
        case ValueType::kDecimal:
          out = nd.op == Op::kPlus ? *v : Value(-v->decimal());
          return true;
        default:
          return Fail(std::string("operator '") + Symbol(nd.op) + "' needs a number, got " +
                      ValueTypeName(v->type()));
      }
    }
    case Op::kAdd:
    case Op::kSubtract:
    case Op::kMultiply:
    case Op::kDivide:
    case Op::kPower: {
      // Separate scratch values, because both operands may be computed and the left one must
      // survive the evaluation of the right. The left is evaluated first, so its error is the one
      // reported.
      Value ls, rs;
      const Value* l = Ref(child(nd, 0), ls);
      if (l == nullptr) return false;
      const Value* r = Ref(child(nd, 1), rs);
      if (r == nullptr) return false;
      return Arithmetic(nd.op, *l, *r, out);
    }
    case Op::kEqual:
    case Op::kNotEqual:
    case Op::kLess:
    case Op::kGreater:
    case Op::kLessEqual:
    case Op::kGreaterEqual: {
      Value ls, rs;
      const Value* l = Ref(child(nd, 0), ls);
      if (l == nullptr) return false;
      const Value* r = Ref(child(nd, 1), rs);
      if (r == nullptr) return false;
      return Compare(nd.op, *l, *r, out);
    }
    case Op::kLike:
    case Op::kNotLike: {
      Value ls, rs;
      const Value* l = Ref(child(nd, 0), ls);
      if (l == nullptr) return false;
      const Value* r = Ref(child(nd, 1), rs);
      if (r == nullptr) return false;
      if (l->is_null() || r->is_null()) {
        out = Value();
        return true;
      }
      // A number or datetime is matched in its text form.
      std::optional<bool> match = l->type() == ValueType::kText && r->type() == ValueType::kText
                                      ? LikeMatch(l->text(), r->text())
                                      : LikeMatch(l->as_text(), r->as_text());
      // No value means that the matcher gave up on the pattern, which is an error and not a
      // mismatch.
      if (!match) return Fail(kPatternTooComplex);
      // The inequality flips the answer only for "not like": a match gives true != true, hence 0.
      out = Bool(*match != (nd.op == Op::kNotLike));
      return true;
    }
    case Op::kIn:
    case Op::kNotIn: {
      Value xs;
      const Value* x = Ref(child(nd, 0), xs);
      if (x == nullptr) return false;
      bool any_null = false, found = false;
      // Stops at the first match, so later items are not evaluated and their errors do not show: 1
      // in (1, 1/0) gives 1.
      for (int i = 1; i < nd.child_count && !found; ++i) {
        Value is;
        const Value* item = Ref(child(nd, i), is);
        if (item == nullptr) return false;
        // A NULL cannot be compared, but a later item may still match, so it is only remembered
        // here.
        if (x->is_null() || item->is_null()) {
          any_null = true;
          continue;
        }
        Result<int> c = CompareValues(*x, *item);
        if (!c.ok()) return Fail(c.error());
        found = *c == 0;
      }
      if (found) {
        out = Bool(nd.op == Op::kIn);
      } else {
        // Without a match, a NULL leaves the answer open: 3 in (1, NULL) gives NULL, while 3 not
        // in (1, 2) gives 1.
        out = any_null ? Value() : Bool(nd.op == Op::kNotIn);
      }
      return true;
    }
    case Op::kBetween:
    case Op::kNotBetween: {
      Value xs, los, his;
      const Value* x = Ref(child(nd, 0), xs);
      if (x == nullptr) return false;
      const Value* lo = Ref(child(nd, 1), los);
      if (lo == nullptr) return false;
      const Value* hi = Ref(child(nd, 2), his);
      if (hi == nullptr) return false;
      // (x >= lo) and (x <= hi) in three-valued logic.
      auto side = [&](const Value& a, const Value& b, int& t) {
        if (a.is_null() || b.is_null()) {
          t = -1;
          return true;
        }
        Result<int> c = CompareValues(a, b);
        if (!c.ok()) return Fail(c.error());
        // Each side is reduced to a <= b; the calls below pass (lo, x) and then (x, hi).
        t = *c <= 0 ? 1 : 0;
        return true;
      };
      int low_ok, high_ok;
      if (!side(*lo, *x, low_ok) || !side(*x, *hi, high_ok)) return false;
      // A false side outweighs a NULL one. For 5 between 7 and NULL, low_ok is 0 and high_ok is
      // -1, so t is 0, and "not between" turns that into 1. For 8 between 7 and NULL, t is -1 and
      // stays NULL in both forms.
      int t = (low_ok == 0 || high_ok == 0) ? 0 : (low_ok < 0 || high_ok < 0 ? -1 : 1);
      if (nd.op == Op::kNotBetween && t >= 0) t = 1 - t;
      out = Truth3(t);
      return true;
    }
    case Op::kAnd:
    case Op::kOr: {
      // Short-circuit: the right side is not evaluated once the left decides.
      int decided = nd.op == Op::kAnd ? 0 : 1;
      int l = Truth(child(nd, 0));
      if (l == -2) return false;
      if (l == decided) {
        out = Bool(decided == 1);
        return true;
      }
      // Reached for a NULL left side as well, because the right side can still decide: NULL and 0
      // is 0, NULL or 1 is 1.
      int r = Truth(child(nd, 1));
      if (r == -2) return false;
      if (r == decided) {
        out = Bool(decided == 1);
        return true;
      }
      // Neither side decided. With a NULL among them the result is NULL; otherwise both were true
      // for "and", giving 1, or both false for "or", giving 0.
      out = (l < 0 || r < 0) ? Value() : Bool(decided == 0);
      return true;
    }
    case Op::kNot: {
      int t = Truth(child(nd, 0));
      if (t == -2) return false;
      out = Truth3(t < 0 ? -1 : 1 - t);
      return true;
    }
    case Op::kIf: {
      int t = Truth(child(nd, 0));
      if (t == -2) return false;
      // A NULL condition takes the third operand, just like a false one.
      return Eval(child(nd, t == 1 ? 1 : 2), out);
    }
    case Op::kBuiltin:
    case Op::kRegistered:
      return Call(nd, out);
  }
  return Fail("invalid expression");  // unreachable: every Op is handled above
}

// Tries the cases in a fixed order: NULL, joining two texts, int64 arithmetic, then decimal
// arithmetic. As NULL comes first, a text plus NULL is NULL and not a kind error.
bool Evaluator::Arithmetic(Op op, const Value& l, const Value& r, Value& out) {
  if (l.is_null() || r.is_null()) {
    out = Value();
    return true;
  }
  if (op == Op::kAdd && l.type() == ValueType::kText && r.type() == ValueType::kText) {
    if (l.text().size() + r.text().size() > Expression::kMaxTextBytes) return Fail(kTextTooLong);
    std::string s;
    s.reserve(l.text().size() + r.text().size());
    s += l.text();
    s += r.text();
    out = Value(std::move(s));
    return true;
  }
  if (!IsNumber(l) || !IsNumber(r)) {
    return Fail(std::string("operator '") + Symbol(op) + "' cannot combine " +
                ValueTypeName(l.type()) + " with " + ValueTypeName(r.type()));
  }
  if (l.type() == ValueType::kInteger && r.type() == ValueType::kInteger) {
    int64_t a = l.integer(), b = r.integer(), v;
    // Starts as true so that / and ^, which compute no v, skip the integer result and go on to the
    // decimal code. An overflowing sum takes the same way: 9223372036854775807 + 1 becomes a
    // decimal, and 7 / 2 gives 3.5.
    bool overflow = true;
    switch (op) {
      case Op::kAdd:
        overflow = __builtin_add_overflow(a, b, &v);
        break;
      case Op::kSubtract:
        overflow = __builtin_sub_overflow(a, b, &v);
        break;
      case Op::kMultiply:
        overflow = __builtin_mul_overflow(a, b, &v);
        break;
      default:
        break;  // / and ^ go the decimal way
    }
    if (!overflow) {
      out = Value(static_cast<long long>(v));
      return true;
    }
  }
  if (op == Op::kPower) {
    Result<Value> p = Power(l, r);
    if (!p.ok()) return Fail(p.error());
    out = std::move(p).value();
    return true;
  }
  Decimal a = ToDecimal(l), b = ToDecimal(r);
  // Subtraction is the addition of -b, and the last branch can only be division because power has
  // returned above.
  Result<Decimal> d = op == Op::kAdd        ? CheckedAdd(a, b)
                      : op == Op::kSubtract ? CheckedAdd(a, -b)
                      : op == Op::kMultiply ? CheckedMultiply(a, b)
                                            : CheckedDivide(a, b);
  if (!d.ok()) return Fail(d.error());
  out = Value(*d);
  return true;
}

bool Evaluator::Compare(Op op, const Value& l, const Value& r, Value& out) {
  if (l.is_null() || r.is_null()) {
    out = Value();
    return true;
  }
  // Only the sign of c counts: a text comparison may return any negative or positive number.
  int c;
  // The kinds filters compare most, without building a Result.
  ValueType tl = l.type(), tr = r.type();
  if (tl == ValueType::kInteger && tr == ValueType::kInteger) {
    c = l.integer() < r.integer() ? -1 : (l.integer() > r.integer() ? 1 : 0);
  } else if (tl == ValueType::kText && tr == ValueType::kText) {
    c = l.text().compare(r.text());
  } else if (IsNumber(l) && IsNumber(r)) {
    // Two decimals are compared in place; when one side is an integer, both go through ToDecimal
    // first.
    std::strong_ordering o = tl == ValueType::kDecimal && tr == ValueType::kDecimal
                                 ? l.decimal() <=> r.decimal()
                                 : ToDecimal(l) <=> ToDecimal(r);
    c = o < 0 ? -1 : (o > 0 ? 1 : 0);
  } else {
    // Left over are pairs with a datetime and a text paired with a number. These can fail, for
    // instance when the text does not read as the other kind.
    Result<int> slow = CompareValues(l, r);
    if (!slow.ok()) return Fail(slow.error());
    c = *slow;
  }
  bool b = false;
  switch (op) {
    case Op::kEqual:
      b = c == 0;
      break;
    case Op::kNotEqual:
      b = c != 0;
      break;
    case Op::kLess:
      b = c < 0;
      break;
    case Op::kGreater:
      b = c > 0;
      break;
    case Op::kLessEqual:
      b = c <= 0;
      break;
    case Op::kGreaterEqual:
      b = c >= 0;
      break;
    default:
      break;
  }
  out = Bool(b);
  return true;
}

// Evaluates the arguments from left to right into consecutive Values, as the function wants a
// span, and stops at the first failure without calling the function. Up to eight arguments use the
// array on the stack; a longer list goes to the heap.
bool Evaluator::Call(const Node& nd, Value& out) {
  constexpr int kInline = 8;
  Value inline_args[kInline];
  std::vector<Value> heap_args;
  Value* args = inline_args;
  if (nd.child_count > kInline) {
    // Sized once, before data() is taken, so that pointer stays valid for the whole call.
    heap_args.resize(nd.child_count);
    args = heap_args.data();
  }
  for (int i = 0; i < nd.child_count; ++i)
    if (!Eval(child(nd, i), args[i])) return false;
  std::span<const Value> span(args, static_cast<size_t>(nd.child_count));
  const char* name;
  Result<Value> r = Value();
  if (nd.op == Op::kBuiltin) {
    const Builtin& b = BuiltinAt(nd.index);
    name = b.name;
    r = b.function(span);
  } else {
    const FunctionRegistry::Entry& entry = *e_.functions_[nd.index];
    // The pointer stays usable because the expression shares ownership of the entry.
    name = entry.name.c_str();
    // The one place a caller's code runs inside an evaluation: whatever it
    // throws stays here.
    try {
      r = entry.function(span);
    } catch (const std::exception& ex) {
      r = Result<Value>::Error(ex.what());
    } catch (...) {
      r = Result<Value>::Error("failed");
    }
  }
  // The function's name goes in front because its own message only speaks of argument numbers:
  // left('ab', 'x') reports "left: argument 2 is not a number".
  if (!r.ok()) return Fail(std::string(name) + ": " + r.error());
  out = std::move(r).value();
  // Checked again on the way out, since a registered function need not know the limit.
  if (out.type() == ValueType::kText && out.text().size() > Expression::kMaxTextBytes)
    return Fail(std::string(name) + ": " + kTextTooLong);
  return true;
}

}  // namespace zanq::detail
