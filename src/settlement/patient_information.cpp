/*
 * Turns the rows of one stored query into XML elements under the caller's answer node. The query
 * runs on the caller's session, and each row becomes one element that the sender creates and that
 * is then appended to the node. The function reports nothing back, so a caller can't tell a query
 * that failed from one that found no persons.
 */
#include "settlement/patient_information.h"

#include <optional>

#include "common/server_time.h"
#include "schema/stored_queries.h"

namespace zanq {
namespace {

// "xb as an integer": the sex code is a one-character text; one that is not
// a whole number reads as 0, like a NULL.
std::string SexCode(const std::optional<std::string>& xb) {
  if (!xb) return "0";
  std::optional<int64_t> number = Value(*xb).as_integer();
  return std::to_string(number.value_or(0));
}

}  // namespace

void f_get_patientinformation(Transaction& session, Agent& sender, const std::string& as_ickh,
                              const std::string& as_grbh, long ai_year, XmlNode& aelement) {
  Result<DataSet> created = CreateDataSet("d_patinet_information");
  if (!created.ok()) return;
  DataSet persons = std::move(created).value();
  persons.Bind(&session);
  // The arguments go in the query's order, year, card, person number, which is not the order of
  // this function's parameters.
  if (persons.Retrieve({Value(ai_year), Value(as_ickh), Value(as_grbh)}) <= 0) return;

  std::optional<DateTime> today;
  for (long row = 1; row <= persons.RowCount(); ++row) {
    auto text = [&](std::string_view column) {
      return persons.GetItemString(row, column).value_or("");
    };
    XmlNode person = sender.CreateXmlData("row");
    person.SetAttribute("Name", text("xm"));
    person.SetAttribute("Sex", SexCode(persons.GetItemString(row, "xb")));
    person.SetAttribute("Kind", persons.GetItem(row, "zhlx").as_text());
    std::optional<DateTime> birthday = persons.GetItemDateTime(row, "csrq");
    if (!birthday) {
      // The server is asked for its date only at the first person without a birthday; later rows
      // reuse it.
      if (!today) today = gf_server_date(session);
      birthday = today;
    }
    person.SetAttribute("Birthday", birthday->Format("yyyy-mm-dd"));
    person.SetAttribute("IdentityCard", text("sfzh"));
    person.SetAttribute("Address", text("jtdz"));
    person.SetAttribute("PhoneNumberMobile", text("jtdh"));
    person.SetAttribute("Street", text("szxz"));
    person.SetAttribute("Community", text("szc"));
    person.SetAttribute("Grbh", text("grbh"));
    aelement.AppendChild(person);
  }
}

}  // namespace zanq
