// n_account.f_setfyxx_bxjl_yjs: the charge columns of the pre-settlement
// header from the registration's unsettled cost lines.

#include <algorithm>

#include "common/unit_of_work.h"
#include "schema/stored_queries.h"
#include "settlement/n_account.h"

namespace zanq {
namespace {

std::string LowerTrimmed(std::string s) {
  s.erase(s.find_last_not_of(' ') + 1);
  s.erase(0, s.find_first_not_of(' '));
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

}  // namespace

long n_account::f_setfyxx_bxjl_yjs(const std::string& as_djlsh, long al_jzlx, std::string& as_out) {
  Transaction& session = sqlca();
  Result<DataSet> classes_made = CreateDataSet("d_bcxmdl_setinfo");
  Result<DataSet> header_made = CreateDataSet("d_bxjl_upload");
  if (!classes_made.ok() || !header_made.ok()) {
    as_out = classes_made.ok() ? header_made.error() : classes_made.error();
    return -1;
  }
  DataSet classes = std::move(classes_made).value();
  ds header(std::move(header_made).value());
  classes.Bind(&session);
  header.Bind(&session);
  const std::vector<Value> args = {as_djlsh, al_jzlx};
  if (classes.Retrieve(args) <= 0) {
    as_out = "费用明细登记为空";
    return -1;
  }
  if (header.Retrieve(args) <= 0) {
    as_out = "预结算表登记为空";
    return -2;
  }
  // Each class total goes into the header column the class names; the
  // compensable amounts of the drug and treatment classes become the
  // header's compensable drug and treatment costs.
  Decimal drug_compensable, treatment_compensable;
  bool drug_seen = false, treatment_seen = false;
  for (long row = 1; row <= classes.RowCount(); ++row) {
    const std::string column = LowerTrimmed(classes.GetItemString(row, "columnname").value_or(""));
    const Decimal zje = classes.GetItemDecimal(row, "zje").value_or(Decimal());
    const Decimal shje = classes.GetItemDecimal(row, "shje").value_or(Decimal());
    if (!column.empty() && header.ColumnNumber(column) > 0) {
      (void)header.SetItem(1, column, zje);
    }
    if (column == "xyf" && !drug_seen) {
      drug_compensable = shje;
      drug_seen = true;
    }
    if (column == "zlf" && !treatment_seen) {
      treatment_compensable = shje;
      treatment_seen = true;
    }
  }
  (void)header.SetItem(1, "kbc_yf", drug_compensable);
  (void)header.SetItem(1, "kbc_ylf", treatment_compensable);

  gf_begin_transaction(session);
  if (header.Update() != 1) {
    as_out = "更新预结算表失败," + header.sqlerror;
    gf_rollback_transaction(session);
    return 0;
  }
  gf_commit_transaction(session);

  // The other costs are what the named categories leave of the total; a
  // category without costs counts as 0, not as an unknown.
  gf_begin_transaction(session);
  session.Execute(
      "UPDATE NB_BXJL_YJS SET ZYQTF = coalesce(ZJJE, 0) - (coalesce(ZYCWF, 0) + "
      "coalesce(ZYHLF, 0) + coalesce(XYF, 0) + coalesce(ZYF, 0) + coalesce(ZYHYF, 0) + "
      "coalesce(ZLF, 0) + coalesce(ZYSSF, 0) + coalesce(JCF, 0)) WHERE DJLSH = ?",
      {as_djlsh});
  if (session.SQLCode == 0) {
    gf_commit_transaction(session);
  } else {
    gf_rollback_transaction(session);
  }
  return 0;
}

}  // namespace zanq
