// of_checkxmmx: re-pricing of a stay's cost lines after catalog approvals.
//
// A line whose hospital code was not approved in the hospital's catalog
// mapping when it arrived was priced as self-paid (when the catalog review
// is on). Before the inpatient pre-settlement, the lines of codes approved
// since the stay's first charge take the approved scheme item, its charge
// category, self-pay ratio and limit, and their compensable amounts are
// worked out again; then the header's compensable drug and service totals
// follow.
//
// The amounts are computed here, in exact decimals, from the line's stored
// values (the ratio and limit as the line now holds them, rounded to their
// columns), and written line by line, so every database stores the same
// figures.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/server_time.h"
#include "common/unit_of_work.h"
#include "core/command_envelope.h"
#include "core/n_qelm_dll.h"
#include "engine/item_pricing.h"
#include "schema/stored_queries.h"
#include "settlement/n_account.h"

namespace zanq {
namespace {

constexpr char kNoHospital[] = "获取医院编码失败";
constexpr char kNoCatalog[] = "没有找到对应医院的对照目录";
constexpr char kNoLines[] = "没有对应流水号的费用信息";
constexpr char kRepricingFailed[] = "更新费用补偿比例失败,建议用户清空费用重新上传:";
constexpr char kRepriced[] = "更新NB_zyzlxmmx补偿信息成功";

constexpr int kRepricingOk = 1;
constexpr int kRepricingMissingData = -1;
constexpr int kRepricingDatabaseError = -2;

bool SameCode(const std::optional<std::string>& a, const std::optional<std::string>& b) {
  return a && b && RequestKeyValue(*a) == RequestKeyValue(*b);
}

// The compensable amount of one stored line after re-pricing, by the rule
// of the upload (compensable_amount) with the line's own quantity, unit
// price and total and the ratio and limit as the line now holds them; NULL
// when the line has no total (as the database's arithmetic gives).
std::optional<Decimal> RepricedLineAmount(const s_fybx_zccsz& pricing,
                                          const std::optional<Decimal>& xmsl,
                                          const std::optional<Decimal>& xmdj,
                                          const std::optional<Decimal>& zje) {
  if (!zje) return std::nullopt;
  return compensable_amount(xmsl.value_or(Decimal()), xmdj.value_or(Decimal()), *zje, pricing);
}

}  // namespace

int n_qelm_dll::of_checkxmmx(const std::string& as_djdsh, const std::string& as_grbh, int ai_zhnd,
                             std::string& as_out) {
  Transaction& session = sqlca();

  std::optional<std::string> hospital;
  session.SelectInto("SELECT JGMC FROM NB_ZYZLINFO WHERE DJLSH = ?", {Value(as_djdsh)},
                     {&hospital});
  if (!hospital) {
    as_out = kNoHospital;
    return kRepricingMissingData;
  }

  // Nothing approved since the first charge: nothing to do.
  const DateTime now = gf_server_date(session);
  std::optional<DateTime> latest_approval, first_charge;
  session.SelectInto("SELECT MAX(SHSJ) FROM NB_YYMLDATA WHERE YYBH = ?", {Value(*hospital)},
                     {&latest_approval});
  session.SelectInto(
      "SELECT MIN(JZSJ) FROM NB_ZYZLXMMX WHERE DJLSH = ? AND (BXID IS NULL OR BXID = 0)",
      {Value(as_djdsh)}, {&first_charge});
  if (latest_approval && first_charge && *latest_approval < *first_charge) return kRepricingOk;

  Result<DataSet> catalog = CreateDataSet("d_xmmx_chedk_yyml");
  Result<DataSet> lines = CreateDataSet("d_xmmx_check_zlinfo");
  if (!catalog.ok() || !lines.ok()) {
    as_out = kNoCatalog;
    return kRepricingMissingData;
  }
  catalog->Bind(&session);
  lines->Bind(&session);
  if (catalog->Retrieve({Value(*hospital)}) <= 0) {
    as_out = kNoCatalog;
    return kRepricingMissingData;
  }
  if (lines->Retrieve({Value(as_djdsh)}) <= 0) {
    as_out = kNoLines;
    return kRepricingMissingData;
  }

  s_xgys_data person;
  person.djlsh = as_djdsh;
  person.grbh = as_grbh;
  person.zhnd = ai_zhnd;
  std::vector<std::string> schemes;
  n_account(context()).of_getzcfa_ypfy(person, schemes);
  ItemPricingCache pricing(session, schemes);

  auto fail = [&]() {
    as_out = kRepricingFailed + session.SQLErrText;
    gf_rollback_transaction(session);
    return kRepricingDatabaseError;
  };

  for (long row = 1; row <= catalog->RowCount(); ++row) {
    // Only rows approved after the first charge.
    std::optional<DateTime> approved_at = catalog->GetItemDateTime(row, "shsj");
    if (!approved_at || !first_charge || !(*approved_at > *first_charge)) continue;
    const std::optional<std::string> icode = catalog->GetItemString(row, "icode");
    const std::string ocode = catalog->GetItemString(row, "ocode").value_or("");
    const std::optional<int64_t> mltype = catalog->GetItemNumber(row, "mltype");
    if (catalog->GetItemNumber(row, "shzt").value_or(0) != 1 || !mltype) continue;

    // The stay's lines of that hospital code and kind.
    std::vector<long> matching;
    for (long line = 1; line <= lines->RowCount(); ++line) {
      if (SameCode(lines->GetItemString(line, "yyxmbh"), icode) &&
          lines->GetItemNumber(line, "xmlx") == mltype) {
        matching.push_back(line);
      }
    }
    if (matching.empty()) continue;

    const int kind = static_cast<int>(*mltype);
    const s_fybx_zccsz record = pricing.Pricing(ocode, kind);
    const std::optional<std::string> fygb = pricing.ChargeCategory(ocode, kind);
    // The line columns hold two places.
    const Decimal zfbl = record.zfbl.Round(2);
    const Decimal djxe = record.xe.Round(2);

    if (gf_begin_transaction(session) != 1) return fail();
    session.Execute(
        "UPDATE NB_ZYZLXMMX SET FYXH = ?, FYGB = ?, ZFBL = ?, DJXE = ?"
        " WHERE DJLSH = ? AND YYXMBH = ? AND XMLX = ? AND (BXID IS NULL OR BXID = 0)",
        {Value(ocode), Value(fygb), Value(zfbl), Value(djxe), Value(as_djdsh), Value(icode),
         Value(*mltype)});
    if (session.SQLCode != 0 || gf_commit_transaction(session) != 1) return fail();

    // Each line by its own unit price: one line above a unit-price limit
    // does not decide the formula of the others.
    s_fybx_zccsz line_pricing = record;
    line_pricing.zfbl = zfbl;
    line_pricing.xe = djxe;
    if (gf_begin_transaction(session) != 1) return fail();
    for (long line : matching) {
      std::optional<Decimal> shje = RepricedLineAmount(
          line_pricing, lines->GetItemDecimal(line, "xmsl"), lines->GetItemDecimal(line, "xmdj"),
          lines->GetItemDecimal(line, "zje"));
      if (shje) *shje = shje->Round(2);
      session.Execute(
          "UPDATE NB_ZYZLXMMX SET SHJE = ?, JZSJ = ?"
          " WHERE DJLSH = ? AND JZXH = ? AND (BXID IS NULL OR BXID = 0)",
          {Value(shje), Value(now), Value(as_djdsh), lines->GetItem(line, "jzxh")});
      if (session.SQLCode != 0) return fail();
    }
    if (gf_commit_transaction(session) != 1) return fail();
  }

  // The header's compensable drug and service amounts.
  std::optional<Decimal> drugs = Decimal(), services = Decimal();
  const char* sum_sql =
      "SELECT COALESCE(SUM(SHJE), 0) FROM NB_ZYZLXMMX"
      " WHERE DJLSH = ? AND XMLX = ? AND (BXID IS NULL OR BXID = 0)";
  session.SelectInto(sum_sql, {Value(as_djdsh), Value(kItemDrug)}, {&drugs});
  if (session.SQLCode == -1) return fail();
  session.SelectInto(sum_sql, {Value(as_djdsh), Value(kItemService)}, {&services});
  if (session.SQLCode == -1) return fail();
  if (gf_begin_transaction(session) != 1) return fail();
  session.Execute("UPDATE NB_BXJL_YJS SET KBC_YF = ?, KBC_YLF = ? WHERE DJLSH = ?",
                  {Value(drugs.value_or(Decimal()).Round(2)),
                   Value(services.value_or(Decimal()).Round(2)), Value(as_djdsh)});
  if (session.SQLCode != 0 || gf_commit_transaction(session) != 1) return fail();
  as_out = kRepriced;
  return kRepricingOk;
}

}  // namespace zanq
