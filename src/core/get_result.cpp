// get_result: the message bus's check whether a registration was settled.

#include "core/command_envelope.h"
#include "core/n_qelm_dll.h"

namespace zanq {

int n_qelm_dll::get_result(const std::string& as_in, std::string& as_out) {
  std::string djid, yybh;
  ServiceEnvelope envelope;
  envelope.connect_failure_text = "县服务器连接失败";
  envelope.connect_failure_as_plain_text = true;
  return RunService(
      *this, as_in, as_out, envelope,
      [&](const RequestFields& fields, ServiceIdentity& identity) {
        djid = fields.attribute_or_empty("djid");
        yybh = fields.key("yybh");
        identity.hospital = yybh;
        identity.operator_name = fields.attribute_or_empty("operator");
      },
      [&](ServiceAnswer& answer) {
        Transaction& session = sqlca();
        // Only the claims of the asking hospital (NB_BXJL2.JGMC): another
        // hospital's serial is answered as one without claims, so the
        // answer tells nothing about it.
        std::optional<int64_t> claims = 0;
        session.SelectInto(
            "SELECT count(*) FROM NB_BXJL a JOIN NB_BXJL2 b ON a.BXID = b.BXID"
            " WHERE a.DJLSH = ? AND rtrim(b.JGMC) = ?",
            {djid, yybh}, {&claims});
        if (!yybh.empty() && claims.value_or(0) > 0) {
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
