#include "engine/factors.h"

#include <algorithm>
#include <array>

#include "common/identity.h"
#include "common/parameter_table.h"
#include "common/unit_of_work.h"
#include "engine/computation_writes.h"
#include "engine/factors_statement.h"
#include "schema/stored_queries.h"

namespace zanq {
namespace {

constexpr int kValueIsText = 1;       // YSLX 1: the stored text is the value
constexpr int kValueIsStatement = 2;  // YSLX 2: a select yields the value

// Width of the trace table's text columns.
constexpr size_t kTraceTextWidth = 20;

std::optional<std::string> TextOf(const Value& v) {
  if (v.is_null()) return std::nullopt;
  return v.as_text();
}

// A value as the trace table can hold it: trailing blanks dropped (the
// factor set's columns start as a text of blanks, which SQL Server would
// store as an empty text anyway) and at most 20 characters.
Value TraceText(const std::optional<std::string>& text) {
  if (!text) return Value();
  std::string s = *text;
  s.erase(s.find_last_not_of(' ') + 1);
  size_t chars = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    // Count characters at the lead bytes of UTF-8 sequences.
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80 && chars++ == kTraceTextWidth) {
      s.resize(i);
      break;
    }
  }
  return Value(std::move(s));
}

// The value of a factor's statement: the first column of the first row as
// text; "" when it returns no row. false when it cannot be built.
bool StatementValue(Transaction& session, std::string_view statement, const s_xgys_data& key,
                    DataSet& work, std::optional<std::string>* value) {
  const std::array<StatementPlaceholder, 5> placeholders{{
      {"@grbh", Value(key.grbh)},
      {"@zhnd", Value(static_cast<long>(key.zhnd))},
      {"@ickh", Value(key.ickh)},
      {"@bxid", Value(static_cast<long>(key.bxid))},
      {"@djlsh", Value(key.djlsh)},
  }};
  BoundStatement bound = bind_statement_placeholders(statement, placeholders, session.dialect());
  Result<DataSet> built = DataSet::FromSelect(session, bound.sql);
  if (!built.ok()) return false;
  work = std::move(built).value();
  work.Bind(&session);
  if (work.Retrieve(bound.params) >= 1) {
    *value = TextOf(work.GetItem(1, 1));
  } else {
    *value = std::string();
  }
  return true;
}

}  // namespace

Result<DataSet> create_factor_set(Transaction& session) {
  Result<DataSet> set = CreateDataSet("d_fybx_bcfasj");
  if (set.ok()) set->Bind(&session);
  return set;
}

bool gf_getxgys_data(Transaction& session, int ai_jslx, const s_xgys_data& as_xgys_data,
                     FactorValueList& as_data, DataSet& work) {
  // Read as plain values: a kind that does not read as a number is simply
  // not a kind this function knows.
  Value kind, statement1, statement2;
  session.SelectInto("SELECT YSLX, XGYS_QZSQL1, XGYS_QZSQL2 FROM NB_BCFAXGYSB WHERE XGYS = ?",
                     {Value(as_xgys_data.xgys)}, {&kind, &statement1, &statement2});
  if (session.SQLCode != 0) return false;

  const std::optional<std::string> stored = TextOf(ai_jslx == 1 ? statement1 : statement2);
  const std::optional<int64_t> yslx = kind.as_integer();
  if (yslx == kValueIsText) {
    as_data.assign(1, stored);
    return true;
  }
  if (yslx != kValueIsStatement) return true;

  std::optional<std::string> value;
  if (!StatementValue(session, stored.value_or(std::string()), as_xgys_data, work, &value)) {
    return false;
  }
  as_data.assign(1, value);

  // The value table may give the number that formulas use for this value.
  std::optional<int64_t> count;
  session.SelectInto("SELECT COUNT(*) FROM NB_BCFAXGYSB_DATA WHERE XGYS = ? AND XGYSSJ = ?",
                     {Value(as_xgys_data.xgys), Value(value)}, {&count});
  if (session.SQLCode == 0 && count.value_or(0) > 0) {
    // When the table maps a value twice the first row found counts.
    Result<RowSet> rows =
        session.Query("SELECT YXBLXS FROM NB_BCFAXGYSB_DATA WHERE XGYS = ? AND XGYSSJ = ?",
                      {Value(as_xgys_data.xgys), Value(value)});
    if (rows.ok() && !rows->rows.empty() && !rows->rows[0].empty()) {
      as_data.push_back(TextOf(rows->rows[0][0]));
    }
  }
  return true;
}

void load_factor_values(Transaction& session, DataSet& factor_set, const s_xgys_data& claim,
                        int settlement_type) {
  s_xgys_data key = claim;
  FactorValueList values;
  DataSet work;
  const long rows = factor_set.RowCount();
  for (long row = 1; row <= rows; ++row) {
    key.xgys = factor_set.GetItemString(row, "xgys").value_or(std::string());
    values.clear();
    if (!gf_getxgys_data(session, settlement_type, key, values, work)) continue;
    if (values.empty()) continue;
    const std::optional<std::string>& faz = values[0];
    const std::optional<std::string>& ysz = values.size() > 1 ? values[1] : values[0];
    // Text columns take any text: these cannot fail.
    (void)factor_set.SetItem(row, "faz", Value(faz));
    (void)factor_set.SetItem(row, "ysz", Value(ysz));
  }
}

void write_factor_trace(Transaction& session, int bxfs, const std::string& bxlsh,
                        const std::vector<TraceRow>& rows, long first_xh) {
  // New rows carry their identifier XH: the data set writes key columns
  // with every inserted row.
  Result<DataSet> made = CreateDataSet("d_ss_bcfats_ysjk");
  if (!made.ok()) return;
  DataSet trace = std::move(made).value();
  trace.Bind(&session);
  for (size_t i = 0; i < rows.size(); ++i) {
    const long n = trace.InsertRow();
    (void)trace.SetItem(n, "xh", Value(first_xh + static_cast<long>(i)));
    (void)trace.SetItem(n, "bxfs", Value(bxfs));
    (void)trace.SetItem(n, "bxlsh", TraceText(bxlsh));
    (void)trace.SetItem(n, "ysmc", TraceText(rows[i].ysmc));
    (void)trace.SetItem(n, "ysz", TraceText(rows[i].ysz));
    (void)trace.SetItem(n, "faz", TraceText(rows[i].faz));
  }
  std::optional<int64_t> count;
  session.SelectInto("SELECT COUNT(*) FROM SS_BCFATS_YSJK WHERE BXFS = ? AND BXLSH = ?",
                     {Value(bxfs), Value(bxlsh)}, {&count});
  if (count.value_or(0) > 0) {
    session.Execute("DELETE FROM SS_BCFATS_YSJK WHERE BXFS = ? AND BXLSH = ?",
                    {Value(bxfs), Value(bxlsh)});
  }
  (void)trace.Update();
}

bool gf_getbcfats_ysjk(Transaction& session, DataSet& ads_xgys, const std::string& as_bxlsh,
                       int ai_bxfs) {
  const long rows = ads_xgys.RowCount();
  if (rows == 0) return true;
  std::vector<TraceRow> trace;
  trace.reserve(static_cast<size_t>(rows));
  for (long row = 1; row <= rows; ++row) {
    trace.push_back({ads_xgys.GetItemString(row, "xgys"), ads_xgys.GetItemString(row, "ysz"),
                     ads_xgys.GetItemString(row, "faz")});
  }
  // A computation writes its traces with the rest of its writes.
  if (ComputationWrites* computation = ComputationWrites::Active()) {
    computation->PutTrace(ai_bxfs, as_bxlsh, std::move(trace));
    return true;
  }

  // One block of identifiers for all the rows, reserved in its own short
  // unit (the counter row stays locked only while the block is drawn). No
  // block: rows without a key cannot be written, and the old ones stay.
  const long first = gf_get_max(session, "ss_bcfats_ysjk", rows);
  if (first < 0) return true;
  // The old rows out and the new ones in, as one write: what got written
  // before a failing statement is kept, as statement by statement.
  const bool own_unit = session.AutoCommit();
  if (own_unit) gf_begin_transaction(session);
  write_factor_trace(session, ai_bxfs, as_bxlsh, trace, first);
  if (own_unit && gf_commit_transaction(session) != 1) gf_rollback_transaction(session);
  return true;
}

void trace_factor_values(Transaction& session, DataSet& factor_set, int32_t bxid, int kind) {
  // A computation in a held unit (a what-if that keeps nothing) traces no
  // claim and draws no identifier.
  if (HeldUnitOfWork::IsHeld(session)) return;
  if (ReadParameterInteger(session, Param::kBcxgystsjl) > 0) {
    (void)gf_getbcfats_ysjk(session, factor_set, std::to_string(bxid), kind);
  }
}

int gf_getzhlx_bytype(Transaction& session, long al_type) {
  std::optional<int64_t> zhlx;
  session.SelectInto("SELECT ZHLX FROM NB_HJLXDZ WHERE HJLX = ?", {Value(al_type)}, {&zhlx});
  if (session.SQLCode != 0 || !zhlx || *zhlx == 0) return 1;
  return static_cast<int>(*zhlx);
}

}  // namespace zanq
