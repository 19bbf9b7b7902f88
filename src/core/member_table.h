#pragma once
// The member table of n_qelm_dll: every property and method a client
// reaches, with its name, dispatch identifier, argument list and types, and
// the call into the service object. It is the one list:
//   - the automation shell builds its interface table (early binding) and
//     its name and dispatch lookup (late binding) from it;
//   - the request methods that `zanq call` reaches (core/request_methods.h)
//     are the members taking (as_in, as_out).
// A member with dispatch identifier 0 is internal: reachable by name as a
// request method, never on the automation interface.
//
// A method whose `call` is null is declared on the interface (its entry and
// signature are part of the binary layout) but its service is not part of
// this build: the shell answers it with E_NOTIMPL (early bound) and
// DISP_E_MEMBERNOTFOUND (late bound), and `zanq call` does not list it.
//
// Values cross as MemberValue: int (the service's 16-bit int), long (its
// 32-bit long), Decimal, std::string (UTF-8) or bool, exactly as the
// member's declared types say; the caller guarantees the alternatives
// before calling. By-reference arguments are read back from the same slots.

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <variant>

#include "core/n_qelm_dll.h"
#include "platform/text/decimal.h"

namespace zanq {

enum class MemberType { kNone, kInt, kLong, kDecimal, kString, kBoolean };
enum class MemberKind { kProperty, kMethod };

using MemberValue = std::variant<std::monostate, int, long, Decimal, std::string, bool>;

struct MemberArg {
  const char* name = nullptr;
  MemberType type = MemberType::kNone;
  bool by_ref = false;
};

using MethodCall = void (*)(n_qelm_dll& self, MemberValue* args, MemberValue& result);
using PropertyGet = MemberValue (*)(const n_qelm_dll& self);
using PropertyPut = void (*)(n_qelm_dll& self, const MemberValue& value);

inline constexpr size_t kMaxMemberArgs = 6;

struct Member {
  const char* name;
  int dispid;  // 1..60 on the interface; 0 internal
  MemberKind kind;
  MemberType type;  // a property's type, or a method's result (kNone: none)
  size_t arg_count;
  std::array<MemberArg, kMaxMemberArgs> args;
  MethodCall call;  // methods; null: not in this build
  PropertyGet get;  // properties
  PropertyPut put;  // properties

  constexpr bool visible() const { return dispid > 0; }
  constexpr bool available() const { return kind == MemberKind::kProperty || call != nullptr; }
};

namespace member_detail {

constexpr MemberArg In(const char* name, MemberType type) { return {name, type, false}; }
constexpr MemberArg Ref(const char* name, MemberType type) { return {name, type, true}; }

template <typename... A>
constexpr Member Method(const char* name, int dispid, MemberType result, MethodCall call,
                        A... args) {
  static_assert(sizeof...(A) <= kMaxMemberArgs);
  return Member{name,   dispid,       MemberKind::kMethod,
                result, sizeof...(A), {MemberArg(args)...},
                call,   nullptr,      nullptr};
}

constexpr Member Property(const char* name, int dispid, MemberType type, PropertyGet get,
                          PropertyPut put) {
  return Member{name, dispid, MemberKind::kProperty, type, 0, {}, nullptr, get, put};
}

inline int& I(MemberValue& v) { return std::get<int>(v); }
inline long& L(MemberValue& v) { return std::get<long>(v); }
inline Decimal& D(MemberValue& v) { return std::get<Decimal>(v); }
inline std::string& S(MemberValue& v) { return std::get<std::string>(v); }

constexpr MemberType kI2 = MemberType::kInt;
constexpr MemberType kI4 = MemberType::kLong;
constexpr MemberType kR8 = MemberType::kDecimal;
constexpr MemberType kStr = MemberType::kString;
constexpr MemberType kBool = MemberType::kBoolean;
constexpr MemberType kVoid = MemberType::kNone;

// The usual request method: (ref string as_in, ref string as_out) returning int.
#define ZANQ_REQUEST(method) \
  [](n_qelm_dll& s, MemberValue* a, MemberValue& r) { r = s.method(S(a[0]), S(a[1])); }
#define ZANQ_PROPERTY(field, get_as)                                  \
  [](const n_qelm_dll& s) -> MemberValue { return get_as(s.field); }, \
      [](n_qelm_dll& s, const MemberValue& v) {                       \
        s.field = std::get<decltype(get_as(s.field))>(v);             \
      }

constexpr int AsInt(int v) { return v; }
constexpr long AsLong(long v) { return v; }
constexpr bool AsBool(bool v) { return v; }
inline std::string AsText(const std::string& v) { return v; }

// In dispatch-identifier order: the fifteen properties (1..15), the
// forty-five visible methods (16..60), then the internal request methods.
// clang-format off
inline constexpr Member kTable[] = {
    Property("ii_year", 1, kI2, ZANQ_PROPERTY(ii_year, AsInt)),
    Property("ib_logon", 2, kBool, ZANQ_PROPERTY(ib_logon, AsBool)),
    Property("ib_canwork", 3, kBool, ZANQ_PROPERTY(ib_canwork, AsBool)),
    Property("is_inifilename", 4, kStr, ZANQ_PROPERTY(is_inifilename, AsText)),
    Property("is_dbmsname", 5, kStr, ZANQ_PROPERTY(is_dbmsname, AsText)),
    Property("is_blypbh", 6, kStr, ZANQ_PROPERTY(is_blypbh, AsText)),
    Property("is_blfygb", 7, kStr, ZANQ_PROPERTY(is_blfygb, AsText)),
    Property("is_blyplb", 8, kStr, ZANQ_PROPERTY(is_blyplb, AsText)),
    Property("is_yybh", 9, kStr, ZANQ_PROPERTY(is_yybh, AsText)),
    Property("is_dwmc", 10, kStr, ZANQ_PROPERTY(is_dwmc, AsText)),
    Property("is_czy", 11, kStr, ZANQ_PROPERTY(is_czy, AsText)),
    Property("is_mkmc", 12, kStr, ZANQ_PROPERTY(is_mkmc, AsText)),
    Property("is_out", 13, kStr, ZANQ_PROPERTY(is_out, AsText)),
    Property("il_zxnd", 14, kI4, ZANQ_PROPERTY(il_zxnd, AsLong)),
    Property("is_icd10", 15, kStr, ZANQ_PROPERTY(is_icd10, AsText)),

    // Amount and account queries.
    Method("f_getshje", 16, kR8,
           [](n_qelm_dll& s, MemberValue* a, MemberValue& r) { r = s.f_getshje(L(a[0])); },
           In("al_bxid", kI4)),
    Method("f_getfyze", 17, kR8,
           [](n_qelm_dll& s, MemberValue* a, MemberValue& r) { r = s.f_getfyze(L(a[0])); },
           In("al_bxid", kI4)),
    Method("f_getjzxh", 18, kI4,
           [](n_qelm_dll& s, MemberValue* a, MemberValue& r) { r = s.f_getjzxh(L(a[0]), I(a[1])); },
           In("al_bxid", kI4), In("ai_type", kI2)),
    Method("f_mzgetfyze", 19, kR8,
           [](n_qelm_dll& s, MemberValue* a, MemberValue& r) { r = s.f_mzgetfyze(L(a[0])); },
           In("al_bxid", kI4)),
    Method("f_mzgetshje", 20, kR8,
           [](n_qelm_dll& s, MemberValue* a, MemberValue& r) { r = s.f_mzgetshje(L(a[0])); },
           In("al_bxid", kI4)),
    // Connection.
    Method("f_commit", 21, kVoid,
           [](n_qelm_dll& s, MemberValue*, MemberValue&) { s.f_commit(); }),
    Method("f_rollback", 22, kVoid,
           [](n_qelm_dll& s, MemberValue*, MemberValue&) { s.f_rollback(); }),
    Method("get_zhlx2", 23, kI2,
           [](n_qelm_dll& s, MemberValue* a, MemberValue& r) { r = s.get_zhlx2(I(a[0]), S(a[1])); },
           In("ai_zhnd", kI2), In("as_grbh", kStr)),
    Method("f_getmhcx", 24, kStr,
           [](n_qelm_dll& s, MemberValue* a, MemberValue& r) { r = s.f_getmhcx(I(a[0]), S(a[1])); },
           In("ai_type", kI2), In("as_data", kStr)),
    Method("f_writelog", 25, kI2,
           [](n_qelm_dll& s, MemberValue* a, MemberValue& r) { r = s.f_writelog(L(a[0])); },
           In("al_bxid", kI4)),
    Method("f_get_dbstatus", 26, kBool,
           [](n_qelm_dll& s, MemberValue*, MemberValue& r) { r = s.f_get_dbstatus(); }),
    Method("f_connect", 27, kI2,
           [](n_qelm_dll& s, MemberValue* a, MemberValue& r) {
             r = s.f_connect(S(a[0]), S(a[1]), S(a[2]), S(a[3]));
           },
           In("as_inifilename", kStr), In("as_sectionname", kStr), In("as_yybh", kStr),
           In("as_czy", kStr)),
    Method("f_check_dbstatus", 28, kBool,
           [](n_qelm_dll& s, MemberValue*, MemberValue& r) { r = s.f_check_dbstatus(); }),
    Method("f_db_reconnect", 29, kBool,
           [](n_qelm_dll& s, MemberValue*, MemberValue& r) { r = s.f_db_reconnect(); }),
    Method("init", 30, kI2, [](n_qelm_dll& s, MemberValue*, MemberValue& r) { r = s.init(); }),
    Method("dispose", 31, kI2,
           [](n_qelm_dll& s, MemberValue*, MemberValue& r) { r = s.dispose(); }),
    // Command messages and data services.
    Method("is_execute", 32, kI4,
           [](n_qelm_dll& s, MemberValue* a, MemberValue& r) { r = s.is_execute(S(a[0]), S(a[1])); },
           Ref("as_in", kStr), Ref("as_out", kStr)),
    Method("get_sqldata", 33, kI2, ZANQ_REQUEST(get_sqldata), Ref("as_in", kStr), Ref("as_out", kStr)),
    Method("get_data", 34, kI2, ZANQ_REQUEST(get_data), In("as_in", kStr), Ref("as_out", kStr)),
    // Validation, registration, cost upload, pre-settlement, settlement, refund.
    Method("f_checkgrzh", 35, kI2, ZANQ_REQUEST(f_checkgrzh), Ref("as_in", kStr), Ref("as_out", kStr)),
    Method("f_fyyjs", 36, kI2, ZANQ_REQUEST(f_fyyjs), Ref("as_in", kStr), Ref("as_out", kStr)),
    Method("of_checkfphm", 37, kBool,
           [](n_qelm_dll& s, MemberValue* a, MemberValue& r) { r = s.of_checkfphm(S(a[0]), S(a[1])); },
           In("as_yybh", kStr), In("as_fphm", kStr)),
    Method("of_checkjbbm", 38, kI2,
           [](n_qelm_dll& s, MemberValue* a, MemberValue& r) { r = s.of_checkjbbm(S(a[0])); },
           In("as_jbbm", kStr)),
    Method("f_fyjs", 39, kI2, ZANQ_REQUEST(f_fyjs), Ref("as_in", kStr), Ref("as_out", kStr)),
    Method("f_resavefybx", 40, kI2, ZANQ_REQUEST(f_resavefybx), Ref("as_in", kStr), Ref("as_out", kStr)),
    Method("f_zydj", 41, kI2, ZANQ_REQUEST(f_zydj), Ref("as_in", kStr), Ref("as_out", kStr)),
    Method("f_uploadfyxx", 42, kI2, ZANQ_REQUEST(f_uploadfyxx), Ref("as_in", kStr), Ref("as_out", kStr)),
    Method("of_error", 43, kI2,
           [](n_qelm_dll& s, MemberValue* a, MemberValue& r) { r = s.of_error(S(a[0])); },
           Ref("as_out", kStr)),
    Method("computefylj_bybcxm", 44, kR8,
           [](n_qelm_dll& s, MemberValue* a, MemberValue& r) {
             r = s.computefylj_bybcxm(L(a[0]), I(a[1]), D(a[2]), D(a[3]));
           },
           In("ai_bxid", kI4), In("ai_fycslx", kI2), In("adc_ljfy", kR8), Ref("adc_sjbcje", kR8)),
    Method("getdata_ick_update", 45, kI2, ZANQ_REQUEST(getdata_ick_update), In("as_in", kStr), Ref("as_out", kStr)),
    // Case-group settlement.
    Method("f_getjbcode_drgs", 46, kI2, ZANQ_REQUEST(f_getjbcode_drgs), Ref("as_in", kStr), Ref("as_out", kStr)),
    Method("f_fyyjs_drgs", 47, kI2, ZANQ_REQUEST(f_fyyjs_drgs), Ref("as_in", kStr), Ref("as_out", kStr)),
    Method("f_fyjs_drgs", 48, kI2, ZANQ_REQUEST(f_fyjs_drgs), Ref("as_in", kStr), Ref("as_out", kStr)),
    Method("f_resavefybx_drgs", 49, kI2, ZANQ_REQUEST(f_resavefybx_drgs), Ref("as_in", kStr), Ref("as_out", kStr)),
    Method("of_checkjbbm_drgs", 50, kI2,
           [](n_qelm_dll& s, MemberValue* a, MemberValue& r) { r = s.of_checkjbbm_drgs(S(a[0])); },
           In("as_jbbm", kStr)),
    Method("get_mzbxbl", 51, kR8,
           [](n_qelm_dll& s, MemberValue* a, MemberValue& r) { r = s.get_mzbxbl(I(a[0]), I(a[1]), S(a[2])); },
           In("ai_nd", kI2), In("ai_zhlx", kI2), In("as_jglb", kStr)),
    Method("of_checkickh", 52, kI2,
           [](n_qelm_dll& s, MemberValue* a, MemberValue& r) {
             r = s.of_checkickh(S(a[0]), L(a[1]), S(a[2]), S(a[3]), S(a[4]), I(a[5]));
           },
           In("as_ickh", kStr), In("al_zhnd", kI4), Ref("as_out", kStr), Ref("as_jtbh", kStr),
           Ref("as_grbh", kStr), Ref("al_userictype", kI2)),
    Method("f_gdczdj", 53, kI2, ZANQ_REQUEST(f_gdczdj), Ref("as_in", kStr), Ref("as_out", kStr)),
    Method("f_canclezydj", 54, kI2, ZANQ_REQUEST(f_canclezydj), Ref("as_in", kStr), Ref("as_out", kStr)),
    // Catalog mapping.
    Method("f_getdzmlbyitem", 55, kI2, ZANQ_REQUEST(f_getdzmlbyitem), Ref("as_in", kStr), Ref("as_out", kStr)),
    Method("f_uploaddzml", 56, kI2, ZANQ_REQUEST(f_uploaddzml), Ref("as_in", kStr), Ref("as_out", kStr)),
    Method("f_mrdzmx", 57, kI2, ZANQ_REQUEST(f_mrdzmx), Ref("as_in", kStr), Ref("as_out", kStr)),
    Method("f_disconnect", 58, kI2,
           [](n_qelm_dll& s, MemberValue*, MemberValue& r) { r = s.f_disconnect(); }),
    Method("of_checkxmmx", 59, kI2,
           [](n_qelm_dll& s, MemberValue* a, MemberValue& r) {
             r = s.of_checkxmmx(S(a[0]), S(a[1]), I(a[2]), S(a[3]));
           },
           In("as_djdsh", kStr), In("as_grbh", kStr), In("ai_zhnd", kI2), Ref("as_out", kStr)),
    Method("get_result", 60, kI2,
           [](n_qelm_dll& s, MemberValue* a, MemberValue& r) { r = s.get_result(S(a[0]), S(a[1])); },
           In("as_in", kStr), Ref("as_out", kStr)),

    // Internal request methods: reached by name (command dispatch, `zanq
    // call`), not on the automation interface.
    Method("f_mzdj", 0, kI2, ZANQ_REQUEST(f_mzdj), Ref("as_in", kStr), Ref("as_out", kStr)),
    Method("f_getypml", 0, kI2, ZANQ_REQUEST(f_getypml), Ref("as_in", kStr), Ref("as_out", kStr)),
    Method("f_getfyml", 0, kI2, ZANQ_REQUEST(f_getfyml), Ref("as_in", kStr), Ref("as_out", kStr)),
    Method("f_getjbcode", 0, kI2, ZANQ_REQUEST(f_getjbcode), Ref("as_in", kStr), Ref("as_out", kStr)),
    Method("write_sqldata", 0, kI2, ZANQ_REQUEST(write_sqldata), In("as_in", kStr), Ref("as_out", kStr)),
    // Internal direct calls (`zanq call get_jglb 130534001`).
    Method("get_jglb", 0, kStr,
           [](n_qelm_dll& s, MemberValue* a, MemberValue& r) { r = s.get_jglb(S(a[0])); },
           In("as_yybh", kStr)),
};
// clang-format on

#undef ZANQ_REQUEST
#undef ZANQ_PROPERTY

// The table's own shape: properties 1..15, then methods 16..60 in order,
// then internal members only.
consteval bool TableIsInDispatchOrder() {
  int expected = 1;
  for (const Member& m : kTable) {
    if (m.dispid == 0) {
      if (expected != 0 && expected != 61) return false;
      expected = 0;
      continue;
    }
    if (expected == 0 || m.dispid != expected) return false;
    if ((m.dispid <= 15) != (m.kind == MemberKind::kProperty)) return false;
    ++expected;
  }
  return expected == 0 || expected == 61;
}
static_assert(TableIsInDispatchOrder());

}  // namespace member_detail

inline constexpr const auto& kMembers = member_detail::kTable;
inline constexpr int kPropertyCount = 15;
inline constexpr int kVisibleMemberCount = 60;

// The member of that name, or nullptr. Names compare without regard to
// case, as automation names do.
const Member* FindMember(std::string_view name);
// The visible member of that dispatch identifier, or nullptr.
const Member* FindMember(int dispid);

}  // namespace zanq
