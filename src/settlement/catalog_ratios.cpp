/*
 * Turns the ratio rows of one kind into a map from item code to ratios, which later lookups read
 * without the database. Load first derives two condition lists from the factor list, one per visit
 * type, then runs each joined row past both and keeps the first fit for each. The two results are
 * merged into one entry per item, and For only searches that map.
 */
#include "settlement/catalog_ratios.h"

#include <cctype>
#include <optional>

#include "common/text_helpers.h"
#include "schema/stored_queries.h"

namespace zanq {
namespace {

constexpr int kRatioPolicy = 1;

std::string Upper(std::string_view s) {
  std::string out(s);
  // The cast to unsigned char is needed because toupper is undefined for negative char values.
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// A condition of the factor list: a row fits when its condition text does
// not name the factor, or names it with the wanted value.
struct FactorCondition {
  std::string factor;  // "JGLB"
  std::string wanted;  // "JGLB:<class>;"
  bool Fits(std::string_view condition) const {
    // With class 1 the text "JGLB:1;JZLX:1;" passes the class test and the outpatient test but
    // fails the inpatient one. The closing semicolon in wanted keeps class 1 from matching
    // "JGLB:12;".
    return condition.find(factor) == std::string_view::npos ||
           condition.find(wanted) != std::string_view::npos;
  }
};

struct RatioRow {
  Decimal zfbl, xe;
  int64_t xetype = 0;
};

struct ItemMatch {
  // Empty means no row has fitted yet, which a fitting row full of zeros must not be mistaken for.
  std::optional<RatioRow> outpatient, inpatient;
};

Decimal DecimalOrZero(const Value& v) { return v.as_decimal().value_or(Decimal()); }

}  // namespace

Result<CatalogRatios> CatalogRatios::Load(Transaction& session, int kind, std::string_view jglb) {
  Result<DataSet> factors = CreateDataSet("d_nb_bcfazccssj_list");
  if (!factors.ok()) return factors.status();
  factors->Bind(&session);
  if (factors->Retrieve({kRatioPolicy}) < 0) return Status::Error(factors->error());
  bool by_class = false, by_visit = false;
  for (long r = 1; r <= factors->RowCount(); ++r) {
    std::string factor = Upper(TrimRight(factors->GetItemString(r, "xgys").value_or("")));
    by_class = by_class || factor == "JGLB";
    by_visit = by_visit || factor == "JZLX";
  }
  std::vector<FactorCondition> outpatient, inpatient;
  if (by_class) {
    FactorCondition c{"JGLB", "JGLB:" + std::string(jglb) + ";"};
    outpatient.push_back(c);
    inpatient.push_back(c);
  }
  if (by_visit) {
    outpatient.push_back({"JZLX", "JZLX:1;"});
    inpatient.push_back({"JZLX", "JZLX:2;"});
  }
  auto fits = [](const std::vector<FactorCondition>& conditions, std::string_view text) {
    // An empty list accepts every row, which is what happens when the policy has no factors.
    for (const FactorCondition& c : conditions) {
      if (!c.Fits(text)) return false;
    }
    return true;
  };

  // Every ratio row of the kind, in one read; within an item the rows come
  // in plan order, so "the first fitting row" is the same on every backend.
  Result<RowSet> rows = session.Query(
      "SELECT NB_SFMXZFBL.XMXH, NB_SFMXZFBL.ZFBL, NB_SFMXZFBL.XETYPE, NB_SFMXZFBL.XE,"
      " NB_BCFASJDETAIL.CSFALJBD"
      " FROM NB_SFMXZFBL JOIN NB_BCFASJDETAIL ON NB_BCFASJDETAIL.CSFABH = NB_SFMXZFBL.CSFABH"
      " WHERE NB_BCFASJDETAIL.ZCCSBH = ? AND NB_SFMXZFBL.XMLX = ?"
      " ORDER BY NB_SFMXZFBL.XMXH, NB_SFMXZFBL.CSFABH",
      {kRatioPolicy, kind});
  if (!rows.ok()) return rows.status();

  std::unordered_map<std::string, ItemMatch> matches;
  for (const std::vector<Value>& row : rows->rows) {
    if (row[0].is_null()) continue;
    ItemMatch& match = matches[std::string(TrimRight(row[0].as_text()))];
    // Later rows cannot replace an earlier fit, so the result depends on the ORDER BY above.
    if (match.outpatient && match.inpatient) continue;
    const std::string condition = row[4].is_null() ? std::string() : row[4].as_text();
    RatioRow ratio{DecimalOrZero(row[1]), DecimalOrZero(row[3]), row[2].as_integer().value_or(0)};
    if (!match.outpatient && fits(outpatient, condition)) match.outpatient = ratio;
    if (!match.inpatient && fits(inpatient, condition)) match.inpatient = ratio;
  }

  CatalogRatios out;
  out.items_.reserve(matches.size());
  for (auto& [code, match] : matches) {
    CatalogItemRatios r;
    if (match.outpatient) {
      r.mzzfbl = match.outpatient->zfbl;
      r.xe = match.outpatient->xe;
      r.xetype = match.outpatient->xetype;
    }
    // Must come after the outpatient block: it overwrites the limit even with 0, so an outpatient
    // limit of 50 and an inpatient one of 0 report 0.
    if (match.inpatient) {
      r.zfbl = match.inpatient->zfbl;
      r.xe = match.inpatient->xe;
      r.xetype = match.inpatient->xetype;
    }
    out.items_.emplace(code, r);
  }
  return out;
}

CatalogItemRatios CatalogRatios::For(std::string_view code) const {
  auto it = items_.find(std::string(TrimRight(code)));
  return it == items_.end() ? CatalogItemRatios() : it->second;
}

}  // namespace zanq
