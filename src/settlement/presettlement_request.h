#pragma once
// What the two pre-settlement services share: the ordinary one (f_fyyjs,
// settlement/presettlement_service.cpp) and the case-group one
// (f_fyyjs_drgs, settlement/case_group_presettlement.cpp) read the same
// request fields, correct the inpatient days the same way, check the
// invoice amount against the cost lines with the same tolerance and
// message, and answer with a `result` element of `item` lines that is also
// stored in the header's GXFY.

#include <optional>
#include <string>
#include <vector>

#include "core/command_envelope.h"
#include "platform/text/datetime.h"
#include "platform/text/decimal.h"

namespace zanq::presettlement {

struct PresettlementRequest {
  std::string operator_name, icd10, jbmc, cardid, grbh, yybh;
  long djid = 0, year = 0, brzg = 0;
  long jzlx = 0;  // visit type; the case-group service knows only stays
  Decimal fpje;
  RequestDate ryrq_field, cyrq_field;  // the dates as sent
  std::optional<DateTime> ryrq, cyrq;  // their days; NULL when absent
  std::string ssmcdm, ssmc, bfzdm, bfz, ryks, cyks, jzys, zzdh, zwyy, zwyyjb, mztzs, syzh;
  std::string sjzyts;

  // The registration serial as the tables hold it.
  std::string djlsh() const { return std::to_string(djid); }
};

// Reads the fields both services share. A serial that is not a number
// reads as 0, which names no registration.
PresettlementRequest ReadPresettlementRequest(const RequestFields& f);

// The actual inpatient days: "0", a text that is no count of days or a
// negative one, or more days than the stay has, become the days from
// admission to discharge (0 without both dates). Returns the refusal when
// the count cannot be true and there are no dates to derive one from.
std::optional<std::string> SettleInpatientDays(PresettlementRequest& r);

// The refusal of a request on its own fields, before connecting: an invoice
// amount of 0; a date that does not read as a date or lies after 2100, or a
// discharge before the admission (an absent or empty date stays NULL); the
// inpatient days (SettleInpatientDays, which it applies). nullopt: none.
std::optional<std::string> PresettlementRefusal(PresettlementRequest& r);

// The invoice amount may differ from the cost lines' total by 0.1 at most;
// the refusal otherwise, nullopt when it fits.
std::optional<std::string> InvoiceAmountRefusal(const Decimal& fpje, const Decimal& total_cost);

// The pre-settlement header (NB_BXJL_YJS) of a registration of visit type
// `jzlx`, as a condition on BXLX: an outpatient visit's header has BXLX 1;
// an inpatient stay's has 2, or 4 once a case-group pre-settlement has
// settled it by the group price; any other type is its own number. Every
// service that reads or writes an
// inpatient header finds it this way, whichever of them wrote it last.
std::string HeaderOfVisit(long jzlx);

// One line of the answer's `result` element.
struct Item {
  const char* name;
  std::string value;
};

// The `result` element with one `item` (name, value) per line, as text;
// `attributes` become attributes of `result`, in their order.
std::string ResultElement(const std::vector<Item>& items,
                          const std::vector<std::pair<const char*, std::string>>& attributes = {});

// Appends the stored `result` text to the answer element.
void AppendResult(const std::string& result, XmlNode& answer);

}  // namespace zanq::presettlement
