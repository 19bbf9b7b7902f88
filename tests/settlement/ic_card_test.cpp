// The IC card texts (f_update_ick) and getdata_ick_update.

#include "settlement/ic_card.h"

#include <gtest/gtest.h>

#include "core/n_qelm_dll.h"
#include "platform/xml/xml_document.h"
#include "support/service_fixture.h"

namespace zanq {
namespace {

using testing::ServiceTest;

// "Name=value;" of every child of a card text, in order.
std::string Items(const std::string& record) {
  XmlDocument doc;
  EXPECT_TRUE(doc.LoadXml(record).ok()) << record;
  std::string out;
  for (const XmlNode& child : doc.document_element().child_nodes()) {
    // A missing attribute shows as "?", so it cannot pass for an empty value such as "ID=;".
    out += child.GetAttribute("name").value_or("?") + "=" +
           child.GetAttribute("value").value_or("?") + ";";
  }
  return out;
}

// SetUp creates the household F1 for 2024, and Person and Card add the rows a test needs. The
// tests then compare the card texts built from them.
class IcCardTest : public ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // The village T0107 starts with the town T01. The card text is expected to carry only the
    // rest, 07, as VillageCode.
    Exec(
        "INSERT INTO NB_JTZH (ICKH, ZHND, JTDH, JTDZ, SZQX, SZXZ, SZC) VALUES"
        " ('F1', 2024, '555', 'east road', 'county', 'T01', 'T0107')");
  }
  void Person(const std::string& grbh, int year, int zhzt, bool with_birth = true) {
    // Adds the household row only if that year has none: 2024 already has one from SetUp, while
    // earlier years get theirs here.
    Exec(
        "INSERT INTO NB_JTZH (ICKH, ZHND) SELECT 'F1', ? WHERE NOT EXISTS"
        " (SELECT 1 FROM NB_JTZH WHERE ICKH = 'F1' AND ZHND = ?)",
        {year, year});
    Exec(
        "INSERT INTO NB_GRZH (ICKH, GRBH, ZHND, XM, XB, CSRQ, SFZH, ZY, ZHZT, HJLX) VALUES"
        " ('F1', ?, ?, '张三', '1', ?, NULL, '03', ?, NULL)",
        {grbh, year, with_birth ? Value(*DateTime::Parse("1980-05-06")) : Value(), zhzt});
  }
  void Card(const std::string& ickh, int serial, int valid) {
    // The holder's GRBH is set to the card number, so a card belongs to the person with the same
    // id.
    Exec("INSERT INTO NB_ICK (ICKH, ICKXH, YXBJ, GRBH) VALUES (?, ?, ?, ?)",
         {ickh, serial, valid, ickh});
  }
};

TEST_P(IcCardTest, TextsCarryThePersonInTheirFixedOrder) {
  Person("P1", 2022, 1);
  // TotalYears=1 comes from 2022 alone: 2023 is not active, and the current year 2024 is not
  // counted.
  Person("P1", 2023, 0);  // an earlier year not active: not counted
  Person("P1", 2024, 1);
  Card("P1", 3, 2);
  ASSERT_EQ(f_update_ick(check(), "P1", 3, 2024), kCardRefreshed);
  EXPECT_EQ(Items(Scalar("SELECT ICKBASE1NR FROM NB_ICK WHERE ICKH = 'P1'").as_text()),
            "TownCode=T01;VillageCode=07;Account=P1;Name=张三;Sex=1;Birth=19800506;ID=;Job=03;"
            "Duty=;Phone=555;MainAccount=F1;");
  EXPECT_EQ(Items(Scalar("SELECT ICKEXTENDNR FROM NB_ICK WHERE ICKH = 'P1'").as_text()),
            "Address=east road;Residence=county;TotalYears=1;Index=3;Type=1;Year=2024;"
            "SUM01=0;SUM02=0;SUM03=0;SUM04=0;SUM05=0;SUM06=0;SUM07=0;SUM08=0;SUM09=0;SUM10=0;"
            "SUM11=0;SUM12=0;SUM13=0;Status=2;SUM14=1;");
  EXPECT_EQ(Scalar("SELECT XM FROM NB_ICK WHERE ICKH = 'P1'").as_text(), "张三");
}

TEST_P(IcCardTest, DefaultsForAFirstYearWithoutAValidCard) {
  Person("P2", 2024, 1, /*with_birth=*/false);
  // A mark of 2 makes a card the valid one, as in the test above; this one has 1.
  Card("P2", 1, 1);  // not the valid card
  str_icinformation holder;
  ASSERT_EQ(ReadCardHolder(check(), "P2", 2024, holder), kCardRefreshed);
  EXPECT_EQ(holder.totalyears, 0);
  EXPECT_EQ(holder.index, 1);
  EXPECT_EQ(holder.type1, 1);
  EXPECT_EQ(Items(CardBaseRecord(holder)).find("Birth=;") != std::string::npos, true);
  // The refresh finds the card by number and serial, so it also succeeds on a card that is not the
  // valid one.
  ASSERT_EQ(f_update_ick(check(), "P2", 1, 2024), kCardRefreshed);

  // No person that year, no card with that serial: nothing is written.
  EXPECT_EQ(f_update_ick(check(), "P2", 1, 2023), kCardNotFound);
  EXPECT_EQ(f_update_ick(check(), "P2", 9, 2024), kCardNotFound);
}

TEST_P(IcCardTest, GetDataIckUpdateRefreshesThenAnswersTheQuery) {
  Person("P1", 2024, 1);
  Card("P1", 3, 2);
  // The attributes choose the card to refresh, and the element's text is the query to run
  // afterwards.
  auto request = [](const std::string& ickxh, const std::string& sql) {
    return "<Command><Body><sql operator=\"op\" unit=\"H1\" ickh=\"P1\" ickxh=\"" + ickxh +
           "\" year=\"2024\">" + sql + "</sql></Body></Command>";
  };
  std::string out;
  EXPECT_EQ(service().getdata_ick_update(
                request("3", "SELECT ICKXH, XM FROM NB_ICK WHERE ICKH = 'P1'"), out),
            1);
  // Card inserts no XM, so the name in this row proves that the refresh ran before the query.
  EXPECT_EQ(out, "3,张三\r\n");
  EXPECT_FALSE(service().sqlca().connected());

  // A card that is not there: the rows still come, the result says so.
  EXPECT_EQ(service().getdata_ick_update(request("8", "SELECT ICKXH FROM NB_ICK"), out), -2);
  EXPECT_EQ(out, "3\r\n");

  // The query runs read-only like get_data's.
  EXPECT_EQ(service().getdata_ick_update(request("3", "DELETE FROM NB_ICK"), out), -1);
  EXPECT_EQ(out.rfind("查询出错:", 0), 0u) << out;
  // The card row must survive the refused DELETE.
  EXPECT_EQ(Scalar("SELECT count(*) FROM NB_ICK").as_integer(), 1);
}

ZANQ_INSTANTIATE_DB_TEST(IcCardTest);

}  // namespace
}  // namespace zanq
