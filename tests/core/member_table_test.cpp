/*
 * Checks that the member table and the list of request methods agree, and that each lookup keeps
 * its own rule about case. Entries are looked up by name and by number and must be the same
 * object, while the request list is recomputed from kMembers by signature and compared with what
 * RequestMethodNames returns. The last test calls a request method on a real object through
 * CallRequestMethod.
 */
#include "core/member_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "core/request_methods.h"

namespace zanq {
namespace {

TEST(MemberTableTest, NamesResolveWithoutRegardToCase) {
  struct Case {
    const char* name;
    int dispid;
  } cases[] = {
      {"ii_year", 1},     {"IS_ICD10", 15}, {"f_getshje", 16}, {"Is_Execute", 32},
      {"get_result", 60}, {"f_mzdj", 0},  // internal: a request method, not on the interface
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Member* m = FindMember(c.name);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->dispid, c.dispid);
    // Number 0 is shared by members off the interface, so it finds nothing, and the way back from
    // number to entry is checked only for positive numbers.
    if (c.dispid > 0) {
      EXPECT_EQ(FindMember(c.dispid), m);
    }
  }
  EXPECT_EQ(FindMember("no_such_member"), nullptr);
  EXPECT_EQ(FindMember(61), nullptr);
  EXPECT_EQ(FindMember(0), nullptr);
}

TEST(MemberTableTest, TheRequestMethodsAreTheTablesRequestMembers) {
  const std::vector<std::string> names = RequestMethodNames();
  std::set<std::string> expected;
  for (const Member& m : kMembers) {
    const bool request = m.kind == MemberKind::kMethod && m.arg_count == 2 &&
                         m.args[0].type == MemberType::kString && m.args[1].by_ref &&
                         m.args[1].type == MemberType::kString;
    // A member with the right signature that is not available() must be absent from the request
    // list too.
    if (request && m.available()) expected.insert(m.name);
  }
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()), expected);
  for (const char* name : {"is_execute", "get_result", "f_fyyjs", "f_mzdj"}) {
    EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
  }
  // Not request methods: one argument, or not (as_in, as_out).
  EXPECT_EQ(FindRequestMethod("of_error"), nullptr);
  EXPECT_EQ(FindRequestMethod("of_checkxmmx"), nullptr);
  // Names typed by the operator are exact.
  EXPECT_EQ(FindRequestMethod("F_FYYJS"), nullptr);
}

TEST(MemberTableTest, ARequestByValueLeavesTheCallersText) {
  const Member* get_result = FindRequestMethod("get_result");
  ASSERT_NE(get_result, nullptr);
  // The unchanged text below proves something only if the first argument is declared by value.
  ASSERT_FALSE(get_result->args[0].by_ref);
  n_qelm_dll service;
  std::string in = "not a request";
  std::string out = "caller's";
  CallRequestMethod(*get_result, service, in, out);
  (void)service.TakeRuntimeError();
  EXPECT_EQ(in, "not a request");
  AppContext::EndForThisThread();
}

}  // namespace
}  // namespace zanq
