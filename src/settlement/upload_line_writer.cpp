// The line writer of the cost upload: inserts the read lines of one
// registration, numbered on from its last line, in the caller's unit of
// work.

#include "settlement/upload_lines.h"

namespace zanq::settlement_detail {

// Numbering starts one past `last_jzxh`: with 7 as the last number, the first inserted line gets
// 8.
LineWriter::LineWriter(Transaction& session, const VisitTables& tables, bool inpatient,
                       std::string djlsh, long last_jzxh, const DateTime& now)
    : session_(session),
      djlsh_(std::move(djlsh)),
      next_jzxh_(last_jzxh + 1),
      now_(now),
      inpatient_(inpatient) {
  // Placeholders are matched by position, so this column order must equal the order in which
  // Insert binds: 20 values, or 21 with YSDM.
  sql_ = std::string("INSERT INTO ") + tables.lines +
         " (DJLSH, CFLSH, JZXH, FYXH, XMLX, FYGB, FYMC, YPGG, YPJX, XMDJ, DJXE, ZFBL, XMSL,"
         " ZJE, SHJE, YYXMBH, JZSJ, FS, SCSJ, INAME" +
         (inpatient ? ", YSDM" : "") +
         ") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?,"
         " ?, ?, ?, ?, ?" +
         (inpatient ? ", ?" : "") + ")";
}

// The counter moves on only after every insert succeeded. From 8, three lines take 8, 9 and 10 and
// leave 11; a failure leaves it at 8, in step with the caller's rollback. An empty list succeeds
// without a statement.
bool LineWriter::Write(const std::vector<CostLine>& lines, std::string& error) {
  for (size_t i = 0; i < lines.size(); ++i) {
    if (!Insert(lines[i], next_jzxh_ + static_cast<long>(i))) {
      error = session_.SQLErrText;
      return false;
    }
  }
  next_jzxh_ += static_cast<long>(lines.size());
  return true;
}

bool LineWriter::Insert(const CostLine& l, long jzxh) {
  // The buffer is shared by all inserts; without clearing, the previous line's values would stay
  // in front.
  params_.clear();
  params_.reserve(21);
  params_.emplace_back(djlsh_);
  params_.emplace_back(l.cflsh);
  params_.emplace_back(jzxh);
  params_.emplace_back(l.fyxh);
  params_.emplace_back(l.xmlx);
  params_.emplace_back(l.fygb);
  params_.emplace_back(l.fymc);
  params_.emplace_back(l.ypgg);
  params_.emplace_back(l.ypjx);
  params_.emplace_back(l.xmdj);
  params_.emplace_back(l.djxe);
  params_.emplace_back(l.zfbl);
  params_.emplace_back(l.xmsl);
  params_.emplace_back(l.zje);
  params_.emplace_back(l.shje);
  params_.emplace_back(l.yyxmbh);
  params_.emplace_back(l.jzsj);
  params_.emplace_back(l.fs);
  // SCSJ gets the writer's one fixed time, whereas JZSJ above varies by line.
  params_.emplace_back(now_);
  params_.emplace_back(l.iname);
  // Bound last, under the same condition that added YSDM to the statement.
  if (inpatient_) params_.emplace_back(l.ysdm);
  session_.Execute(sql_, params_);
  return session_.SQLCode == 0;
}

}  // namespace zanq::settlement_detail
