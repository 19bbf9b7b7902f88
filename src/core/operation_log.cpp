#include "core/operation_log.h"

#include <array>

#include "common/server_time.h"
#include "common/system_parameters.h"
#include "core/n_qelm_dll.h"

namespace zanq {
namespace {

// A bound on the draws of one write, far above what any number of writers
// at once needs (each round lets at least one of them through).
constexpr int kMaxNumberDraws = 1000;

constexpr std::array<const char*, 10> kKindNames = {
    "登记日志", "初审日志", "初审修改日志",     "复审日志",     "复审修改日志",
    "支付日志", "作废日志", "恢复初始状态日志", "接口调用日志", "系统参数修改日志"};

}  // namespace

std::string LogKindName(int kind) {
  if (kind < 1 || kind > static_cast<int>(kKindNames.size())) return "";
  return kKindNames[kind - 1];
}

bool InsertOperationLogRow(Transaction& session, const std::string& yhbh, const std::string& mkmc,
                           const std::string& jlwb) {
  DateTime now = gf_server_date(session);
  // The number is one more than the highest of the system, read right
  // before the insert. Two writers at the same moment may read the same
  // highest number; the key refuses the second insert, which then draws
  // again. A refused insert counts as such a collision only when a row
  // with that number is there now: any other failure ends the write.
  for (int attempt = 0; attempt < kMaxNumberDraws; ++attempt) {
    std::optional<int64_t> number;
    session.SelectInto("SELECT coalesce(max(XXBH), 0) + 1 FROM SS_LOG WHERE XTSB = ?",
                       {kParameterSystem}, {&number});
    if (session.SQLCode != 0 || !number) number = 1;
    session.Execute(
        "INSERT INTO SS_LOG (XTSB, XXBH, JLSJ, YHBH, MKMC, JLWB) VALUES (?, ?, ?, ?, ?, ?)",
        {kParameterSystem, *number, now, yhbh, mkmc, jlwb});
    if (session.SQLCode == 0) return true;
    const std::string failure = session.SQLErrText;
    std::optional<int64_t> taken;
    session.SelectInto("SELECT count(*) FROM SS_LOG WHERE XTSB = ? AND XXBH = ?",
                       {kParameterSystem, *number}, {&taken});
    if (session.SQLCode != 0 || taken.value_or(0) == 0) {
      session.SQLCode = -1;
      session.SQLErrText = failure;
      return false;
    }
  }
  return false;
}

bool InsertRequestLogRow(Transaction& session, const std::string& serverid,
                         const std::string& text) {
  DateTime now = gf_server_date(session);
  std::string sql = "INSERT INTO " + session.dialect().LogDatabasePrefix() +
                    "LOG_BAKE (SERVERID, JYSJ, JYB) VALUES (?, ?, ?)";
  session.Execute(sql, {serverid, now, text});
  return session.SQLCode == 0;
}

int f_insert_log(Transaction& session, const std::string& as_serverid, const std::string& as_int) {
  (void)InsertRequestLogRow(session, as_serverid, as_int);
  return 1;
}

int n_qelm_dll::f_write_log(const std::string& as_mkmc, const std::string& as_jlwb) {
  return gated(kGateClosed, [&] {
    std::string option = gf_getpara_2(sqlca(), kParameterSystem, "RZXX", "1111111111",
                                      kLogOptionDescription, kLogOptionRemark);
    int kind = 0;
    try {
      kind = std::stoi(as_mkmc);
    } catch (...) {
      kind = 0;
    }
    if (kind >= 1 && static_cast<size_t>(kind) <= option.size() && option[kind - 1] == '0') {
      return 0;
    }
    return InsertOperationLogRow(sqlca(), is_dwmc, LogKindName(kind), as_jlwb) ? 0 : -1;
  });
}

int n_qelm_dll::f_writelog(long al_bxid) {
  return gated(kGateClosed, [&] {
    Transaction& session = sqlca();
    DateTime now = gf_server_date(session);
    std::optional<std::string> jgmc, grbh;
    std::optional<int64_t> drug_rows, item_rows;
    session.SelectInto("SELECT JGMC, GRBH FROM NB_BXJL WHERE BXID = ?", {al_bxid}, {&jgmc, &grbh});
    session.SelectInto("SELECT count(*) FROM NB_YPMX WHERE BXID = ?", {al_bxid}, {&drug_rows});
    session.SelectInto("SELECT count(*) FROM NB_XMMX WHERE BXID = ?", {al_bxid}, {&item_rows});
    std::string text = now.Format("yyyy-mm-dd hh:nn") + "," + jgmc.value_or("") + "," +
                       grbh.value_or("") + "," + std::to_string(drug_rows.value_or(0)) + "," +
                       std::to_string(item_rows.value_or(0));
    f_write_log("9", text + ",保存成功");
    return 1;
  });
}

}  // namespace zanq
