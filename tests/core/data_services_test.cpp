// The data services of the message bus: get_data, get_sqldata,
// write_sqldata and of_getdata, directly and through is_execute.

#include "core/data_services.h"

#include <gtest/gtest.h>

#include "core/message_bus.h"
#include "core/n_qelm_dll.h"
#include "platform/xml/xml_document.h"
#include "support/service_fixture.h"

namespace zanq {
namespace {

using testing::ServiceTest;

// Builds a whole request around a body. The body is inserted as it stands, so it must already be
// well-formed XML, with its text escaped.
std::string Frame(const std::string& service_id, const std::string& body) {
  return "<?xml version=\"1.0\" encoding=\"GBK\"?><Command serviceId=\"" + service_id +
         "\" cmdType=\"Request\"><ExtendHeader><H name=\"msgType\">1</H></ExtendHeader><Body>" +
         body + "</Body></Command>";
}

// The `sql` element of a data service request; `escaped` is the statement
// as it stands in the element's text (XML's reserved characters escaped).
std::string SqlBody(const std::string& escaped, const std::string& extra = "") {
  // The extra attributes follow the closing quote of unit directly, so a caller must begin them
  // with a blank, as in " table=\"GY_JBBM\"".
  return "<sql operator=\"op\" unit=\"H1\"" + extra + ">" + escaped + "</sql>";
}

// Each test starts with two rows in GY_JBBM. The second name contains the text "VALUES (x)", which
// looks like part of an INSERT and must pass through the script services unharmed.
class DataServicesTest : public ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    // A skip or a fatal failure in the base SetUp returns from that function only, so it has to be
    // checked here before any statement is run.
    if (IsSkipped() || HasFatalFailure()) return;
    Exec("INSERT INTO GY_JBBM (CODE, ICD10, NAME) VALUES (1, 'A01', 'first')");
    Exec("INSERT INTO GY_JBBM (CODE, ICD10, NAME) VALUES (2, 'B02', 'has VALUES (x)')");
  }
  // Call this before the first write request. A request that finds no switch row adds one set to
  // '0', and from then on the row must be updated instead.
  void EnableWrites() {
    Exec("INSERT INTO GY_XTCS (XTSB, CSMC, CSZ) VALUES (100, 'SJFWYXXG', '1')");
  }
  // A count that cannot be read becomes -1, which no test expects, so the comparison fails rather
  // than passing by chance.
  int64_t Diseases() { return Scalar("SELECT count(*) FROM GY_JBBM").as_integer().value_or(-1); }
  // Sends a request through is_execute and returns the body of the reply, with the reply's msgType
  // in the last argument. The EXPECT checks do not stop the test, so later checks still run after
  // a bad reply.
  std::string Reply(const std::string& command, const std::string& body, std::string* msg_type) {
    std::string in = Frame(command, body);
    std::string out;
    EXPECT_EQ(service().is_execute(in, out), 0);
    CommandMessage message;
    EXPECT_TRUE(message.ParseFromString(out).ok()) << out;
    *msg_type = message.GetExtendHeader("msgType").value_or("");
    return message.GetMessage();
  }
};

TEST_P(DataServicesTest, GetDataAnswersTheRowsAsCommaSeparatedText) {
  std::string in = Frame("GetData_Zan", SqlBody("SELECT CODE, ICD10 FROM GY_JBBM ORDER BY CODE"));
  // The starting text shows that the service replaces the caller's output, also when the query has
  // no rows and the new text is empty.
  std::string out = "caller";
  EXPECT_EQ(service().get_data(in, out), 1);
  EXPECT_EQ(out, "1,A01\r\n2,B02\r\n");

  // No rows: the empty text, and still 1.
  in = Frame("GetData_Zan", SqlBody("SELECT CODE FROM GY_JBBM WHERE CODE &gt; 5"));
  out = "caller";
  EXPECT_EQ(service().get_data(in, out), 1);
  EXPECT_EQ(out, "");

  std::string msg_type;
  EXPECT_EQ(Reply("GetData_Zan", SqlBody("SELECT ICD10 FROM GY_JBBM WHERE CODE = 1"), &msg_type),
            "A01\r\n");
  EXPECT_EQ(msg_type, "2");
  // The test never connects by itself: the service opens its connection for the request and closes
  // it again.
  EXPECT_FALSE(service().sqlca().connected());
}

// A colon usually marks a named parameter. The time '10:30', the quoted ':name' and, on
// PostgreSQL, the '::' casts must all reach the database as plain text.
TEST_P(DataServicesTest, ColonsInTheCallersTextAreNotParameters) {
  std::string select =
      "SELECT '10:30' AS T, ICD10 FROM GY_JBBM WHERE NAME &lt;&gt; ':name'"
      " AND CODE = 1";
  if (db().is_postgres()) {
    select = "SELECT '10:30'::varchar AS T, CODE::integer, ICD10 FROM GY_JBBM WHERE CODE = 1";
  }
  std::string in = Frame("GetData_Zan", SqlBody(select));
  std::string out;
  EXPECT_EQ(service().get_data(in, out), 1) << out;
  EXPECT_EQ(out, db().is_postgres() ? "10:30,1,A01\r\n" : "10:30,A01\r\n");
}

TEST_P(DataServicesTest, ReadingServicesRunOneQueryAndNeverWrite) {
  struct Case {
    const char* what;
    std::string sql;  // as it stands in the element
  };
  const Case cases[] = {
      {"a delete", "DELETE FROM GY_JBBM"},
      {"a write after a query", "SELECT 1 AS A; DELETE FROM GY_JBBM"},
      {"a write behind WITH", "WITH X AS (SELECT 1 AS A) DELETE FROM GY_JBBM"},
      {"a table created", "CREATE TABLE T_X (A INTEGER)"},
      {"a statement that fails", "SELECT NOSUCH FROM GY_JBBM"},
      {"an empty text", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* command : {"GetData_Zan", "GetSQLData_Zan"}) {
      SCOPED_TRACE(command);
      // The table attribute is sent to both services so that GetSQLData cannot fail merely for
      // want of a table name; the refusal must come from the statement.
      std::string in = Frame(command, SqlBody(c.sql, " table=\"GY_JBBM\""));
      std::string out;
      int result = std::string(command) == "GetData_Zan" ? service().get_data(in, out)
                                                         : service().get_sqldata(in, out);
      EXPECT_EQ(result, -1);
      EXPECT_EQ(out.rfind("查询出错:", 0), 0u) << out;
      // The message must be longer than its prefix, so that the caller also gets a reason.
      EXPECT_GT(out.size(), std::string("查询出错:").size());
      EXPECT_EQ(Diseases(), 2);
      EXPECT_FALSE(service().sqlca().connected());
    }
  }
}

TEST_P(DataServicesTest, InsertScriptNamesTheColumnsAndRunsBackThroughExecuteSql) {
  std::string in = Frame("GetSQLData_Zan", SqlBody("SELECT CODE, NAME FROM GY_JBBM ORDER BY CODE",
                                                   " table=\"GY_JBBM\""));
  std::string script;
  ASSERT_EQ(service().get_sqldata(in, script), 1);
  // Numbers are written bare and text in quotes, and each statement ends with a semicolon and CR
  // LF.
  EXPECT_EQ(script,
            "INSERT INTO GY_JBBM (CODE,NAME) VALUES (1, 'first');\r\n"
            "INSERT INTO GY_JBBM (CODE,NAME) VALUES (2, 'has VALUES (x)');\r\n");

  // The script, escaped for XML, goes back through the write service.
  EnableWrites();
  // The table is emptied first, so the two rows counted at the end can come only from running the
  // script.
  Exec("DELETE FROM GY_JBBM");
  XmlDocument doc;
  ASSERT_TRUE(doc.LoadXml("<sql operator=\"op\" unit=\"H1\"/>").ok());
  // SetText stores the script as element text, and xml() escapes it when the element is written
  // out.
  doc.document_element().SetText(script);
  std::string msg_type;
  // Through the bus a successful write answers "1", while write_sqldata called directly leaves its
  // output empty.
  EXPECT_EQ(Reply("ExecuteSQLData_Zan", doc.document_element().xml(), &msg_type), "1");
  EXPECT_EQ(msg_type, "2");
  EXPECT_EQ(Scalar("SELECT NAME FROM GY_JBBM WHERE CODE = 2").as_text(), "has VALUES (x)");
  EXPECT_EQ(Diseases(), 2);

  // No rows: "" and 1; a table that is not a plain name: refused.
  in = Frame("GetSQLData_Zan",
             SqlBody("SELECT CODE FROM GY_JBBM WHERE CODE = 9", " table=\"GY_JBBM\""));
  std::string out = "caller";
  EXPECT_EQ(service().get_sqldata(in, out), 1);
  EXPECT_EQ(out, "");
  for (const char* table : {"", "T; DROP TABLE GY_JBBM", "dbo.T", "../x", "1T"}) {
    SCOPED_TRACE(table);
    in = Frame("GetSQLData_Zan",
               SqlBody("SELECT CODE FROM GY_JBBM", std::string(" table=\"") + table + "\""));
    EXPECT_EQ(service().get_sqldata(in, out), -1);
    // The refused name is repeated after the message as it was sent: "dbo.T" fails for its dot,
    // "1T" for its leading digit.
    EXPECT_EQ(out, std::string("查询出错:table is not a plain SQL identifier: ") + table);
  }
}

TEST_P(DataServicesTest, ExecuteSqlIsOffUntilTheAdministrationTurnsItOn) {
  std::string in = Frame("ExecuteSQLData_Zan", SqlBody("DELETE FROM GY_JBBM WHERE CODE &lt; 2"));
  std::string out;
  // This call has to come before the check of the '0' row, because it is the call that creates it.
  EXPECT_EQ(service().write_sqldata(in, out), -1);
  EXPECT_EQ(out, "保存出错:数据服务不允许执行修改语句(系统参数SJFWYXXG为1时才允许，由合管办设置)");
  EXPECT_EQ(Diseases(), 2);
  // The first read seeded the switch, off.
  EXPECT_EQ(Scalar("SELECT CSZ FROM GY_XTCS WHERE XTSB = 100 AND CSMC = 'SJFWYXXG'").as_text(),
            "0");

  Exec("UPDATE GY_XTCS SET CSZ = '1' WHERE XTSB = 100 AND CSMC = 'SJFWYXXG'");
  // The escaped '<' arrives decoded and the statement runs.
  out = "caller";
  EXPECT_EQ(service().write_sqldata(in, out), 1);
  EXPECT_EQ(out, "");
  // CODE < 2 matches only the row with CODE 1, so one of the two rows remains.
  EXPECT_EQ(Diseases(), 1);
  // Where LOG_BAKE lives depends on the database, so the dialect supplies the prefix. The row is
  // filed under the service name without "_Zan" and holds the operator, the unit and the decoded
  // statement.
  const std::string log = check().dialect().LogDatabasePrefix() + "LOG_BAKE";
  EXPECT_EQ(Scalar("SELECT JYB FROM " + log + " WHERE SERVERID = 'ExecuteSQLData'").as_text(),
            "operator=op unit=H1\nDELETE FROM GY_JBBM WHERE CODE < 2");
  EXPECT_FALSE(service().sqlca().connected());
}

TEST_P(DataServicesTest, ExecuteSqlRunsItsWholeTextInOneUnit) {
  EnableWrites();
  const std::string script =
      "DELETE FROM GY_JBBM WHERE CODE = 1; INSERT INTO NOSUCH_TABLE (A) VALUES (1)";
  std::string in = Frame("ExecuteSQLData_Zan", SqlBody(script));
  std::string out;
  EXPECT_EQ(service().write_sqldata(in, out), -1);
  // The error repeats the whole text sent, not only the statement that failed.
  EXPECT_EQ(out, "保存出错:" + script);
  // The delete before the failing statement was rolled back with it.
  EXPECT_EQ(Diseases(), 2);

  in = Frame("ExecuteSQLData_Zan", SqlBody("  "));
  EXPECT_EQ(service().write_sqldata(in, out), -1);
  EXPECT_EQ(out, "保存出错:没有要执行的语句");
}

TEST_P(DataServicesTest, RequestsWithoutTheSqlElementAreRuntimeErrors) {
  std::string in = Frame("GetData_Zan", "<xmldata/>");
  std::string out = "caller";
  EXPECT_EQ(service().get_data(in, out), -1);
  // Unlike a failed query, a missing sql element leaves the caller's output untouched; the error
  // is kept for TakeRuntimeError instead. Through is_execute such a request is answered with code
  // -1.
  EXPECT_EQ(out, "caller");
  EXPECT_TRUE(service().TakeRuntimeError().has_value());

  std::string msg_type;
  std::string body = Reply("GetSQLData_Zan", "<other/>", &msg_type);
  EXPECT_EQ(msg_type, "2");
  XmlDocument answer;
  ASSERT_TRUE(answer.LoadXml(body).ok()) << body;
  EXPECT_EQ(answer.document_element().GetAttribute("code"), "-1");
}

TEST_P(DataServicesTest, OfGetDataRendersColumnsAsUpperCaseElements) {
  std::string in = Frame("GetJbcode_Zan", "<xmldata operator=\"op\"/>");
  std::string out;
  // Three columns are selected but each row has two children, ICD10 and CODE. The lower-case icd10
  // shows that the name is raised to capitals.
  ASSERT_EQ(service().of_getdata(in, out,
                                 "SELECT icd10, NAME AS \"A B\", CODE FROM GY_JBBM ORDER BY CODE"),
            1);
  XmlDocument doc;
  ASSERT_TRUE(doc.LoadXml(out).ok()) << out;
  XmlNode answer = doc.document_element();
  EXPECT_EQ(answer.GetAttribute("code"), "1");
  EXPECT_EQ(answer.GetAttribute("msg"), "执行成功");
  XmlNodeList rows = answer.SelectNodes("result/row");
  ASSERT_EQ(rows.length(), 2u);
  EXPECT_EQ(rows.item(0).child_element("ICD10").GetAttribute("data"), "A01");
  EXPECT_EQ(rows.item(1).child_element("CODE").GetAttribute("data"), "2");
  // "A B" is no element name: left out of the row.
  EXPECT_EQ(rows.item(0).child_nodes().length(), 2u);

  struct Case {
    std::string sql;
    std::string msg_prefix;
  };
  const Case failures[] = {
      {"SELECT CODE FROM GY_JBBM WHERE CODE = 7", "数据窗口中无数据行！SELECT CODE"},
      {"SELECT NOSUCH FROM GY_JBBM", "创建数据窗口对象失败！SELECT NOSUCH"},
  };
  for (const Case& c : failures) {
    SCOPED_TRACE(c.sql);
    // The result is 1 for failures too; only the code attribute tells them apart. The message is a
    // fixed text followed by the statement.
    ASSERT_EQ(service().of_getdata(in, out, c.sql), 1);
    ASSERT_TRUE(doc.LoadXml(out).ok()) << out;
    EXPECT_EQ(doc.document_element().GetAttribute("code"), "-1");
    EXPECT_EQ(doc.document_element().GetAttribute("msg").value_or("").rfind(c.msg_prefix, 0), 0u);
    EXPECT_TRUE(doc.document_element().child_element("result").is_null());
  }
}

ZANQ_INSTANTIATE_DB_TEST(DataServicesTest);

// A plain name starts with a letter or an underscore. Dots, blanks, quotes and letters outside
// ASCII are refused, and 129 letters are refused for length alone.
TEST(DataServices, PlainIdentifiers) {
  for (const char* ok : {"T", "NB_YPML", "_x1"}) EXPECT_TRUE(IsPlainSqlIdentifier(ok)) << ok;
  for (const char* bad : {"", "1T", "a.b", "a b", "a;b", "a-b", "\"T\"", "表"}) {
    EXPECT_FALSE(IsPlainSqlIdentifier(bad)) << bad;
  }
  EXPECT_FALSE(IsPlainSqlIdentifier(std::string(129, 'a')));
  // The table qualifier is dropped before the name is raised to capitals.
  EXPECT_EQ(RowElementName("GY_JBBM.icd10"), "ICD10");
}

}  // namespace
}  // namespace zanq
