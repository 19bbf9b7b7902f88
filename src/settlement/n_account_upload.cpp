// n_account::of_fymx: the cost lines of one upload, stored under their
// registration as one unit of work.
//
// Every line is read, priced and checked first (upload_line_reader.cpp), so
// a request with a line that cannot be stored writes nothing. Then one
// RunLockedUnit behind the registration's row lock re-reads the
// registration, numbers the lines on from its last one, inserts them
// (upload_line_writer.cpp) and sets the header totals from all unsettled
// lines: lines and totals land together or not at all. A failure or a
// missing group leaves the registration as it was, so the hospital can
// send the same upload again without doubling lines; two uploads of one
// registration take their line numbers one after the other.

#include <optional>
#include <string>
#include <vector>

#include "common/parameter_table.h"
#include "common/server_time.h"
#include "engine/item_pricing.h"
#include "settlement/locked_unit.h"
#include "settlement/n_account.h"
#include "settlement/presettlement_request.h"
#include "settlement/upload_lines.h"
#include "settlement/visit.h"

namespace zanq {
namespace {

constexpr char kNoRegistration[] = "诊疗信息数据中无此对应的登记流水号";
constexpr char kNoCostData[] = "传入参数中不存在费用信息！";
constexpr char kNoDrugGroup[] = "费用结构中YPDATA节点不存在，该节点必须存在。";
constexpr char kNoServiceGroup[] = "费用结构中FYDATA节点不存在，该节点必须存在。";
constexpr char kLineWriteFailed[] = "写表NB_MZZLXMMX或NB_ZYZLXMMX失败,错误:";
constexpr char kHeaderWriteFailed[] = "update表nb_bxjl_yjs失败,错误:";
constexpr char kUploadDone[] = "数据上传成功";
constexpr char kAlreadySettled[] = "当前补偿记录已经结算，不允许在费用上传";

}  // namespace

long n_account::of_fymx(long al_bxid, long al_jzlx, const std::string& as_yybh, std::string& as_out,
                        const XmlNode& ao_xmlobject) {
  using settlement_detail::StepResult;
  Transaction& session = sqlca();
  const DateTime now = gf_server_date(session);
  const bool catalog_review = ParameterInteger(ReadParameter(session, Param::kFymlshbc)) == 1;
  // Read before the unit of work: reading a parameter may seed it, which
  // commits.
  const bool interim_allowed =
      al_jzlx != 1 && ParameterInteger(ReadParameter(session, Param::kZysfyxztjs)) != 0;
  const settlement_detail::VisitTables tables = settlement_detail::TablesOfVisit(al_jzlx);
  const bool inpatient = al_jzlx != 1;
  const std::string djlsh = std::to_string(al_bxid);

  // The registration. One of another hospital counts as none: a hospital
  // uploads only under its own registrations.
  if (settlement_detail::RegistrationOfHospital(session, al_jzlx, djlsh, as_yybh) !=
      settlement_detail::Ownership::kOwn) {
    as_out = kNoRegistration;
    return kFymxNoRegistration;
  }
  std::optional<std::string> grbh;
  std::optional<int64_t> zhnd;
  session.SelectInto(
      std::string("SELECT GRBH, ZHND FROM ") + tables.registration + " WHERE DJLSH = ?",
      {Value(djlsh)}, {&grbh, &zhnd});

  s_xgys_data factors;
  factors.djlsh = djlsh;
  factors.grbh = grbh.value_or("");
  factors.zhnd = static_cast<int32_t>(zhnd.value_or(0));

  if (ao_xmlobject.is_null() || ao_xmlobject.first_child().is_null()) {
    as_out = kNoCostData;
    return kFymxNoLines;
  }
  XmlNode drugs, services;
  for (XmlNode child = ao_xmlobject.first_child(); child; child = child.next_sibling()) {
    std::string name = child.node_name();
    if (name == "YPDATA" && drugs.is_null()) drugs = child;
    if (name == "FYDATA" && services.is_null()) services = child;
  }
  if (drugs.is_null()) {
    as_out = kNoDrugGroup;
    return kFymxGroupMissing;
  }
  // Without the service group the upload is incomplete: nothing of it is
  // stored, so the answer and the stored lines agree.
  if (services.is_null()) {
    as_out = kNoServiceGroup;
    return kFymxGroupMissing;
  }

  std::vector<std::string> schemes;
  of_getzcfa_ypfy(factors, schemes);

  ItemPricingCache pricing(session, schemes);
  settlement_detail::LineReader reader(session, tables, inpatient, catalog_review, as_yybh, pricing,
                                       now);
  std::vector<settlement_detail::CostLine> drug_lines, service_lines;
  std::string error;
  if (!reader.Read(drugs, kItemDrug, drug_lines, error) ||
      !reader.Read(services, kItemService, service_lines, error)) {
    as_out = error;
    return kFymxBadLine;
  }

  long code = kFymxOk;
  auto refuse = [&](long result, std::string text) {
    code = result;
    return StepResult::Refuse(std::move(text));
  };
  auto fail = [&](std::string text) {
    code = kFymxDatabaseError;
    return StepResult::Fail(std::move(text));
  };
  StepResult done = settlement_detail::RunLockedUnit(
      session, {"DJZT", tables.registration, "DJLSH = ?", {Value(djlsh)}},
      [&] {
        // Behind the lock: still this hospital's, and not settled meanwhile
        // where a settled stay takes no further lines.
        settlement_detail::Ownership owner =
            settlement_detail::RegistrationOfHospital(session, al_jzlx, djlsh, as_yybh);
        if (owner == settlement_detail::Ownership::kFailed) {
          return fail(kLineWriteFailed + session.SQLErrText);
        }
        if (owner != settlement_detail::Ownership::kOwn) {
          return refuse(kFymxNoRegistration, kNoRegistration);
        }
        if (inpatient && !interim_allowed) {
          std::optional<int64_t> settled = 0;
          session.SelectInto(
              std::string("SELECT COUNT(*) FROM ") + tables.lines + " WHERE DJLSH = ? AND BXID > 0",
              {Value(djlsh)}, {&settled});
          if (session.SQLCode == -1) return fail(kLineWriteFailed + session.SQLErrText);
          if (settled.value_or(0) > 0) return refuse(kFymxSettled, kAlreadySettled);
        }
        return StepResult::Pass();
      },
      [&] {
        std::optional<int64_t> last_jzxh;
        session.SelectInto(
            std::string("SELECT MAX(JZXH) FROM ") + tables.lines + " WHERE DJLSH = ?",
            {Value(djlsh)}, {&last_jzxh});
        if (session.SQLCode == -1) return fail(kLineWriteFailed + session.SQLErrText);
        settlement_detail::LineWriter writer(session, tables, inpatient, djlsh,
                                             static_cast<long>(last_jzxh.value_or(0)), now);
        std::string write_error;
        if (!writer.Write(drug_lines, write_error) || !writer.Write(service_lines, write_error)) {
          return fail(kLineWriteFailed + write_error);
        }
        // The header totals from every unsettled line of the registration.
        std::optional<Decimal> total =
            settlement_detail::UnsettledLinesSum(session, al_jzlx, djlsh, "ZJE");
        std::optional<Decimal> compensable =
            settlement_detail::UnsettledLinesSum(session, al_jzlx, djlsh, "SHJE");
        if (!total || !compensable) return fail(kHeaderWriteFailed + session.SQLErrText);
        // The header of the visit, whichever pre-settlement wrote it last.
        session.Execute(
            "UPDATE NB_BXJL_YJS SET ZJJE = ?, ZFJE = ? WHERE DJLSH = ? AND " +
                presettlement::HeaderOfVisit(al_jzlx),
            {Value(total->Round(2)), Value((*total - *compensable).Round(2)), Value(djlsh)});
        if (session.SQLCode != 0) return fail(kHeaderWriteFailed + session.SQLErrText);
        return StepResult::Pass();
      },
      kLineWriteFailed);
  if (!done.passed()) {
    as_out = done.msg;
    return code == kFymxOk ? kFymxDatabaseError : code;
  }
  as_out = kUploadDone;
  return kFymxOk;
}

}  // namespace zanq
