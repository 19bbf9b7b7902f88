#pragma once
// SettlementTest: a service database with one hospital, one family and one
// person, and registrations as the pre-settlement leaves them (the
// registration row, its pre-settlement header with amounts, special-amount
// lines, category totals and uploaded cost lines), ready to settle and to
// refund.
//
// The accounts start with non-zero totals, so a total that is overwritten
// instead of added to shows. AccountTotalsMatchClaims checks the invariant
// settlement and refund keep: every account total equals its starting value
// plus the sums of the claims in NB_BXJL that count for it (the negated
// copies included).

#include <sys/types.h>

#include <string>
#include <vector>

#include "core/n_qelm_dll.h"
#include "support/service_fixture.h"

namespace zanq::testing::claims {

inline constexpr char kHospital[] = "H1";
inline constexpr char kHospitalName[] = "第一人民医院";
inline constexpr char kFamily[] = "F1";
inline constexpr char kPerson[] = "P1";
inline constexpr int kYear = 2024;

// One registration as the pre-settlement leaves it.
struct SeededVisit {
  std::string djlsh;
  int jzlx = 1;        // 1 outpatient, 2 inpatient
  std::string zyh;     // inpatient number ("" for a visit)
  std::string sjzyts;  // inpatient days as stored ("12")
  std::string kjzhje;  // account deduction ("" for NULL)
  int djzt = 1;        // registration state
  std::string djms;    // review reason
  int lines = 2;       // uploaded cost lines
};

// The answer of a service.
struct Answer {
  std::string code;
  std::string msg;
  std::optional<std::string> bxid;
  std::string xml;
};

// Fails (or ends the process at) the k-th statement after it is armed.
class StatementFault {
 public:
  enum class Mode { kCount, kFail, kCrash };
  StatementFault(Mode mode, int k) : mode_(mode), k_(k) {}
  StatementHook Hook();
  int seen() const { return seen_; }
  const std::string& failed_sql() const { return failed_sql_; }

 private:
  Mode mode_;
  int k_;
  int seen_ = 0;
  std::string failed_sql_;
};

// One answer "1", the other the refusal `loser`, in either order.
void ExpectOneWinner(const std::pair<Answer, Answer>& answers, const std::string& loser);

class SettlementTest : public ::zanq::testing::ServiceTest {
 protected:
  void SetUp() override;

  // Seeds registration, header, amount lines, category totals and cost
  // lines of `visit`. Amounts: ZJJE 300.50, ZFJE 20.50, BXJE 150.25, YQJJ
  // 10.00, XZSHJE 260.00, ...; one line per cost line of 100 / 200.50.
  void SeedVisit(const SeededVisit& visit);
  SeededVisit Outpatient(const std::string& djlsh);
  SeededVisit Inpatient(const std::string& djlsh);

  // Sets a system parameter of group 100.
  void SetParameter(const std::string& key, const std::string& value);

  // The settlement request frame; attributes left empty are not sent.
  struct SettleFields {
    std::string djid;
    std::string jzlx = "1";
    std::string fphm = "FP001";
    std::string zyh;
    std::string fprq = "2024-03-05 14:30:00";
    std::string yybh = kHospital;
    std::string ztjsbj;
    std::string year = "2024";
    std::string op = "op1";
  };
  static std::string SettleRequest(const SettleFields& f);
  static std::string SettleRequest(const SeededVisit& v, const std::string& fphm = "FP001");
  static std::string RefundRequest(long bxid, const std::string& invoice,
                                   const std::string& op = "op2");

  static Answer ParseAnswer(const std::string& as_out);
  Answer Settle(const std::string& request);
  Answer Refund(const std::string& request);

  // Expects the account totals of the person and the family to equal their
  // starting values plus what NB_BXJL's settled claims count for them.
  void ExpectAccountTotalsMatchClaims();
  // Expects that no claim is half written: no status 97, every settled
  // claim has its invoice row, every stamped cost line belongs to a claim
  // of the same registration, and each registration's state matches its
  // claims.
  void ExpectClaimsWhole();

  // A request run by another process: a child forked with its own service
  // object calls `method` on `request` once a byte arrives on `gate_fd` (or
  // at once when it is -1) and reports the answer on a pipe. `hook`, when
  // set, is installed on the child's session first (a hook may end the
  // child with _exit to stand for a crash). The check session is closed
  // around the fork, so the child inherits no open connection.
  struct Child {
    pid_t pid = -1;
    int answer_fd = -1;
  };
  Child StartChild(int (n_qelm_dll::*method)(std::string&, std::string&), std::string request,
                   int gate_fd, StatementHook hook = nullptr);
  // Waits for the child; its answer, or an empty Answer when it died before
  // answering.
  Answer FinishChild(const Child& child);

  using Method = int (n_qelm_dll::*)(std::string&, std::string&);
  // Releases two children running `first` through `first_method` and
  // `second` through `second_method` at once and returns their answers.
  std::pair<Answer, Answer> Race(Method first_method, const std::string& first,
                                 Method second_method, const std::string& second);
  std::pair<Answer, Answer> Race(Method method, const std::string& first,
                                 const std::string& second) {
    return Race(method, first, method, second);
  }

  long Count(const std::string& sql, const std::vector<Value>& params = {});
  std::string Text(const std::string& sql, const std::vector<Value>& params = {});
  Decimal Amount(const std::string& sql, const std::vector<Value>& params = {});
};

}  // namespace zanq::testing::claims
