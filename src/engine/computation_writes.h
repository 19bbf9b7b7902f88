#pragma once
// The writes of one pre-settlement computation, kept while it computes and
// written when it ends, in one unit of work, after one reservation of
// identifiers for all the trace rows:
//   - the factor traces (SS_BCFATS_YSJK, factors.h): written whether the
//     computation then succeeds or fails, as a trace is;
//   - the per-category totals (NB_BXJL_SFXM_YJS, category_limits.h): the
//     registration's totals replaced, whether or not a later step fails; a
//     write that fails fails the computation with its message, before any
//     failure of the steps after it, as when they were written at their step;
//   - the special-amount lines (NB_BXJL_QT_YJS), only when the computation
//     succeeded: the registration's lines of every policy the computation
//     evaluated are replaced by the lines it wrote (band, adjustment and
//     special-care lines; an earlier computation's lines and those of a
//     scheme that no longer applies go), except the lines it never writes
//     (JECODE 50, and the case-group lines 18 to 27). A computation that
//     fails writes none, so the lines stay as they were.
// A part whose write fails is undone with the parts after it, and the parts
// before it are written again in a unit of their own: each part leaves what
// it left when it had a unit to itself. Nothing is written by a computation
// that dies before it ends.
//
// While a ComputationWrites lives on a thread, gf_bxjl_qttsfy
// (compensation.h) puts its lines into it instead of writing them, gf_getfybc
// and gf_getfybc_yfdx note their policy, the trace and the category totals
// are put in. Buffers nest; the innermost collects.
// Thread rules: created and destroyed on one thread, innermost first.

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/db/transaction.h"
#include "platform/text/decimal.h"

namespace zanq {

// One row of a factor trace, as written (YSMC the code, YSZ, FAZ).
struct TraceRow {
  std::optional<std::string> ysmc, ysz, faz;
};

// One per-category total of a registration.
struct CategoryTotal {
  std::optional<std::string> sfxm;
  Decimal shje, bcshje, zje;
};

class ComputationWrites {
 public:
  ComputationWrites();
  ~ComputationWrites();
  ComputationWrites(const ComputationWrites&) = delete;
  ComputationWrites& operator=(const ComputationWrites&) = delete;

  // The innermost buffer of this thread, or nullptr.
  static ComputationWrites* Active();

  // A policy whose lines this computation replaces.
  void NotePolicy(int zccsbh) { policies_.insert(zccsbh); }
  // A line, replacing one of the same code and policy.
  void Put(int jecode, const std::string& jemc, const Decimal& je, int zccsbh);
  // The trace of kind `bxfs` of claim number `bxlsh`, replacing one of the
  // same kind and number.
  void PutTrace(int bxfs, const std::string& bxlsh, std::vector<TraceRow> rows);
  // The per-category totals of registration `djlsh`, replacing earlier ones.
  void PutCategoryTotals(const std::string& djlsh, std::vector<CategoryTotal> totals);

  // What Write left undone, if anything.
  enum class Outcome { kWritten, kCategoriesFailed, kLinesFailed };

  // Writes what was kept, the lines of registration `djlsh` only when
  // `with_lines`. A failure gives its reason in *error.
  // REQUIRES: no unit of work of the caller's open on `session`.
  Outcome Write(Transaction& session, const std::string& djlsh, bool with_lines,
                std::string* error) const;

 private:
  struct Line {
    int jecode;
    std::string jemc;
    Decimal je;
    int zccsbh;
  };
  struct Trace {
    int bxfs;
    std::string bxlsh;
    std::vector<TraceRow> rows;
  };
  // One unit: the traces, then the totals and the lines when asked for.
  // false with the reason in *error (the unit rolled back) when the totals
  // (*totals_failed set) or the lines could not be written.
  bool WriteUnit(Transaction& session, const std::string& djlsh, long first_xh, bool totals,
                 bool lines, bool* totals_failed, std::string* error) const;

  ComputationWrites* outer_;
  std::set<int> policies_;
  std::vector<Line> lines_;
  std::vector<Trace> traces_;
  std::optional<std::string> totals_djlsh_;
  std::vector<CategoryTotal> totals_;
};

}  // namespace zanq
