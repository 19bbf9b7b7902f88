/*
 * Finds and calls the table members that take two strings, the second by reference, and return an
 * int or long. IsRequestMethod alone decides this shape for the lookup, the name list and the
 * assertion before a call, so the three agree.
 */
#include "core/request_methods.h"

#include <cassert>
#include <utility>

#include "core/member_table.h"

namespace zanq {
namespace {

constexpr bool IsRequestMethod(const Member& m) {
  return m.kind == MemberKind::kMethod && m.call != nullptr && m.arg_count == 2 &&
         m.args[0].type == MemberType::kString && m.args[1].type == MemberType::kString &&
         m.args[1].by_ref && (m.type == MemberType::kInt || m.type == MemberType::kLong);
}

}  // namespace

const Member* FindRequestMethod(std::string_view name) {
  for (const Member& m : kMembers) {
    if (IsRequestMethod(m) && name == m.name) return &m;
  }
  return nullptr;
}

std::vector<std::string> RequestMethodNames() {
  std::vector<std::string> names;
  for (const Member& m : kMembers) {
    if (IsRequestMethod(m)) names.emplace_back(m.name);
  }
  return names;
}

int CallRequestMethod(const Member& method, n_qelm_dll& self, std::string& as_in,
                      std::string& as_out) {
  assert(IsRequestMethod(method));
  // The method works on copies, so its by-reference changes reach the caller only through the
  // moves after the call.
  MemberValue args[2] = {as_in, as_out};
  MemberValue result;
  method.call(self, args, result);
  if (method.args[0].by_ref) as_in = std::move(std::get<std::string>(args[0]));
  as_out = std::move(std::get<std::string>(args[1]));
  // A long result is narrowed to int.
  if (const long* l = std::get_if<long>(&result)) return static_cast<int>(*l);
  return std::get<int>(result);
}

}  // namespace zanq
