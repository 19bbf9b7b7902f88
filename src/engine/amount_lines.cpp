/*
 * Keeps a computation's special-amount lines in memory until they can be stored together. The live
 * buffers of a thread form a stack linked through outer_, and code deeper in the call chain
 * reaches the top one with Active. Put gathers lines and their policies, then Write deletes the
 * stored lines of those policies before inserting the new ones, all in one unit of work.
 */
#include "engine/amount_lines.h"

#include "common/unit_of_work.h"

namespace zanq {
namespace {

thread_local SpecialLineBuffer* innermost_buffer = nullptr;

}  // namespace

SpecialLineBuffer::SpecialLineBuffer() : outer_(innermost_buffer) { innermost_buffer = this; }

// Destroying an outer buffer first would later bring back a pointer to it after its death.
SpecialLineBuffer::~SpecialLineBuffer() { innermost_buffer = outer_; }

SpecialLineBuffer* SpecialLineBuffer::Active() { return innermost_buffer; }

void SpecialLineBuffer::Put(int jecode, const std::string& jemc, const Decimal& je, int zccsbh) {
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

bool SpecialLineBuffer::Write(Transaction& session, const std::string& djlsh,
                              std::string* error) const {
  // Put notes a policy for each line, so no policies also means no lines.
  if (policies_.empty()) return true;
  if (gf_begin_transaction(session) != 1) {
    *error = "写入NB_BXJL_QT_YJS失败:" + session.SQLErrText;
    return false;
  }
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
  // The message is built before the rollback, while SQLErrText still describes the failed step.
  if (session.SQLCode != 0 || gf_commit_transaction(session) != 1) {
    *error = "写入NB_BXJL_QT_YJS失败:" + session.SQLErrText;
    gf_rollback_transaction(session);
    return false;
  }
  return true;
}

}  // namespace zanq
