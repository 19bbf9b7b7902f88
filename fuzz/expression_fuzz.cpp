// libFuzzer target: arbitrary text through the expression parser and
// evaluator, against a small row with a column of every kind and one
// registered function. Any crash, sanitizer report or empty error text is a
// finding.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/dataset/expression.h"

namespace {

using zanq::ColumnNames;
using zanq::DateTime;
using zanq::Decimal;
using zanq::Expression;
using zanq::FunctionRegistry;
using zanq::Result;
using zanq::Value;

struct Fixture {
  ColumnNames names{{"je", "xmlb", "n", "i", "t", "d", "cn", "csfaljbd", "xskz", "ysz"}};
  std::vector<Value> row{Value(*Decimal::Parse("150.50")),
                         Value("01"),
                         Value(),
                         Value(7),
                         Value("abc"),
                         Value(*DateTime::Parse("2024-03-15 10:20:30")),
                         Value("中文字符"),
                         Value("JGLB:2;JZLX:1;"),
                         Value(1),
                         Value("1500")};
  FunctionRegistry functions;

  Fixture() {
    // Returns its first argument, or an error without arguments.
    (void)functions.Register("f_echo", 0, FunctionRegistry::kAnyCount,
                             [](std::span<const Value> args) -> Result<Value> {
                               if (args.empty()) return Result<Value>::Error("no argument");
                               return args[0];
                             });
  }
};

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const Fixture* fixture = new Fixture();
  std::string_view text(reinterpret_cast<const char*>(data), size);
  Result<Expression> e = Expression::Parse(text, &fixture->names, &fixture->functions);
  if (!e.ok()) {
    Check(!e.error().empty());
    return 0;
  }
  Result<Value> v = e->Evaluate(fixture->row);
  Check(v.ok() || !v.error().empty());
  Result<bool> m = e->Matches(fixture->row);
  Check(m.ok() || !m.error().empty());
  // Without a row, and through a copy: the same tree must behave the same.
  (void)e->Evaluate();
  Expression copy = *e;
  Result<Value> again = copy.Evaluate(fixture->row);
  Check(again.ok() == v.ok());
  if (v.ok()) Check(*again == *v);
  return 0;
}
