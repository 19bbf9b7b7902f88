#pragma once
// The special-amount lines (NB_BXJL_QT_YJS) of one pre-settlement
// computation, kept until the computation has succeeded and then written
// as a whole: the registration's lines of every policy the computation
// evaluated are replaced by the lines it wrote (band, adjustment and
// special-care lines; an earlier computation's lines and those of a scheme
// that no longer applies go), except the lines it never writes (JECODE 50,
// and the case-group lines 18 to 27). A computation that fails writes none,
// so the lines stay as they were.
//
// While a SpecialLineBuffer lives on a thread, gf_bxjl_qttsfy (compensation.h)
// puts its lines into it instead of writing them, and gf_getfybc and
// gf_getfybc_yfdx note their policy. Buffers nest; the innermost collects.
// Thread rules: created and destroyed on one thread, innermost first.

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/db/transaction.h"
#include "platform/text/decimal.h"

namespace zanq {

class SpecialLineBuffer {
 public:
  SpecialLineBuffer();
  ~SpecialLineBuffer();
  SpecialLineBuffer(const SpecialLineBuffer&) = delete;
  SpecialLineBuffer& operator=(const SpecialLineBuffer&) = delete;

  // The innermost buffer of this thread, or nullptr.
  static SpecialLineBuffer* Active();

  // A policy whose lines this computation replaces.
  void NotePolicy(int zccsbh) { policies_.insert(zccsbh); }
  // A line, replacing one of the same code and policy.
  void Put(int jecode, const std::string& jemc, const Decimal& je, int zccsbh);

  // In one unit of work: deletes the lines of registration `djlsh` of the
  // noted policies (and of the policies of the collected lines) other than
  // JECODE 50 and 18 to 27, and inserts the collected lines. False with the
  // reason in *error after a rollback.
  // REQUIRES: no unit of work of the caller's open on `session`.
  bool Write(Transaction& session, const std::string& djlsh, std::string* error) const;

 private:
  struct Line {
    int jecode;
    std::string jemc;
    Decimal je;
    int zccsbh;
  };
  SpecialLineBuffer* outer_;
  std::set<int> policies_;
  std::vector<Line> lines_;
};

}  // namespace zanq
