#pragma once
// The demo claim lifecycle: on a database seeded with the demo data
// (demo/demo_data.h), an outpatient visit of 王磊 at the township
// clinic and an inpatient stay of 李秀兰 at the county hospital each go
// through registration, cost upload, pre-settlement, settlement and refund.
// Every request is a real command message sent through
// n_qelm_dll::is_execute, exactly as the message bus delivers it; the
// answers are read back from the reply messages.
//
// After each settlement and refund the runner reads the claim rows and the
// account totals through a second session and checks the claim's life:
// settlement adds the claim to the person's and the family's totals, the
// refund writes a negated copy (the two sum to zero) and takes the claim
// off the totals again.
//
// Thread rules: runs on the calling thread, whose application context
// (and database session) the service object uses. The working directory
// must hold qelm.ini and qelm_zan.ini for the database; is_execute writes
// its request copies under "log" there.

#include <string>
#include <vector>

#include "core/n_qelm_dll.h"
#include "platform/db/transaction.h"
#include "platform/text/datetime.h"

namespace zanq::demo {

// One uploaded cost line: the scheme's catalog code and the hospital's own
// code and name (as mapped in NB_YYMLDATA), quantity and unit price.
struct VisitLine {
  bool drug = false;
  std::string ocode, oname, icode, iname;
  std::string spec, form, unit;  // drugs only
  std::string amount, price;
};

// A visit of a person of the demo family: who, where, why, when and the
// lines the hospital uploads.
struct VisitPlan {
  std::string title;
  int jzlx = 1;  // 1 outpatient, 2 inpatient
  std::string yybh, grbh, person;
  std::string operator_name;
  std::string icd10, jbmc, ryks, cyks, jzys, ryzt;
  std::string ssmcdm, ssmc;
  std::string zyh;  // inpatient number (inpatient only)
  DateTime ryrq, cyrq;
  std::vector<VisitLine> lines;
};

struct DemoFigure {
  std::string label;
  std::string value;
};

struct DemoStep {
  std::string title;    // e.g. "门诊登记"
  std::string command;  // e.g. "Mzdj_Zan"
  bool ran = false;     // false: not sent (an earlier step failed)
  bool ok = false;      // answered as expected and the checks held
  std::string request;  // the command message sent
  std::string reply;    // the reply message received
  std::string code, msg;
  // Why the step did not go as expected (empty when ok), e.g. a service
  // missing from this build or a failed check.
  std::string problem;
  std::vector<DemoFigure> figures;  // the key amounts of the step
};

struct DemoVisit {
  std::string title;
  std::vector<DemoStep> steps;
  bool ok() const;
};

struct DemoReport {
  std::vector<DemoVisit> visits;
  bool ok() const;
};

// Runs both visits. `service` sends the requests; `reader` is a second,
// connected session on the same database, used only to read the rows the
// checks look at. REQUIRES: the database holds the demo data for the
// current account year (the server's year).
// With `refund` false both claims stay settled (the refund step is left
// out): a year with settled claims to compute again.
DemoReport RunDemoLifecycle(n_qelm_dll& service, Transaction& reader, bool refund = true);

// Runs one visit of the demo family as RunDemoLifecycle runs each of its
// own, in the current account year; `bxid`, when given, receives the id of
// the settled claim ("" when the settlement was not reached).
DemoVisit RunVisit(n_qelm_dll& service, Transaction& reader, const VisitPlan& plan, bool refund,
                   std::string* bxid = nullptr);

}  // namespace zanq::demo
