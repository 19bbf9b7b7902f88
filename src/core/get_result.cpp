// get_result: the message bus's check whether a registration was settled.

#include "core/command_envelope.h"
#include "core/n_qelm_dll.h"

namespace zanq {

int n_qelm_dll::get_result(const std::string& as_in, std::string& as_out) {
  std::string djid;
  ServiceEnvelope envelope;
  envelope.connect_failure_text = "县服务器连接失败";
  envelope.connect_failure_as_plain_text = true;
  return RunService(
      *this, as_in, as_out, envelope,
      [&](const RequestFields& fields, ServiceIdentity& identity) {
        djid = fields.attribute_or_empty("djid");
        identity.hospital = fields.attribute_or_empty("yybh");
        identity.operator_name = fields.attribute_or_empty("operator");
      },
      [&](ServiceAnswer& answer) {
        Transaction& session = sqlca();
        std::optional<int64_t> claims = 0;
        session.SelectInto("SELECT count(*) FROM NB_BXJL WHERE DJLSH = ?", {djid}, {&claims});
        if (claims.value_or(0) > 0) {
          // After a refund the serial number carries the claim and its
          // negated copy; the settlement date shown is the original claim's.
          std::optional<DateTime> bxrq;
          session.SelectInto(
              "SELECT BXRQ FROM NB_BXJL WHERE DJLSH = ? AND BXID = "
              "(SELECT min(BXID) FROM NB_BXJL WHERE DJLSH = ?)",
              {djid, djid}, {&bxrq});
          answer.msg = "找到流水号：" + djid + "相关的结算记录，补偿日期" +
                       (bxrq ? bxrq->ToSecondsString() : std::string());
        } else {
          answer.msg = "没有找到流水号：" + djid + "相关的结算记录";
        }
        answer.code = 1;
      });
}

}  // namespace zanq
