// f_uploadfyxx: the cost detail upload ("UploadFyxx_Zan"). The lines
// themselves are written by n_account::of_fymx (n_account_upload.cpp).

#include <optional>
#include <string>
#include <string_view>

#include "common/parameter_table.h"
#include "common/unit_of_work.h"
#include "core/command_envelope.h"
#include "core/n_qelm_dll.h"
#include "settlement/n_account.h"
#include "settlement/visit.h"

namespace zanq {
namespace {

constexpr char kConnectFailed[] = "数据库连接不上";
constexpr char kBadDjid[] = "传入的参数djid不对";
constexpr char kBadJzlx[] = "传入的参数jzlx不对";
constexpr char kAlreadySettled[] = "当前补偿记录已经结算，不允许在费用上传";
constexpr char kCleared[] = "数据清除成功";
constexpr char kNoRegistration[] = "诊疗信息数据中无此对应的登记流水号";
constexpr char kClearFailed[] = "删除表NB_MZZLXMMX或NB_ZYZLXMMX失败,错误:";

constexpr long kUpload = 1;
constexpr long kClear = 2;

}  // namespace

int n_qelm_dll::f_uploadfyxx(std::string& as_in, std::string& as_out) {
  // Both lambdas share these by reference: the first fills them from the request, the second acts
  // on them. A djid or jzlx left at 0 is refused below, and a czlx of 0 writes nothing.
  long djid = 0, czlx = 0, jzlx = 0;
  std::string yybh;
  XmlNode expenditure;
  ServiceEnvelope envelope;
  envelope.log_command = "UploadFyxx";
  envelope.connect_failure_text = kConnectFailed;
  return RunService(
      *this, as_in, as_out, envelope,
      [&](const RequestFields& fields, ServiceIdentity& identity) {
        djid = fields.long_value("djid");
        yybh = fields.key("yybh");
        identity.hospital = yybh;
        identity.operator_name = fields.field("operator");
        czlx = fields.long_value("czlx");
        jzlx = fields.long_value("jzlx");
        expenditure = fields.node().SelectSingleNode("//Command/Body/xmldata/expenditure");
      },
      [&](ServiceAnswer& answer) {
        Transaction& session = sqlca();
        answer.code = 1;
        if (djid <= 0) {
          // The refused number is itself the code, so djid 0 answers 0 and djid -7 answers -7,
          // where the other refusals answer -1.
          answer.code = djid;
          answer.msg = kBadDjid;
          return;
        }
        // Must come before TablesOfVisit: past this test jzlx is 1 or 2, and the table name chosen
        // from it becomes part of the DELETE text.
        if (jzlx != 1 && jzlx != 2) {
          answer.code = -1;
          answer.msg = kBadJzlx;
          return;
        }
        const std::string djlsh = std::to_string(djid);
        const char* lines = settlement_detail::TablesOfVisit(jzlx).lines;
        // Stands before the split on czlx, so it stops a clear as well as an upload. One line with
        // BXID above 0 is enough to refuse. With another parameter value the work goes on, and the
        // DELETE still spares such lines.
        if (jzlx == 2 && ParameterInteger(ReadParameter(session, Param::kZysfyxztjs)) == 0) {
          std::optional<int64_t> settled = 0;
          session.SelectInto("SELECT COUNT(*) FROM NB_ZYZLXMMX WHERE DJLSH = ? AND BXID > 0",
                             {Value(djlsh)}, {&settled});
          if (settled.value_or(0) > 0) {
            answer.code = -1;
            answer.msg = kAlreadySettled;
            return;
          }
        }

        if (czlx == kUpload) {
          n_account account(context());
          long result = account.of_fymx(djid, jzlx, yybh, as_out, expenditure);
          // Every result other than kFymxOk becomes -1; the message is taken from as_out after the
          // call because of_fymx receives it by reference.
          answer.code = result == n_account::kFymxOk ? 1 : -1;
          answer.msg = as_out;
          return;
        }
        if (czlx == kClear) {
          // A hospital clears only its own registrations' lines.
          if (settlement_detail::RegistrationOfHospital(session, jzlx, djlsh, yybh) !=
              settlement_detail::Ownership::kOwn) {
            answer.code = -1;
            answer.msg = kNoRegistration;
            return;
          }
          // Clearing leaves the header totals; the next upload recomputes them.
          if (gf_begin_transaction(session) == 1) {
            // A placeholder cannot stand for a table name, hence the splice; the number is bound.
            // Of three lines with BXID null, 0 and 57, the first two go and the third stays.
            session.Execute(std::string("DELETE FROM ") + lines +
                                " WHERE DJLSH = ? AND (BXID IS NULL OR BXID = 0)",
                            {Value(djlsh)});
            if (session.SQLCode == 0 && gf_commit_transaction(session) == 1) {
              answer.code = 1;
              answer.msg = kCleared;
              return;
            }
          }
          answer.code = -1;
          // A failed begin, delete or commit ends here. The text is built before the rollback,
          // which may replace SQLErrText.
          answer.msg = kClearFailed + session.SQLErrText;
          gf_rollback_transaction(session);
          return;
        }
        // Any other operation writes nothing and answers with what came in.
        answer.code = 1;
        answer.msg = as_out;
      });
}

}  // namespace zanq
