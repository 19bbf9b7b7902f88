/*
 * Answers how much a person or a card has already claimed by running SUM and COUNT selects over
 * NB_BXJL, and offers these functions to the expression language. The sums go through SumOf, so
 * they share one rule for empty and failed selects and differ in filters, column and period. A
 * registered call reads its arguments through Args, records NULLs with Present, and reaches the
 * C++ function only when no argument is bad or NULL. The registered closures keep a pointer to the
 * session given at registration, so that session must outlive the use of the registry.
 * f_getafterbxid2 is not among the registered names.
 */
#include "engine/accumulation.h"

#include <functional>
#include <span>
#include <utility>

#include "common/parameter_table.h"
#include "common/server_time.h"

namespace zanq {

namespace {

// Claim states that the later-claim functions treat as live: under review,
// reviewed, settled, and the states the administration uses between them.
constexpr char kLiveStates[] = "NB_BXJL.BXZT IN (1, 2, 3, 4, 10)";
// Compared with BXZT. The same 4 is also written out in kLiveStates, so a settled claim passes
// both filters; change the two together.
constexpr int kSettled = 4;
// Compared with BXLX, the claim type. f_getafterbxid also uses it to choose which parameter to
// read.
constexpr int kOutpatient = 1;
constexpr int kInpatient = 2;
// KSMC is a text column: ordinary claims carry "1", outpatient serious
// illness "2".
constexpr char kOrdinary[] = "1";
constexpr char kSeriousIllness[] = "2";

// Makes an owned copy, so the bound value does not depend on the caller's string_view staying
// alive.
Value Text(std::string_view s) { return Value(std::string(s)); }

// One SUM: NULL, no row and a failing select all give 0.
Decimal SumOf(Transaction& session, const std::string& sql, const std::vector<Value>& params) {
  // SUM over no matching claims still returns one row holding NULL, so the SQLCode test alone is
  // not enough; the optional catches that case.
  std::optional<Decimal> sum;
  session.SelectInto(sql, params, {&sum});
  if (session.SQLCode != 0 || !sum) return Decimal();
  return *sum;
}

}  // namespace

Decimal f_getmzljje(Transaction& session, int ai_year, std::string_view as_ickh) {
  return SumOf(session,
               "SELECT SUM(NB_BXJL.ZJJE - NB_BXJL.ZFJE) FROM NB_BXJL"
               " WHERE NB_BXJL.ZHND = ? AND NB_BXJL.GRBH = ? AND NB_BXJL.BXLX = ?"
               " AND NB_BXJL.BXZT = ? AND NB_BXJL.KSMC = ?",
               {ai_year, Text(as_ickh), kOutpatient, kSettled, kOrdinary});
}

// Counts the live states, not just settled claims, and does not filter on KSMC, so serious-illness
// outpatient claims are included too. Both ends of the date range are inclusive.
Decimal f_getmzljje_gr(Transaction& session, int ai_year, std::string_view as_ickh,
                       std::string_view as_grbh, const DateTime& adt_start,
                       const DateTime& adt_end) {
  return SumOf(session,
               std::string("SELECT SUM(NB_BXJL.BXJE) FROM NB_BXJL"
                           " WHERE NB_BXJL.ZHND = ? AND NB_BXJL.ICKH = ? AND NB_BXJL.GRBH = ?"
                           " AND NB_BXJL.BXLX = ? AND ") +
                   kLiveStates + " AND NB_BXJL.DJRQ >= ? AND NB_BXJL.DJRQ <= ?",
               {ai_year, Text(as_ickh), Text(as_grbh), kOutpatient, adt_start, adt_end});
}

// al_lx2 chooses the column: 1 sums BXJE, any other value sums YQJJ. al_lx chooses the scope: 1
// keeps to the person as_grbh, any other value takes the whole card and ignores as_grbh. For
// example, (al_lx2 = 2, al_lx = 1) gives one person's YQJJ.
Decimal f_getmzljje_gr2(Transaction& session, int ai_year, std::string_view as_ickh,
                        std::string_view as_grbh, long al_lx2, long al_lx) {
  const char* amount = al_lx2 == 1 ? "NB_BXJL.BXJE" : "NB_BXJL.YQJJ";
  // Kept apart so that the optional GRBH condition can go before it; the markers are positional,
  // and each parameter list below must follow the same order.
  const std::string tail = " AND NB_BXJL.BXLX = ? AND NB_BXJL.BXZT = ? AND NB_BXJL.KSMC = ?";
  std::string sql = std::string("SELECT SUM(") + amount +
                    ") FROM NB_BXJL WHERE NB_BXJL.ZHND = ? AND NB_BXJL.ICKH = ?";
  if (al_lx == 1) {
    return SumOf(session, sql + " AND NB_BXJL.GRBH = ?" + tail,
                 {ai_year, Text(as_ickh), Text(as_grbh), kOutpatient, kSettled, kOrdinary});
  }
  // The whole family of the card.
  return SumOf(session, sql + tail, {ai_year, Text(as_ickh), kOutpatient, kSettled, kOrdinary});
}

// The year is ignored: the period runs from adt_djrq up to the present moment, both inclusive, and
// may cross a year boundary.
Decimal f_getmzljxzje_gr(Transaction& session, int /*ai_year*/, std::string_view as_ickh,
                         std::string_view as_grbh, const DateTime& adt_djrq) {
  // The upper bound is read through the session, so it follows the server's clock and not that of
  // this machine.
  const DateTime now = gf_server_date(session);
  return SumOf(session,
               "SELECT SUM(NB_BXJL.XZJJ) FROM NB_BXJL"
               " WHERE NB_BXJL.ICKH = ? AND NB_BXJL.GRBH = ?"
               " AND NB_BXJL.DJRQ >= ? AND NB_BXJL.DJRQ <= ?"
               " AND NB_BXJL.BXLX = ? AND NB_BXJL.KSMC = ? AND NB_BXJL.BXZT = ?",
               {Text(as_ickh), Text(as_grbh), adt_djrq, now, kOutpatient, kOrdinary, kSettled});
}

Decimal f_getzyljje_gr(Transaction& session, int ai_year, std::string_view as_ickh,
                       std::string_view as_grbh, long al_bxlx) {
  std::string sql =
      "SELECT SUM(NB_BXJL.ZJJE - NB_BXJL.ZFJE) FROM NB_BXJL"
      " WHERE NB_BXJL.ZHND = ? AND NB_BXJL.ICKH = ? AND NB_BXJL.GRBH = ? AND NB_BXJL.BXZT = ?";
  // al_bxlx comes last because both variants of the condition added below start with BXLX = ?.
  std::vector<Value> params = {ai_year, Text(as_ickh), Text(as_grbh), kSettled,
                               Value(static_cast<long long>(al_bxlx))};
  // Under cap type 3 the serious-illness outpatient claims share the
  // inpatient accumulation.
  if (ReadParameterInteger(session, Param::kZybcxelx) == 3) {
    // The parentheses matter: AND binds tighter than OR, so without them the KSMC test would stand
    // alone and pull in the serious-illness claims of other people and years. A claim that meets
    // both tests is still summed once.
    sql += " AND (NB_BXJL.BXLX = ? OR NB_BXJL.KSMC = ?)";
    params.push_back(kSeriousIllness);
  } else {
    sql += " AND NB_BXJL.BXLX = ?";
  }
  return SumOf(session, sql, params);
}

// The year is ignored, so this adds up ZFDJE over the person's settled inpatient claims of all
// years.
Decimal f_getzyqfx_gr(Transaction& session, int /*ai_year*/, std::string_view as_ickh,
                      std::string_view as_grbh) {
  return SumOf(session,
               "SELECT SUM(NB_BXJL.ZFDJE) FROM NB_BXJL"
               " WHERE NB_BXJL.ICKH = ? AND NB_BXJL.GRBH = ? AND NB_BXJL.BXLX = ?"
               " AND NB_BXJL.BXZT = ?",
               {Text(as_ickh), Text(as_grbh), kInpatient, kSettled});
}

// The outpatient counterpart of f_getzyqfx_gr, limited to serious-illness claims; it too spans all
// years.
Decimal f_getmzdbqfx_gr(Transaction& session, int /*ai_year*/, std::string_view as_ickh,
                        std::string_view as_grbh) {
  return SumOf(session,
               "SELECT SUM(NB_BXJL.ZFDJE) FROM NB_BXJL"
               " WHERE NB_BXJL.ICKH = ? AND NB_BXJL.GRBH = ? AND NB_BXJL.BXLX = ?"
               " AND NB_BXJL.BXZT = ? AND NB_BXJL.KSMC = ?",
               {Text(as_ickh), Text(as_grbh), kOutpatient, kSettled, kSeriousIllness});
}

// Unlike f_getmzdbqfx_gr, which selects the same kind of claim, this one is bound to the account
// year.
Decimal f_getdbljje_gr(Transaction& session, int ai_year, std::string_view as_ickh,
                       std::string_view as_grbh) {
  return SumOf(session,
               "SELECT SUM(NB_BXJL.ZJJE - NB_BXJL.ZFJE) FROM NB_BXJL"
               " WHERE NB_BXJL.ZHND = ? AND NB_BXJL.ICKH = ? AND NB_BXJL.GRBH = ?"
               " AND NB_BXJL.BXLX = ? AND NB_BXJL.BXZT = ? AND NB_BXJL.KSMC = ?",
               {ai_year, Text(as_ickh), Text(as_grbh), kOutpatient, kSettled, kSeriousIllness});
}

// Takes grbh before ickh, the reverse of its neighbours. Both are string_view, so swapped
// arguments compile and simply match the wrong rows or none.
Decimal f_getzybxje(Transaction& session, int ai_year, std::string_view as_grbh,
                    std::string_view as_ickh) {
  return SumOf(session,
               "SELECT SUM(NB_BXJL.YQJJ) FROM NB_BXJL"
               " WHERE NB_BXJL.ZHND = ? AND NB_BXJL.ICKH = ? AND NB_BXJL.GRBH = ?"
               " AND NB_BXJL.BXLX = ? AND NB_BXJL.BXZT = ?",
               {ai_year, Text(as_ickh), Text(as_grbh), kInpatient, kSettled});
}

// The year is ignored. as_ksmc narrows the sum step by step: "1" or "2" takes inpatient claims of
// that KSMC, "3" all inpatient claims, and anything else, an empty string included, drops the type
// filter so outpatient claims count as well.
Decimal f_getzybxje_gr(Transaction& session, int /*ai_year*/, std::string_view as_ickh,
                       std::string_view as_grbh, std::string_view as_ksmc) {
  const std::string sql =
      "SELECT SUM(NB_BXJL.XZJJ) FROM NB_BXJL"
      " WHERE NB_BXJL.ICKH = ? AND NB_BXJL.GRBH = ? AND NB_BXJL.BXZT = ?";
  if (as_ksmc == "1" || as_ksmc == "2") {
    return SumOf(session, sql + " AND NB_BXJL.BXLX = ? AND NB_BXJL.KSMC = ?",
                 {Text(as_ickh), Text(as_grbh), kSettled, kInpatient, Text(as_ksmc)});
  }
  if (as_ksmc == "3") {
    return SumOf(session, sql + " AND NB_BXJL.BXLX = ?",
                 {Text(as_ickh), Text(as_grbh), kSettled, kInpatient});
  }
  // Any other kind: every claim type.
  return SumOf(session, sql, {Text(as_ickh), Text(as_grbh), kSettled});
}

int f_getafterbxid(Transaction& session, int ai_zhnd, std::string_view as_ickh,
                   std::string_view as_grbh, int ai_bxlx, const DateTime& adt_date) {
  const bool outpatient = ai_bxlx == kOutpatient;
  // Each claim type has its own switch; a type other than outpatient reads the inpatient one.
  const int64_t by_year =
      ReadParameterInteger(session, outpatient ? Param::kMzbcanlj : Param::kZybcanlj);
  // With the switch at any value but 1 the answer is 0 without a query, so a caller cannot tell
  // this from having no later claims.
  if (by_year != 1) return 0;
  // Later means strictly after adt_date, so a claim registered at that same moment is not counted.
  // The IS NULL test is needed because NULL <> 1 is not true in SQL and would drop rows where GLZF
  // was never set.
  std::string sql = std::string(
                        "SELECT COUNT(*) FROM NB_BXJL"
                        " WHERE NB_BXJL.ZHND = ? AND NB_BXJL.ICKH = ? AND NB_BXJL.GRBH = ?"
                        " AND NB_BXJL.BXLX = ? AND ") +
                    kLiveStates +
                    " AND NB_BXJL.DJRQ > ? AND (NB_BXJL.GLZF IS NULL OR NB_BXJL.GLZF <> 1)";
  std::vector<Value> params = {ai_zhnd, Text(as_ickh), Text(as_grbh), ai_bxlx, adt_date};
  if (outpatient) {
    sql += " AND NB_BXJL.KSMC = ?";
    // Appended last to match the KSMC marker just added at the end of the statement.
    params.push_back(kOrdinary);
  }
  std::optional<int64_t> count;
  session.SelectInto(sql, params, {&count});
  if (session.SQLCode != 0 || !count || *count <= 0) return 0;
  return static_cast<int>(*count);
}

// Lists the later claims that f_getafterbxid counts, but without reading the switch, and with the
// ordinary KSMC filter for every claim type. The ids come back twice in the same order, in al_bxid
// and as comma-separated text: claims 12 and 15 give "12,15".
std::string f_getafterbxid2(Transaction& session, int ai_zhnd, std::string_view as_ickh,
                            std::string_view as_grbh, int ai_bxlx, const DateTime& adt_date,
                            std::vector<int32_t>& al_bxid) {
  // Cleared before the query, so a failed select leaves an empty list and an empty string, not ids
  // from an earlier call.
  al_bxid.clear();
  Result<RowSet> rows =
      session.Query(std::string("SELECT NB_BXJL.BXID FROM NB_BXJL"
                                " WHERE NB_BXJL.ZHND = ? AND NB_BXJL.ICKH = ? AND NB_BXJL.GRBH = ?"
                                " AND NB_BXJL.BXLX = ? AND NB_BXJL.KSMC = ? AND ") +
                        kLiveStates +
                        " AND NB_BXJL.DJRQ > ? AND (NB_BXJL.GLZF IS NULL OR NB_BXJL.GLZF <> 1)"
                        " ORDER BY NB_BXJL.DJRQ, NB_BXJL.BXID",
                    {ai_zhnd, Text(as_ickh), Text(as_grbh), ai_bxlx, kOrdinary, adt_date});
  std::string ids;
  if (!rows.ok()) return ids;
  for (const std::vector<Value>& row : rows->rows) {
    std::optional<int64_t> id = row.empty() ? std::nullopt : row[0].as_integer();
    // A NULL id is left out of both results, which keeps the list and the text in step.
    if (!id) continue;
    al_bxid.push_back(static_cast<int32_t>(*id));
    if (!ids.empty()) ids += ",";
    ids += std::to_string(*id);
  }
  return ids;
}

// Gives no value when the select does not succeed or when QSSJ is NULL; callers must handle the
// empty result.
std::optional<DateTime> f_getbxsj2(Transaction& session, int ai_year) {
  std::optional<DateTime> start;
  session.SelectInto("SELECT CS_JCSJ.QSSJ FROM CS_JCSJ WHERE CS_JCSJ.ND = ? AND CS_JCSJ.SJSB = ?",
                     {ai_year, 4}, {&start});
  if (session.SQLCode != 0) return std::nullopt;
  return start;
}

// --- Expression language ---------------------------------------------------

namespace {

// Argument readers for the registered functions. Each returns a bindable
// Value: NULL stays NULL (it then matches no claim), anything else must
// convert to the argument's kind.
class Args {
 public:
  Args(std::string_view function, std::span<const Value> args) : function_(function), args_(args) {}

  // The index is not checked against the argument count; a body must read only positions below the
  // count it is registered with.
  std::optional<int64_t> Integer(size_t i) {
    if (args_[i].is_null()) return std::nullopt;
    std::optional<int64_t> v = args_[i].as_integer();
    if (!v) Fail(i, "a number");
    return v;
  }
  // Unlike Integer and Date, this never records an error, so a number passed where text is
  // expected is used in its text form.
  std::optional<std::string> Text(size_t i) {
    if (args_[i].is_null()) return std::nullopt;
    return args_[i].as_text();
  }
  std::optional<DateTime> Date(size_t i) {
    if (args_[i].is_null()) return std::nullopt;
    std::optional<DateTime> v = args_[i].as_datetime();
    if (!v) Fail(i, "a datetime");
    return v;
  }

  // NULL arguments: the claim functions take plain values, so a NULL one
  // makes the call match nothing (0, or a NULL datetime).
  bool any_null() const { return any_null_; }
  const std::optional<std::string>& error() const { return error_; }

  // Marks that a NULL was read (call after reading every argument).
  template <typename... T>
  bool Present(const std::optional<T>&... v) {
    // A failed conversion also comes back empty and so sets this flag, which is why callers must
    // test error() before any_null().
    any_null_ = !(v.has_value() && ...);
    return !any_null_ && !error_;
  }

 private:
  void Fail(size_t i, const char* kind) {
    // Keeps the first error only. Positions are reported from 1: a bad index 3 in f_getmzljje_gr
    // reads "f_getmzljje_gr: argument 4 is not a datetime".
    if (!error_) {
      error_ = std::string(function_) + ": argument " + std::to_string(i + 1) + " is not " + kind;
    }
  }

  std::string_view function_;
  std::span<const Value> args_;
  bool any_null_ = false;
  std::optional<std::string> error_;
};

using Body = std::function<Result<Value>(Args&)>;

// Passes count as both limits, so a function has a fixed number of arguments. The closure owns the
// name as a string because Args keeps only a view of it during the call.
Status Add(FunctionRegistry& registry, std::string_view name, int count, Body body) {
  std::string function(name);
  return registry.Register(name, count, count,
                           [function, body = std::move(body)](std::span<const Value> args) {
                             Args reader(function, args);
                             return body(reader);
                           });
}

// The result of a call: the error of a bad argument, 0 for a NULL one.
Result<Value> SumResult(Args& a, const std::function<Decimal()>& sum) {
  // The sum callback dereferences the argument optionals, so it may run only after both checks
  // have passed. That holds only if the body called Present first; otherwise any_null() stays
  // false for a NULL argument.
  if (a.error()) return Result<Value>::Error(*a.error());
  if (a.any_null()) return Value(Decimal());
  return Value(sum());
}

}  // namespace

// The body of a sum over one person's claims of a year: (year, ickh, grbh).
static Body YearPersonSum(Transaction* s,
                          Decimal (*sum)(Transaction&, int, std::string_view, std::string_view)) {
  // The year counts as an argument even for sums that ignore it: a NULL year gives 0 without a
  // query.
  return [s, sum](Args& a) {
    auto year = a.Integer(0);
    auto ickh = a.Text(1);
    auto grbh = a.Text(2);
    a.Present(year, ickh, grbh);
    return SumResult(a, [&] { return sum(*s, static_cast<int>(*year), *ickh, *grbh); });
  };
}

// Registers the entries in order and stops at the first failure, returning its status; entries
// added before that are not taken back.
Status register_accumulation_functions(FunctionRegistry& registry, Transaction& session) {
  Transaction* s = &session;
  struct Entry {
    const char* name;
    int count;
    Body body;
  };
  const Entry entries[] = {
      {"f_getmzljje", 2,
       [s](Args& a) {
         auto year = a.Integer(0);
         auto ickh = a.Text(1);
         a.Present(year, ickh);
         return SumResult(a, [&] { return f_getmzljje(*s, static_cast<int>(*year), *ickh); });
       }},
      {"f_getmzljje_gr", 5,
       [s](Args& a) {
         auto year = a.Integer(0);
         auto ickh = a.Text(1);
         auto grbh = a.Text(2);
         auto start = a.Date(3);
         auto end = a.Date(4);
         a.Present(year, ickh, grbh, start, end);
         return SumResult(a, [&] {
           return f_getmzljje_gr(*s, static_cast<int>(*year), *ickh, *grbh, *start, *end);
         });
       }},
      {"f_getmzljje_gr2", 5,
       [s](Args& a) {
         auto year = a.Integer(0);
         auto ickh = a.Text(1);
         auto grbh = a.Text(2);
         auto lx2 = a.Integer(3);
         auto lx = a.Integer(4);
         a.Present(year, ickh, grbh, lx2, lx);
         return SumResult(a, [&] {
           return f_getmzljje_gr2(*s, static_cast<int>(*year), *ickh, *grbh,
                                  static_cast<long>(*lx2), static_cast<long>(*lx));
         });
       }},
      {"f_getmzljxzje_gr", 4,
       [s](Args& a) {
         auto year = a.Integer(0);
         auto ickh = a.Text(1);
         auto grbh = a.Text(2);
         auto djrq = a.Date(3);
         a.Present(year, ickh, grbh, djrq);
         return SumResult(
             a, [&] { return f_getmzljxzje_gr(*s, static_cast<int>(*year), *ickh, *grbh, *djrq); });
       }},
      {"f_getzyljje_gr", 4,
       [s](Args& a) {
         auto year = a.Integer(0);
         auto ickh = a.Text(1);
         auto grbh = a.Text(2);
         auto bxlx = a.Integer(3);
         a.Present(year, ickh, grbh, bxlx);
         return SumResult(a, [&] {
           return f_getzyljje_gr(*s, static_cast<int>(*year), *ickh, *grbh,
                                 static_cast<long>(*bxlx));
         });
       }},
      {"f_getzyqfx_gr", 3, YearPersonSum(s, &f_getzyqfx_gr)},
      {"f_getmzdbqfx_gr", 3, YearPersonSum(s, &f_getmzdbqfx_gr)},
      {"f_getdbljje_gr", 3, YearPersonSum(s, &f_getdbljje_gr)},
      {"f_getzybxje", 3,
       [s](Args& a) {
         // Expressions pass grbh before ickh here, matching the C++ parameter order of
         // f_getzybxje.
         auto year = a.Integer(0);
         auto grbh = a.Text(1);
         auto ickh = a.Text(2);
         a.Present(year, grbh, ickh);
         return SumResult(a,
                          [&] { return f_getzybxje(*s, static_cast<int>(*year), *grbh, *ickh); });
       }},
      {"f_getzybxje_gr", 4,
       [s](Args& a) {
         auto year = a.Integer(0);
         auto ickh = a.Text(1);
         auto grbh = a.Text(2);
         auto ksmc = a.Text(3);
         a.Present(year, ickh, grbh, ksmc);
         return SumResult(
             a, [&] { return f_getzybxje_gr(*s, static_cast<int>(*year), *ickh, *grbh, *ksmc); });
       }},
      {"f_getafterbxid", 5,
       [s](Args& a) -> Result<Value> {
         auto year = a.Integer(0);
         auto ickh = a.Text(1);
         auto grbh = a.Text(2);
         auto bxlx = a.Integer(3);
         auto date = a.Date(4);
         a.Present(year, ickh, grbh, bxlx, date);
         // Repeats the checks of SumResult by hand because the result is an integer count and not
         // a Decimal.
         if (a.error()) return Result<Value>::Error(*a.error());
         if (a.any_null()) return Value(0);
         return Value(f_getafterbxid(*s, static_cast<int>(*year), *ickh, *grbh,
                                     static_cast<int>(*bxlx), *date));
       }},
      {"f_getbxsj2", 1,
       [s](Args& a) -> Result<Value> {
         auto year = a.Integer(0);
         a.Present(year);
         if (a.error()) return Result<Value>::Error(*a.error());
         // A NULL year gives a NULL datetime, not 0, since the result is a date.
         if (a.any_null()) return Value();
         return Value(f_getbxsj2(*s, static_cast<int>(*year)));
       }},
  };
  for (const Entry& e : entries) {
    if (Status st = Add(registry, e.name, e.count, e.body); !st.ok()) return st;
  }
  return Status::Ok();
}

}  // namespace zanq
