#include "engine/compensation_functions.h"

#include <cassert>
#include <string>

#include "engine/accumulation.h"
#include "engine/factors.h"
#include "engine/table_compensation.h"

namespace zanq {
namespace {

// Argument conversions; an argument that does not convert ends the call
// with an evaluation error naming the function and the argument.
Status BadArgument(std::string_view function, size_t index, std::string_view expected) {
  return Status::Error(std::string(function) + ": argument " + std::to_string(index + 1) +
                       " is not " + std::string(expected));
}

Result<int64_t> WholeArgument(std::string_view function, std::span<const Value> args,
                              size_t index) {
  std::optional<int64_t> v = args[index].as_integer();
  if (!v && args[index].type() == ValueType::kText) {
    if (std::optional<Decimal> d = Decimal::Parse(args[index].text())) v = d->ToInt64();
  }
  if (!v) return BadArgument(function, index, "a whole number");
  return *v;
}

}  // namespace

CompensationFunctions::CompensationFunctions(Transaction& session) {
  Transaction* s = &session;
  auto add = [this](std::string_view name, int min_args, int max_args,
                    FunctionRegistry::Function function) {
    // The names are fixed identifiers, none built in and none twice.
    [[maybe_unused]] Status status =
        registry_.Register(name, min_args, max_args, std::move(function));
    assert(status.ok());
  };

  add("gf_getzhlx_bytype", 1, 1, [s](std::span<const Value> args) -> Result<Value> {
    Result<int64_t> type = WholeArgument("gf_getzhlx_bytype", args, 0);
    if (!type.ok()) return type.status();
    return Value(gf_getzhlx_bytype(*s, static_cast<long>(*type)));
  });

  // The year and person sums, the later-claim count and the period start.
  [[maybe_unused]] Status accumulation = register_accumulation_functions(registry_, session);
  assert(accumulation.ok());

  // The two band walks over the fixed ratio tables.
  [[maybe_unused]] Status walks = register_table_compensation_functions(registry_, session);
  assert(walks.ok());
}

}  // namespace zanq
