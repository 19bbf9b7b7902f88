/*
 * Buffers the rows of a computation in memory and later writes them through at most two passes of
 * one routine. The Put methods touch no database: they replace an entry with the same key or
 * append a new one. Write draws the trace identifiers first, then runs WriteUnit with the parts
 * wanted; if that fails, it runs WriteUnit again without the failed part and those after it. The
 * rerun is possible because WriteUnit is const and rolls back before it reports a failure, so
 * buffers and identifiers can be used again.
 */
#include "engine/computation_writes.h"

#include "common/identity.h"
#include "common/unit_of_work.h"
#include "engine/factors.h"

namespace zanq {
namespace {

// Head of a per-thread stack linked through outer_; null when no buffer lives on the thread.
thread_local ComputationWrites* innermost_writes = nullptr;

constexpr const char* kTotalsFailed = "写入NB_BXJL_SFXM_YJS失败:";
constexpr const char* kLinesFailed = "写入NB_BXJL_QT_YJS失败:";

}  // namespace

ComputationWrites::ComputationWrites() : outer_(innermost_writes) { innermost_writes = this; }

// Restores the saved outer buffer, so destroying out of order would leave the head pointing at a
// dead object.
ComputationWrites::~ComputationWrites() { innermost_writes = outer_; }

ComputationWrites* ComputationWrites::Active() { return innermost_writes; }

void ComputationWrites::Put(int jecode, const std::string& jemc, const Decimal& je, int zccsbh) {
  // Noting the policy here guarantees that WriteUnit deletes the old lines of each policy it
  // inserts for.
  policies_.insert(zccsbh);
  for (Line& line : lines_) {
    if (line.jecode == jecode && line.zccsbh == zccsbh) {
      line.jemc = jemc;
      line.je = je;
      return;
    }
  }
  lines_.push_back({jecode, jemc, je, zccsbh});
}

void ComputationWrites::PutTrace(int bxfs, const std::string& bxlsh, std::vector<TraceRow> rows) {
  for (Trace& trace : traces_) {
    if (trace.bxfs == bxfs && trace.bxlsh == bxlsh) {
      trace.rows = std::move(rows);
      return;
    }
  }
  traces_.push_back({bxfs, bxlsh, std::move(rows)});
}

void ComputationWrites::PutCategoryTotals(const std::string& djlsh,
                                          std::vector<CategoryTotal> totals) {
  totals_djlsh_ = djlsh;
  totals_ = std::move(totals);
}

bool ComputationWrites::WriteUnit(Transaction& session, const std::string& djlsh, long first_xh,
                                  bool totals, bool lines, bool* totals_failed,
                                  std::string* error) const {
  // A negative first_xh means no identifiers were reserved, so the traces are left out.
  const bool traces = first_xh >= 0 && !traces_.empty();
  if (!traces && !totals && !lines) return true;
  // What the unit failed to write, in the order of its parts.
  auto fail = [&](bool rolled_back) {
    *totals_failed = totals;
    *error = (totals ? kTotalsFailed : kLinesFailed) + session.SQLErrText;
    // The error text is copied before this call, because the rollback runs on the same session and
    // may replace it.
    if (!rolled_back) gf_rollback_transaction(session);
    // The traces are best effort: a unit of traces alone never fails.
    return !totals && !lines;
  };
  if (gf_begin_transaction(session) != 1) return fail(true);

  if (traces) {
    long xh = first_xh;
    for (const Trace& trace : traces_) {
      write_factor_trace(session, trace.bxfs, trace.bxlsh, trace.rows, xh);
      // Traces share the block without overlap: with first_xh 100 and traces of 3 and 2 rows, they
      // start at 100 and 103.
      xh += static_cast<long>(trace.rows.size());
    }
  }

  if (totals) {
    session.Execute("DELETE FROM NB_BXJL_SFXM_YJS WHERE DJLSH = ?", {Value(*totals_djlsh_)});
    // The loop stops at the first failing statement, which keeps its SQLCode and text for the
    // check below.
    for (size_t i = 0; session.SQLCode == 0 && i < totals_.size(); ++i) {
      const CategoryTotal& row = totals_[i];
      session.Execute(
          "INSERT INTO NB_BXJL_SFXM_YJS (DJLSH, SFXM, SHJE, BCSHJE, ZJE) VALUES (?, ?, ?, ?, ?)",
          {Value(*totals_djlsh_), Value(row.sfxm), Value(row.shje), Value(row.bcshje),
           Value(row.zje)});
    }
    if (session.SQLCode != 0) return fail(false);
  }

  if (lines) {
    // A policy noted without any buffered line still gets its old lines deleted.
    for (int policy : policies_) {
      if (session.SQLCode != 0) break;
      session.Execute(
          "DELETE FROM NB_BXJL_QT_YJS WHERE DJLSH = ? AND ZCCSBH = ?"
          " AND JECODE <> 50 AND (JECODE < 18 OR JECODE > 27)",
          {Value(djlsh), Value(policy)});
    }
    for (const Line& line : lines_) {
      if (session.SQLCode != 0) break;
      session.Execute(
          "INSERT INTO NB_BXJL_QT_YJS (DJLSH, JECODE, JEMC, JE, ZCCSBH) VALUES (?, ?, ?, ?, ?)",
          {Value(djlsh), Value(line.jecode), Value(line.jemc), Value(line.je), Value(line.zccsbh)});
    }
    // Does not go through fail, which would blame the totals whenever they were part of the same
    // unit.
    if (session.SQLCode != 0) {
      *totals_failed = false;
      *error = kLinesFailed + session.SQLErrText;
      gf_rollback_transaction(session);
      return false;
    }
  }
  // A failed commit counts against the totals if they were in the unit, otherwise against the
  // lines.
  if (gf_commit_transaction(session) != 1) return fail(false);
  return true;
}

ComputationWrites::Outcome ComputationWrites::Write(Transaction& session, const std::string& djlsh,
                                                    bool with_lines, std::string* error) const {
  // One block of identifiers for the rows of every trace, in a short unit
  // of its own: the counter row stays locked only while it is drawn. No
  // block: the traces are not written, and the old ones stay.
  long trace_rows = 0;
  for (const Trace& trace : traces_) trace_rows += static_cast<long>(trace.rows.size());
  const long first_xh = trace_rows > 0 ? gf_get_max(session, "ss_bcfats_ysjk", trace_rows) : -1;

  const bool totals = totals_djlsh_.has_value();
  const bool lines = with_lines && !policies_.empty();
  bool totals_failed = false;
  if (WriteUnit(session, djlsh, first_xh, totals, lines, &totals_failed, error)) {
    return Outcome::kWritten;
  }
  // The parts before the one that failed are written as they were before.
  std::string again;
  bool again_totals_failed = false;
  if (totals_failed) {
    (void)WriteUnit(session, djlsh, first_xh, false, false, &again_totals_failed, &again);
    return Outcome::kCategoriesFailed;
  }
  // Only the totals can make this rerun fail, and their message then replaces that of the lines.
  if (!WriteUnit(session, djlsh, first_xh, totals, false, &again_totals_failed, &again)) {
    *error = again;
    return Outcome::kCategoriesFailed;
  }
  return Outcome::kLinesFailed;
}

}  // namespace zanq
