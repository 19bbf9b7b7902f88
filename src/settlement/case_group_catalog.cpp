// f_getjbcode_drgs ("GetJbcode_Drgs_Zan"): the case-group catalog for a
// hospital, and n_account::of_getjbcode_dbz, which reads it. In case-group
// mode a hospital sees the groups priced for its institution class and
// those of class "0" (every class); in quota mode every row.

#include <memory>
#include <string>

#include "common/parameter_table.h"
#include "core/command_envelope.h"
#include "core/data_services.h"
#include "core/n_qelm_dll.h"
#include "engine/class_lookups.h"
#include "platform/dataset/data_set.h"
#include "settlement/case_group.h"
#include "settlement/n_account.h"

namespace zanq {
namespace {

// The catalog query, as the answers name it.
constexpr char kCatalogQuery[] = "SELECT CODE,ICD10,NAME,PYDM,JGLB,MZFS,BCJEFD  FROM GY_JBBM_drgs";

}  // namespace

void n_account::of_getjbcode_dbz(const std::string& as_yybh, ServiceAnswer& answer) {
  Transaction& session = sqlca();
  answer.code = -1;
  const std::string jglb = get_jglb(session, as_yybh);
  const bool group_mode =
      ReadParameterInteger(session, Param::kDbzjsmodel) == case_group::kCaseGroupMode;
  // The class is bound, never pasted into the query: its rows are those
  // the data set's filter on jglb would keep.
  const std::string select =
      std::string(kCatalogQuery) + (group_mode ? " WHERE JGLB = ? OR JGLB = '0'" : "");
  Result<DataSet> built = DataSet::FromSelect(session, select);
  if (!built.ok()) {
    answer.msg = std::string("创建数据窗口对象失败！") + kCatalogQuery;
    return;
  }
  auto rows = std::make_shared<DataSet>(std::move(built).value());
  const long count = rows->Retrieve(group_mode ? std::vector<Value>{jglb} : std::vector<Value>{});
  if (count < 0) {
    answer.msg = std::string("创建数据窗口对象失败！") + kCatalogQuery;
    return;
  }
  if (count == 0) {
    answer.msg = std::string("数据窗口中无数据行！") + kCatalogQuery;
    return;
  }
  answer.code = 1;
  answer.msg = "执行成功";
  answer.decorate = [rows](XmlDocument& doc, XmlNode& element) {
    XmlNode result = element.AppendChild(doc.CreateElement("result"));
    AppendDataRows(doc, result, *rows);
  };
}

int n_qelm_dll::f_getjbcode_drgs(std::string& as_in, std::string& as_out) {
  std::string yybh;
  ServiceEnvelope envelope;
  envelope.log_command = "GetJbcode_Drgs";
  return RunService(
      *this, as_in, as_out, envelope,
      [&](const RequestFields& fields, ServiceIdentity& identity) {
        identity.operator_name = fields.attribute_or_empty("operator");
        yybh = fields.key("yybh");
        identity.hospital = yybh;
      },
      [&](ServiceAnswer& answer) { n_account(context()).of_getjbcode_dbz(yybh, answer); });
}

}  // namespace zanq
