#pragma once
// A small insured family for the validation and registration tests, and the
// request frames the hospitals send.
//
// Year 2024 is the scheme's current year. Hospital "H1" is a designated
// hospital ("县人民医院") open to real-time settlement. Family card "F1"
// (valid, person "P1") holds two persons of 2024: P1 normal with an open
// account, P2 normal with a frozen own account; the family account is open.

#include <map>
#include <string>

#include "core/message_bus.h"
#include "platform/xml/xml_document.h"
#include "support/service_fixture.h"

namespace zanq::testing {

// The command frame of a request whose body is one `xmldata` element with
// these attributes (escaped as XML requires).
inline std::string RequestFrame(const std::string& service_id,
                                const std::map<std::string, std::string>& attributes) {
  XmlDocument doc;
  (void)doc.LoadXml(
      "<Command cmdType=\"Request\"><ExtendHeader/><Body><xmldata/></Body></Command>");
  doc.document_element().SetAttribute("serviceId", service_id);
  XmlNode body = doc.SelectSingleNode("//Command/Body/xmldata");
  for (const auto& [name, value] : attributes) body.SetAttribute(name, value);
  return doc.document_element().xml();
}

// The answer element of a service method.
struct Answer {
  std::string code;
  std::string msg;
  XmlDocument doc;
  XmlNode element() const { return doc.document_element(); }
  std::string attribute(const std::string& name) const {
    return element().GetAttribute(name).value_or("<none>");
  }
};

inline Answer ParseAnswer(const std::string& text) {
  Answer a;
  (void)a.doc.LoadXml(text);
  a.code = a.element().GetAttribute("code").value_or("<none>");
  a.msg = a.element().GetAttribute("msg").value_or("<none>");
  return a;
}

class RegistrationDataTest : public ServiceTest {
 protected:
  static constexpr long kYear = 2024;

  void SetUp() override {
    ServiceTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    Seed();
  }

  // (Re)writes the family, the hospital and the parameters above; a table
  // of cases calls it before each case.
  void Seed() {
    for (const char* table :
         {"GY_XTCS", "NB_YYZD", "SS_SYDW", "NB_ICK", "NB_GRZH", "NB_JTZH", "NB_DZZD"}) {
      Exec(std::string("DELETE FROM ") + table);
    }
    Exec("INSERT INTO GY_XTCS (XTSB, CSMC, CSZ) VALUES (100, 'ZXND', '2024')");
    Exec("INSERT INTO NB_YYZD (YYBH, YYMC, JGLB, YYDJ) VALUES ('H1', '县人民医院', '2', '二级')");
    Exec("INSERT INTO SS_SYDW (DWBH, SSBX) VALUES ('H1', 1)");
    Exec("INSERT INTO NB_ICK (ICKH, ICKXH, YXBJ, JTBH, GRBH) VALUES ('F1', 1, 2, 'F1', 'P1')");
    Exec(
        "INSERT INTO NB_GRZH (ICKH, GRBH, ZHND, XM, XB, CSRQ, SFZH, ZHLX, ZHZT, DQZT, SXRQ)"
        " VALUES ('F1', 'P1', 2024, '张三', '1', ?, '410101198001010011', 1, 1, '1', ?)",
        {*DateTime::FromDate(1980, 1, 1), *DateTime::FromDate(2024, 1, 1)});
    Exec(
        "INSERT INTO NB_GRZH (ICKH, GRBH, ZHND, XM, XB, ZHLX, ZHZT, DQZT)"
        " VALUES ('F1', 'P2', 2024, '李四', '2', 2, 2, '1')");
    Exec(
        "INSERT INTO NB_JTZH (ICKH, ZHND, JTDH, JTDZ, SZXZ, SZC, ZHZT)"
        " VALUES ('F1', 2024, '13800000000', '幸福村1号', 'T01', 'V0101', 1)");
    Exec("INSERT INTO NB_DZZD (DZDM, DMMC) VALUES ('T01', '城关镇')");
    Exec("INSERT INTO NB_DZZD (DZDM, DMMC) VALUES ('V0101', '幸福村')");
  }

  // Sets the card mode parameter (1 one card per person, 2 per family).
  void SetCardMode(int mode) {
    Exec("DELETE FROM GY_XTCS WHERE XTSB = 100 AND CSMC = 'KZMS'");
    Exec("INSERT INTO GY_XTCS (XTSB, CSMC, CSZ) VALUES (100, 'KZMS', ?)", {std::to_string(mode)});
  }

  int64_t Count(const std::string& sql, const std::vector<Value>& params = {}) {
    return Scalar(sql, params).as_integer().value_or(-1);
  }
};

}  // namespace zanq::testing
