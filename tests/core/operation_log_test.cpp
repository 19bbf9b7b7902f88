/*
 * Tests the operation log on each configured backend: the option that switches kinds of entries on
 * or off, the text and numbering of rows, and the behaviour under concurrent writers and failed
 * inserts. Most tests connect through the service first, which itself writes a log row, then write
 * entries and read SS_LOG back with plain SQL.
 */
#include "core/operation_log.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <memory>
#include <thread>
#include <vector>

#include "core/n_qelm_dll.h"
#include "support/service_fixture.h"

namespace zanq {
namespace {

using testing::ServiceTest;

class OperationLogTest : public ServiceTest {
 protected:
  void Connect() {
    ASSERT_EQ(service().f_connect("qelm.ini", "database", "", "op"), 1)
        << service().sqlca().SQLErrText;
  }
  int64_t Rows(const std::string& where) {
    // A missing count becomes -1, so it can never pass for an expected zero.
    return Scalar("SELECT count(*) FROM SS_LOG WHERE " + where).as_integer().value_or(-1);
  }
};

TEST_P(OperationLogTest, MissingOptionIsSeededAndTheRowWritten) {
  Connect();
  service().is_dwmc = "县医院";
  EXPECT_EQ(service().f_write_log("9", "测试"), 0);
  EXPECT_EQ(Scalar("SELECT CSZ FROM GY_XTCS WHERE XTSB = 100 AND CSMC = 'RZXX'").as_text(),
            "1111111111");
  EXPECT_EQ(Scalar("SELECT MKMC FROM SS_LOG WHERE JLWB = '测试'").as_text(), "接口调用日志");
  EXPECT_EQ(Scalar("SELECT YHBH FROM SS_LOG WHERE JLWB = '测试'").as_text(), "县医院");
}

TEST_P(OperationLogTest, SwitchedOffKindWritesNothingButConnectStillLogs) {
  // Each digit of RZXX switches the kind at its position. The ninth digit is 0 here, which turns
  // off kind 9, the interface call log. It is inserted before connecting, so the default of ten
  // ones is not seeded.
  Exec("INSERT INTO GY_XTCS (XTSB, CSMC, CSZ) VALUES (100, 'RZXX', '1111111101')");
  Connect();
  // The result is 1 even though no row is written, so a caller cannot tell from it whether logging
  // was on.
  EXPECT_EQ(service().f_writelog(42), 1);
  EXPECT_EQ(Rows("JLWB LIKE '%保存成功'"), 0);
  EXPECT_EQ(Rows("JLWB = '连接数据库'"), 1);
}

TEST_P(OperationLogTest, ClaimWithoutHeaderGivesEmptyFieldsAndZeroCounts) {
  Connect();
  EXPECT_EQ(service().f_writelog(42), 1);
  std::string text = Scalar("SELECT JLWB FROM SS_LOG WHERE JLWB LIKE '%保存成功'").as_text();
  // "yyyy-mm-dd hh:mm,,,0,0,保存成功"
  ASSERT_EQ(text.size(), 16u + std::string(",,,0,0,保存成功").size()) << text;
  EXPECT_EQ(text.substr(16), ",,,0,0,保存成功");
}

TEST_P(OperationLogTest, NumbersStartAtOneAndGoPast32767) {
  Connect();  // the connect row takes number 1
  EXPECT_EQ(Scalar("SELECT min(XXBH) FROM SS_LOG WHERE XTSB = 100").as_integer(), 1);
  // A new number is one above the highest stored, so planting 32767 makes the next row 32768,
  // which no longer fits a signed 16-bit integer.
  Exec("INSERT INTO SS_LOG (XTSB, XXBH, YHBH, MKMC, JLWB) VALUES (100, 32767, 'x', '9', 'x')");
  EXPECT_EQ(service().f_write_log("9", "next"), 0);
  EXPECT_EQ(Scalar("SELECT XXBH FROM SS_LOG WHERE JLWB = 'next'").as_integer(), 32768);
}

TEST_P(OperationLogTest, RequestLogRowGoesToTheLogDatabase) {
  Connect();
  // The log database is shared by every database of a server: mark the row.
  std::string text = "<Command id=\"" + db().dir() + "\"/>";
  EXPECT_EQ(f_insert_log(service().sqlca(), "FybxYjs", text), 1);
  std::string table = check().dialect().LogDatabasePrefix() + "LOG_BAKE";
  EXPECT_EQ(Scalar("SELECT SERVERID FROM " + table + " WHERE JYB = ?", {text}).as_text(),
            "FybxYjs");
}

TEST_P(OperationLogTest, ConcurrentWritersLoseNoRow) {
  // Writers on sessions of their own draw numbers at the same moment; every
  // row they write is there afterwards, each under a number of its own.
  constexpr int kWriters = 4;
  constexpr int kRowsEach = 200;
  std::vector<std::thread> writers;
  std::atomic<int> failed{0};
  for (int w = 0; w < kWriters; ++w) {
    // The index w is captured by value because the loop changes it while threads run; the captured
    // references stay valid because all threads are joined before the test ends.
    writers.emplace_back([&, w] {
      std::unique_ptr<Transaction> session = db().Connect();
      for (int i = 0; i < kRowsEach; ++i) {
        if (!InsertOperationLogRow(*session, "w" + std::to_string(w), "9", "并发")) {
          ++failed;
        }
      }
      session->Disconnect();
    });
  }
  for (std::thread& t : writers) t.join();
  EXPECT_EQ(failed.load(), 0);
  EXPECT_EQ(Rows("XTSB = 100 AND JLWB = '并发'"), kWriters * kRowsEach);
  // Counting rows alone would miss two rows under one number; 4 * 200 = 800 distinct numbers rule
  // that out.
  EXPECT_EQ(Scalar("SELECT count(DISTINCT XXBH) FROM SS_LOG WHERE JLWB = '并发'").as_integer(),
            kWriters * kRowsEach);
}

TEST_P(OperationLogTest, AFailureOtherThanACollisionEndsTheWrite) {
  // A table that is not there is no collision: reported with the insert's
  // own error text.
  Connect();
  Exec("DROP TABLE SS_LOG");
  EXPECT_FALSE(InsertOperationLogRow(service().sqlca(), "u", "9", "x"));
  EXPECT_EQ(service().sqlca().SQLCode, -1);
  std::string text = service().sqlca().SQLErrText;
  // Lowercasing lets the table name match however a backend spells it. The cast matters because
  // tolower is undefined for negative char values, which non-ASCII error text can contain.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  EXPECT_NE(text.find("ss_log"), std::string::npos) << text;
}

ZANQ_INSTANTIATE_DB_TEST(OperationLogTest);

TEST(LogKindName, NamesEveryKind) {
  EXPECT_EQ(LogKindName(1), "登记日志");
  EXPECT_EQ(LogKindName(9), "接口调用日志");
  EXPECT_EQ(LogKindName(10), "系统参数修改日志");
  // Kinds run from 1 to 10; numbers just outside that range give an empty name.
  EXPECT_EQ(LogKindName(0), "");
  EXPECT_EQ(LogKindName(11), "");
}

}  // namespace
}  // namespace zanq
