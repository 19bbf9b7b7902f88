/*
 * Checks the two stages of pricing a cost line: finding an item's self-paid ratio and limit in the
 * database, and applying them to the line's quantity, price and total. The arithmetic runs on
 * hand-built records without a database, while the lookups read a few ratio rows that SetUp
 * stores. The ratio cases put the same question to the direct lookup and to ItemPricingCache,
 * which must agree. The catalog test adds its own rows for ratios, unit price limits and charge
 * categories.
 */
#include "engine/item_pricing.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/db/transaction.h"
#include "schema/create_schema.h"
#include "support/test_db.h"

namespace zanq {
namespace {

Decimal D(const char* text) { return *Decimal::Parse(text); }

// zfbl is the patient's share of the part within the limit, but xebl is the compensable share of
// the part above it: with 0.2 and 0.3, 80% of the first part and 30% of the second count.
s_fybx_zccsz Pricing(const char* zfbl, int xetype, const char* xe, const char* xebl) {
  s_fybx_zccsz p;
  p.zfbl = D(zfbl);
  p.xetype = Decimal(xetype);
  p.xe = D(xe);
  p.xebl = D(xebl);
  return p;
}

TEST(CompensableAmountTest, FollowsTheKindOfLimit) {
  struct Case {
    const char* what;
    const char* q;
    const char* p;
    const char* t;
    s_fybx_zccsz pricing;
    const char* shje;
  };
  const Case cases[] = {
      // Unit price 12 above the limit 10: 10*2*0.9 + 2*2*0.5.
      {"unit price above its limit", "2", "12", "24", Pricing("0.1", 1, "10", "0.5"), "20"},
      // At the limit the whole total counts: 20 * 0.9.
      {"unit price at its limit", "2", "10", "20", Pricing("0.1", 1, "10", "0.5"), "18"},
      // Line total 150 above 100: 100*0.8 + 50*0.3.
      {"line total above its limit", "3", "50", "150", Pricing("0.2", 2, "100", "0.3"), "95"},
      {"line total within its limit", "1", "50", "50", Pricing("0.2", 2, "100", "0.3"), "40"},
      // An unknown kind of limit ignores xe and xebl.
      {"other kind of limit", "2", "12", "24", Pricing("0.25", 7, "1", "1"), "18"},
      // The total is taken as given, not recomputed from q * p.
      {"no limit uses the total", "2", "12", "30", Pricing("0", 0, "0", "0"), "30"},
      {"fully self-paid", "2", "12", "24", SelfPaidPricing(), "0"},
      // A returned item (negative quantity) gives a negative amount: the
      // price is still above its limit, -18 - 2.
      {"negative line", "-2", "12", "-24", Pricing("0.1", 1, "10", "0.5"), "-20"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Both sides are normalized before they become text, so a result of 20.00 matches 20 and a
    // failure prints readable numbers.
    EXPECT_EQ(compensable_amount(D(c.q), D(c.p), D(c.t), c.pricing).Normalized().ToString(),
              D(c.shje).Normalized().ToString());
  }
}

class ItemPricingTest : public testing::DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    // A skip or fatal failure in the base SetUp returns only from that function, so it has to be
    // tested here before the database is used.
    if (IsSkipped() || HasFatalFailure()) return;
    session_ = db().Connect();
    ASSERT_TRUE(session_->connected()) << session_->SQLErrText;
    Status created = CreateSchema(*session_);
    ASSERT_TRUE(created.ok()) << created.message();
    // Drug 101 under schemes A (0.2) and B (0.1, with a unit price limit);
    // service item 101 under A; drug 102 with NULL settings under C.
    Ratio("101", 1, "A", "0.2", 0, "0", "0");
    Ratio("101", 1, "B", "0.1", 1, "10", "0.5");
    // Sharing number 101 with the drug shows that the kind is compared too: otherwise the drug's
    // lower 0.1 would win over 0.3.
    Ratio("101", 2, "A", "0.3", 2, "100", "0.6");
    // Written out in full because Ratio parses its amounts and cannot pass NULL.
    Exec(
        "INSERT INTO NB_SFMXZFBL (XMXH, XMLX, CSFABH, ZFBL, XETYPE, XE, XEBL) "
        "VALUES ('102', 1, 'C', NULL, NULL, NULL, NULL)");
    // A scheme number that would mean something as filter text.
    Ratio("103", 1, "x' or '1'='1", "0.05", 0, "0", "0");
    // D has the higher ratio of the two rows, so asking for D alone gives 0.5 only if the 0.05 row
    // is really left out.
    Ratio("103", 1, "D", "0.5", 0, "0", "0");
  }

  // A failed assertion here marks the test as failed but leaves only this helper; the caller goes
  // on with its next statement.
  void Exec(const std::string& sql, const std::vector<Value>& params = {}) {
    session_->Execute(sql, params);
    ASSERT_EQ(session_->SQLCode, 0) << sql << ": " << session_->SQLErrText;
  }
  void Ratio(const char* item, int kind, const char* scheme, const char* zfbl, int xetype,
             const char* xe, const char* xebl) {
    // The values are bound as parameters, so a scheme number containing quotes is stored exactly
    // as given.
    Exec(
        "INSERT INTO NB_SFMXZFBL (XMXH, XMLX, CSFABH, ZFBL, XETYPE, XE, XEBL) "
        "VALUES (?, ?, ?, ?, ?, ?, ?)",
        {item, kind, scheme, D(zfbl), xetype, D(xe), D(xebl)});
  }

  std::unique_ptr<Transaction> session_;
};

TEST_P(ItemPricingTest, LowestRatioAmongThePatientsSchemes) {
  struct Case {
    const char* what;
    const char* item;
    const char* kind;
    std::vector<std::string> schemes;
    s_fybx_zccsz expected;
  };
  const Case cases[] = {
      {"both schemes: B is lower and brings its limit",
       "101",
       "1",
       {"A", "B"},
       Pricing("0.1", 1, "10", "0.5")},
      {"scheme A only", "101", "1", {"A"}, Pricing("0.2", 0, "0", "0")},
      // Trailing blanks of a fixed-width scheme column do not matter.
      {"scheme number with trailing blanks", "101", "1", {"A  "}, Pricing("0.2", 0, "0", "0")},
      {"an empty list keeps every row", "101", "1", {}, Pricing("0.1", 1, "10", "0.5")},
      {"the kind selects the rows", "101", "2", {"A", "B"}, Pricing("0.3", 2, "100", "0.6")},
      {"no row for the patient's schemes", "101", "1", {"Z"}, SelfPaidPricing()},
      {"no row for the item", "999", "1", {}, SelfPaidPricing()},
      {"a kind that is not a number matches nothing", "101", "x", {}, SelfPaidPricing()},
      {"NULL settings read as 0", "102", "1", {"C"}, Pricing("0", 0, "0", "0")},
      // Scheme numbers are compared as values, never run as filter text.
      {"scheme number that looks like a filter", "103", "1", {"D"}, Pricing("0.5", 0, "0", "0")},
      {"that scheme number itself matches",
       "103",
       "1",
       {"x' or '1'='1"},
       Pricing("0.05", 0, "0", "0")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The record starts with 9 in each field, a value no case expects, so a field the lookup fails
    // to overwrite shows up, also where no row is found.
    s_fybx_zccsz record = Pricing("9", 9, "9", "9");
    // The result is true even when no row matches; such an item is recognised by its fully
    // self-paid record, not by the return value.
    EXPECT_TRUE(f_getzfbl_ypfy(*session_, c.item, c.kind, record, c.schemes));
    EXPECT_EQ(record.zfbl, c.expected.zfbl);
    EXPECT_EQ(record.xetype, c.expected.xetype);
    EXPECT_EQ(record.xe, c.expected.xe);
    EXPECT_EQ(record.xebl, c.expected.xebl);

    // The cache gives the same record.
    ItemPricingCache cache(*session_, c.schemes);
    // The cache takes the kind as a number, so the text "x", which does not parse, is passed as 0,
    // a kind no stored row has.
    std::optional<Decimal> kind = Decimal::Parse(c.kind);
    const s_fybx_zccsz& cached =
        cache.Pricing(c.item, kind ? static_cast<int>(*kind->ToInt64()) : 0);
    EXPECT_EQ(cached.zfbl, c.expected.zfbl);
    EXPECT_EQ(cached.xe, c.expected.xe);
  }
}

TEST_P(ItemPricingTest, CacheLooksEachItemUpOnce) {
  ItemPricingCache cache(*session_, {"A", "B"});
  int reads = 0;
  // Counts the statements that name the ratio table; returning Ok lets each of them run.
  session_->set_statement_hook([&](std::string_view sql) {
    if (sql.find("NB_SFMXZFBL") != std::string_view::npos) ++reads;
    return Status::Ok();
  });
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(cache.Pricing("101", 1).zfbl, D("0.1"));
    EXPECT_EQ(cache.Pricing("101", 2).zfbl, D("0.3"));
  }
  // Ten calls ask for two different pairs of item and kind, so two reads are expected: the kind
  // has to be part of the cache key, or the second pair would get the ratio of the first.
  EXPECT_EQ(reads, 2);
  // The hook refers to the local counter, while the session outlives this function, so it is
  // removed before the counter goes away.
  session_->set_statement_hook(nullptr);
}

TEST_P(ItemPricingTest, CatalogRatioAndUnitPriceLimit) {
  Exec("INSERT INTO NB_YPML (YPXH, ZFBL, FYGB) VALUES ('7', 0.15, 'XY')");
  Exec("INSERT INTO NB_YPML (YPXH, ZFBL) VALUES ('8', NULL)");
  // Number 7 exists in both catalogs with different values, so a lookup in the wrong one is
  // noticed.
  Exec("INSERT INTO NB_YLSF (FYXH, ZFBL, DJXE, FYGB) VALUES ('7', 0.25, 60, 'ZL')");
  Exec("INSERT INTO NB_YLSF (FYXH, ZFBL, DJXE) VALUES ('9', 0.25, 95)");
  Exec("INSERT INTO NB_YLSF (FYXH, ZFBL, DJXE) VALUES ('10', 0.25, NULL)");

  struct RatioCase {
    const char* what;
    int mode;
    long item;
    // Unset stands for a NULL ratio in an existing row, which is kept apart from the ratio 1 of an
    // item that is not found.
    std::optional<Decimal> zfbl;
  };
  const RatioCase ratios[] = {
      {"drug catalog", 1, 7, D("0.15")},
      {"service catalog for any other mode", 3, 7, D("0.25")},
      {"NULL ratio stays NULL", 1, 8, std::nullopt},
      {"unknown item is fully self-paid", 1, 99, D("1")},
  };
  for (const RatioCase& c : ratios) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(f_getzfbl(*session_, c.mode, c.item), c.zfbl);
  }

  struct LimitCase {
    const char* what;
    const char* item;
    const char* price;
    // The ratio handed in, not the catalog's 0.25, is the one that is raised or returned. For item
    // 9 at price 100, 100 * 0.9 = 90 stays under the limit of 95, so 0.1 comes back unchanged.
    const char* zfbl;
    const char* result;
  };
  const LimitCase limits[] = {
      // 100 * 0.9 = 90 > 60: 1 - 60/100.
      {"compensable part above the limit", "7", "100", "0.1", "0.4"},
      {"compensable part within the limit", "9", "100", "0.1", "0.1"},
      {"price 0 is not divided by", "7", "0", "0.1", "0.1"},
      {"NULL limit means none", "10", "100", "0.1", "0.1"},
      {"item not in the catalog", "404", "100", "0.1", "0.1"},
  };
  for (const LimitCase& c : limits) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(f_getxmdjxe(*session_, c.item, D(c.price), D(c.zfbl)), D(c.result));
  }

  ItemPricingCache cache(*session_, {});
  EXPECT_EQ(cache.ChargeCategory("7", kItemDrug), std::optional<std::string>("XY"));
  EXPECT_EQ(cache.ChargeCategory("7", kItemService), std::optional<std::string>("ZL"));
  // A NULL category comes back unset, but an unknown item gives an empty text, so a caller can
  // tell the two apart.
  EXPECT_EQ(cache.ChargeCategory("8", kItemDrug), std::nullopt);
  EXPECT_EQ(cache.ChargeCategory("404", kItemDrug), std::optional<std::string>(""));
}

// TEST_P bodies run only through an instantiation; without this line the database tests above
// would not be executed.
ZANQ_INSTANTIATE_DB_TEST(ItemPricingTest);

}  // namespace
}  // namespace zanq
