/*
 * Sends whole request texts through is_execute and checks what comes back, what is copied into the
 * "log" folder and that no connection stays open. A request is read, copied, matched by its
 * serviceId and answered. A reply with msgType 2 comes from a service that was dispatched, and 1
 * means that none was. The tests then cover the helpers used on the way: the name of the copy, the
 * reading of the service name and body, and the error answer.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/message_bus.h"
#include "core/n_qelm_dll.h"
#include "core/server_request.h"
#include "platform/text/codepage.h"
#include "platform/xml/xml_document.h"
#include "platform/xml/xml_encoding.h"
#include "support/service_fixture.h"

namespace zanq {

// Declared here, outside the unnamed namespace, so that it refers to the function defined in zanq.
// Inside that namespace it would declare a different function, local to this file.
std::string RequestCopyFileName(const std::string& command, const DateTime& now);

namespace {

using testing::ServiceTest;

// Wraps a body in a request with the usual headers. Neither argument is escaped, which lets the
// tests below build broken requests as well.
std::string Frame(const std::string& service_id, const std::string& body) {
  return "<?xml version=\"1.0\" encoding=\"GBK\"?><Command serviceId=\"" + service_id +
         "\" cmdType=\"Request\"><ExtendHeader><H name=\"trans-encoding\">None</H>"
         "<H name=\"msgType\">1</H><H name=\"cmdMode\">alwaysRespond</H></ExtendHeader><Body>" +
         body + "</Body></Command>";
}

// The two parts of a reply that the tests look at. The body stays without a root element when the
// reply's text is not XML.
struct Reply {
  std::string msg_type;
  XmlDocument body;
};

// The result of loading the body is dropped on purpose: an undispatched request gets the caller's
// own text back, such as "mine", which is not XML. A test that needs the body checks its elements
// itself.
Reply ParseReply(const std::string& text) {
  CommandMessage message;
  EXPECT_TRUE(message.ParseFromString(text).ok()) << text;
  Reply r;
  r.msg_type = message.GetExtendHeader("msgType").value_or("");
  (void)r.body.LoadXml(message.GetMessage());
  return r;
}

// Looks in the working directory. The folder may not exist yet, and iterating over a missing one
// would throw, so that case returns an empty list.
std::vector<std::string> LogFiles() {
  std::vector<std::string> names;
  if (!std::filesystem::exists("log")) return names;
  for (const auto& e : std::filesystem::directory_iterator("log")) {
    names.push_back(e.path().filename().string());
  }
  return names;
}

class DispatchTest : public ServiceTest {};

TEST_P(DispatchTest, GetResultAnswersWithMsgTypeTwoAndLeavesACopy) {
  std::string in = Frame("GetResult_Zan", "<xmldata djid=\"123\" yybh=\"H1\" operator=\"op\"/>");
  std::string out;
  EXPECT_EQ(service().is_execute(in, out), 0);
  // The result 0 above says only that the bus handled the request; whether the service succeeded
  // is read from the code attribute of the body.
  Reply reply = ParseReply(out);
  EXPECT_EQ(reply.msg_type, "2");
  XmlNode answer = reply.body.document_element();
  EXPECT_EQ(answer.GetAttribute("code").value_or(""), "1");
  EXPECT_EQ(answer.GetAttribute("msg").value_or(""), "没有找到流水号：123相关的结算记录");
  // The copy is the request, as bytes of the ANSI code page.
  std::vector<std::string> files = LogFiles();
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].rfind("GetResult_Zan", 0), 0u);
  std::ifstream copy("log/" + files[0], std::ios::binary);
  std::stringstream bytes;
  bytes << copy.rdbuf();
  // The request declares GBK already, so the copy needs no change beyond the conversion of its
  // bytes.
  EXPECT_EQ(bytes.str(), Utf8ToAnsi(in));
}

TEST_P(DispatchTest, GetResultFindsASettledClaimOfTheAskingHospitalOnly) {
  Exec("INSERT INTO NB_BXJL (BXID, DJLSH, BXRQ) VALUES (7, '123', ?)",
       {*DateTime::FromCivil({2024, 3, 5, 10, 20, 30})});
  // The claim's serial and date are in one table and its hospital, H1, in the other, joined by
  // BXID 7. The lookup has to use both, or H2 would see the claim too.
  Exec("INSERT INTO NB_BXJL2 (BXID, FPXH, JGMC) VALUES (7, 1, 'H1')");
  struct Case {
    const char* yybh;
    const char* msg;
  };
  const Case cases[] = {
      {"H1", "找到流水号：123相关的结算记录，补偿日期2024-03-05 10:20:30"},
      // Trailing blanks do not make another hospital.
      {"H1 ", "找到流水号：123相关的结算记录，补偿日期2024-03-05 10:20:30"},
      // Another hospital, or none: answered as a serial without claims.
      {"H2", "没有找到流水号：123相关的结算记录"},
      {"", "没有找到流水号：123相关的结算记录"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("yybh '") + c.yybh + "'");
    std::string in = Frame("GetResult_Zan", std::string("<xmldata djid=\"123\" yybh=\"") + c.yybh +
                                                "\" operator=\"op\"/>");
    std::string out;
    ASSERT_EQ(service().is_execute(in, out), 0);
    XmlNode answer = ParseReply(out).body.document_element();
    // Found or not, the code is 1: a serial without claims is an ordinary answer, not an error.
    EXPECT_EQ(answer.GetAttribute("code").value_or(""), "1");
    EXPECT_EQ(answer.GetAttribute("msg").value_or(""), c.msg);
  }
}

// Requests that cannot be served the ordinary way.
TEST_P(DispatchTest, RefusedRequestsAnswerAsTheyShould) {
  struct Case {
    const char* what;
    std::string request;
    std::string caller_out;
    std::string expect_msg_type;
    std::string expect_code;  // "" = the caller's as_out comes back
  };
  const Case cases[] = {
      // Wrong case: not dispatched; the reply wraps what the caller passed.
      {"wrong case", Frame("getresult_zan", "<xmldata djid=\"1\"/>"), "mine", "1", ""},
      // A name that is not in the table at all.
      {"unlisted", Frame("NoSuchService", "<xmldata/>"), "<keep/>", "1", ""},
      // A body without xmldata: the service's first read fails.
      {"no xmldata", Frame("GetResult_Zan", "<other/>"), "", "2", "-1"},
      // Not XML at all: the error answer says so (see the table below).
      {"not xml", "this is not a command", "orig", "1", "-1"},
      // No serviceId.
      {"no service id", "<Command><Body><xmldata/></Body></Command>", "orig", "1", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string in = c.request;
    std::string out = c.caller_out;
    ASSERT_EQ(service().is_execute(in, out), 0);
    Reply reply = ParseReply(out);
    EXPECT_EQ(reply.msg_type, c.expect_msg_type);
    // An empty expect_code marks a request that was readable but not dispatched. Its reply carries
    // the caller's output unchanged as the message.
    if (c.expect_code.empty()) {
      CommandMessage message;
      ASSERT_TRUE(message.ParseFromString(out).ok());
      EXPECT_EQ(message.GetMessage(), c.caller_out);
    } else {
      XmlNode answer = reply.body.document_element();
      EXPECT_EQ(answer.GetAttribute("code").value_or(""), c.expect_code);
      EXPECT_FALSE(answer.GetAttribute("msg").value_or("").empty());
      // The error answer includes an empty result element, so a client can look for it without
      // first checking the code.
      EXPECT_FALSE(answer.child_element("result").is_null());
    }
    // Whatever happened, the request left no open connection behind.
    EXPECT_FALSE(service().sqlca().connected());
  }
}

TEST_P(DispatchTest, OversizedRequestGetsTheErrorAnswer) {
  // The digits alone are as long as the limit, so the envelope around them takes the request over
  // it.
  std::string in =
      Frame("GetResult_Zan",
            "<xmldata djid=\"" + std::string(n_qelm_dll::max_request_bytes(), '1') + "\"/>");
  std::string out;
  ASSERT_EQ(service().is_execute(in, out), 0);
  XmlNode answer = ParseReply(out).body.document_element();
  EXPECT_EQ(answer.GetAttribute("code").value_or(""), "-1");
  EXPECT_EQ(answer.GetAttribute("msg").value_or("").rfind("请求报文无法读取：", 0), 0u);
  EXPECT_NE(answer.GetAttribute("msg").value_or("").find("XML text too large"), std::string::npos);
}

// A request text the component cannot read gets the error answer (code -1,
// a message saying what is wrong, an empty result), never a reply with an
// empty body; nothing is dispatched.
TEST_P(DispatchTest, UnreadableRequestsGetTheErrorAnswerSayingWhy) {
  // A valid request that the cases below damage in one place each, so the reported reason can come
  // only from that damage.
  const std::string good = Frame("GetResult_Zan", "<xmldata djid=\"1\" operator=\"op\"/>");
  struct Case {
    const char* what;
    std::string request;
    const char* reason;  // what the message says after the common prefix
  };
  const Case cases[] = {
      {"invalid UTF-8", Frame("GetResult_Zan", "<xmldata djid=\"\xC3\x28\"/>"),
       "XML text is not valid UTF-8 at byte"},
      {"GBK bytes without a declaration",
       Utf8ToAnsi("<Command serviceId=\"GetResult_Zan\"><Body><xmldata djid=\"测试\"/></Body>"
                  "</Command>"),
       "XML text is not valid UTF-8 at byte 56"},
      {"a raw NUL", good.substr(0, 60) + std::string(1, '\0') + good.substr(60),
       "XML text holds a NUL character at byte 60"},
      {"a NUL reference", Frame("GetResult_Zan", "<xmldata djid=\"1&#0;2\"/>"),
       "XML text holds the control character U+0000 as a reference"},
      {"another control character", Frame("GetResult_Zan", "<xmldata djid=\"1\x1b\"/>"),
       "XML text holds the control character U+001B"},
      {"a duplicate attribute", Frame("GetResult_Zan", "<xmldata djid=\"1\" djid=\"2\"/>"),
       "attribute \"djid\" repeated in element \"xmldata\""},
      {"two root elements", good + "<Command/>", "more than one top-level element"},
      {"an empty text", "", "no document element"},
  };
  // The reasons include positions where they are known. In the GBK case 56 bytes of ASCII come
  // before the first character of the value, so counting from 0 the fault is at byte 56.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string in = c.request;
    std::string out = "caller's";
    ASSERT_EQ(service().is_execute(in, out), 0);
    Reply reply = ParseReply(out);
    EXPECT_EQ(reply.msg_type, "1");
    XmlNode answer = reply.body.document_element();
    // Checked with ASSERT because the lines below read attributes of this element.
    ASSERT_FALSE(answer.is_null()) << out;
    EXPECT_EQ(answer.GetAttribute("code").value_or(""), "-1");
    const std::string msg = answer.GetAttribute("msg").value_or("");
    EXPECT_EQ(msg.rfind("请求报文无法读取：", 0), 0u) << msg;
    EXPECT_NE(msg.find(c.reason), std::string::npos) << msg;
    EXPECT_FALSE(answer.child_element("result").is_null());
    EXPECT_FALSE(service().sqlca().connected());
  }
  // Tab, LF and CR references stay valid: the request is served.
  std::string in = Frame("GetResult_Zan", "<xmldata djid=\"12&#9;&#10;&#13;\" operator=\"op\"/>");
  std::string out;
  ASSERT_EQ(service().is_execute(in, out), 0);
  XmlNode answer = ParseReply(out).body.document_element();
  EXPECT_EQ(answer.GetAttribute("code").value_or(""), "1");
  // XML turns a tab or line break typed directly into an attribute into a blank, but keeps one
  // written as a reference. The three characters must therefore survive both the reading of the
  // request and the writing of the reply.
  EXPECT_EQ(answer.GetAttribute("msg").value_or(""), "没有找到流水号：12\t\n\r相关的结算记录");
}

// The copy under "log" declares the code page it is written in, so it can
// be read back (as `zanq exec` reads it) into the request that was sent.
TEST_P(DispatchTest, RequestCopiesReadBackAsTheRequest) {
  const std::string body = "<xmldata djid=\"住院1\" operator=\"张三\"/>";
  const std::string undeclared = "<Command serviceId=\"GetResult_Zan\" cmdType=\"Request\"><Body>" +
                                 body + "</Body></Command>";
  // One request has no declaration and the other declares GBK, so the copy has to be readable in
  // both cases.
  for (const std::string& request : {undeclared, Frame("GetResult_Zan", body)}) {
    SCOPED_TRACE(request);
    // The replay at the end of each round leaves a copy too, so the folder is cleared to make the
    // count of one file hold for the next round.
    std::filesystem::remove_all("log");
    std::string in = request;
    std::string out;
    ASSERT_EQ(service().is_execute(in, out), 0);
    std::vector<std::string> files = LogFiles();
    ASSERT_EQ(files.size(), 1u);
    std::ifstream copy("log/" + files[0], std::ios::binary);
    std::stringstream bytes;
    bytes << copy.rdbuf();
    Result<std::string> replayed = XmlBytesToUtf8(bytes.str());
    ASSERT_TRUE(replayed.ok()) << replayed.error();
    XmlDocument sent, read_back;
    ASSERT_TRUE(sent.LoadXml(request).ok());
    ASSERT_TRUE(read_back.LoadXml(*replayed).ok());
    // Only the root elements are compared, since the copy of the undeclared request has gained a
    // declaration that the request did not have.
    EXPECT_EQ(read_back.document_element().xml(), sent.document_element().xml());
    std::string again_out;
    // Running the copy has to give the same message, which shows that the Chinese serial came
    // through the conversion both ways.
    ASSERT_EQ(service().is_execute(*replayed, again_out), 0);
    EXPECT_EQ(ParseReply(again_out).body.document_element().GetAttribute("msg"),
              ParseReply(out).body.document_element().GetAttribute("msg"));
  }
}

TEST_P(DispatchTest, HostileCommandNamesNeverWriteOutsideTheLogFolder) {
  const std::vector<std::string> names = {"../../evil", "/etc/passwd", "a\\..\\b", "x\x01y",
                                          std::string(5000, 'A')};
  for (const std::string& name : names) {
    std::string in = Frame(name, "<xmldata/>");
    std::string out;
    // The names need only be handled without a bus error; the point of the test is the files they
    // leave, checked below.
    EXPECT_EQ(service().is_execute(in, out), 0);
  }
  for (const std::string& file : LogFiles()) {
    EXPECT_EQ(file.find('/'), std::string::npos);
    EXPECT_EQ(file.find(".."), std::string::npos);
    // The name part may take up to 64 characters and the time stamp adds 14 digits, so the name of
    // 5000 letters has to be cut.
    EXPECT_LE(file.size(), 64u + 14u);
  }
  EXPECT_FALSE(std::filesystem::exists("../../evil"));
}

TEST_P(DispatchTest, MissingBusComponentIsReportedAndNothingElseHappens) {
  MessageBus broken;
  // Makes the bus fail to create its message object. The bus must be put into the service's
  // context before the request is sent.
  broken.set_command_message_failure(MessageBus::kClassNotFound);
  service().context().set_message_bus(broken);
  std::string in = Frame("GetResult_Zan", "<xmldata/>");
  std::string out = "unchanged";
  // The creation error is handed to the caller as the result, here -2 as the alert shows, and the
  // output is not touched.
  EXPECT_EQ(service().is_execute(in, out), MessageBus::kClassNotFound);
  EXPECT_EQ(out, "unchanged");
  ASSERT_EQ(desktop().alerts.size(), 1u);
  EXPECT_EQ(desktop().alerts[0], "提示信息|KTX.CommandMessage未创建成功！错误号：-2");
  // The failure comes before the request is copied, so nothing is written.
  EXPECT_TRUE(LogFiles().empty());
}

ZANQ_INSTANTIATE_DB_TEST(DispatchTest);

TEST(RequestCopyFileName, DateThenMinutesHoursSeconds) {
  // Minutes and hours are given different values so that their order shows: 10:05:09 becomes 05,
  // 10, 09 after the date 20240305.
  DateTime at = *DateTime::FromCivil({2024, 3, 5, 10, 5, 9});
  EXPECT_EQ(RequestCopyFileName("GetData_Zan", at), "GetData_Zan20240305051009");
  // Each dot and slash becomes an underscore, so "../x" turns into "___x" and cannot lead to
  // another folder.
  EXPECT_EQ(RequestCopyFileName("../x", at), "___x20240305051009");
  EXPECT_EQ(RequestCopyFileName("", at), "20240305051009");
}

TEST(ServerRequest, NameAndBody) {
  std::string in = Frame("Z2_Other", "<xmldata a=\"1\"/>");
  // The name is read from the request as it stands; it need not be a service that exists.
  EXPECT_EQ(gf_getserverid(in), "Z2_Other");
  EXPECT_EQ(gf_getserverdata(in), "<xmldata a=\"1\"/>");
  EXPECT_EQ(gf_getserverdata(Frame("X", "")), "");
  // A text that cannot be parsed gives an empty name instead of an error.
  EXPECT_EQ(gf_getserverid("not xml"), "");
}

TEST(OfError, BuildsTheErrorAnswer) {
  n_qelm_dll o;
  std::string text = "出错了 <&>";
  // The argument is both input and output: the plain message goes in and the XML answer replaces
  // it. The characters <, & and > must be escaped on the way, or the answer would not load.
  EXPECT_EQ(o.of_error(text), 1);
  XmlDocument doc;
  ASSERT_TRUE(doc.LoadXml(text).ok()) << text;
  EXPECT_EQ(doc.document_element().node_name(), "xmldata");
  EXPECT_EQ(doc.document_element().GetAttribute("code").value_or(""), "-1");
  EXPECT_EQ(doc.document_element().GetAttribute("msg").value_or(""), "出错了 <&>");
  EXPECT_FALSE(doc.document_element().child_element("result").is_null());
  // There is no ServiceTest fixture here to clean up, so the test ends this thread's context
  // itself and leaves no state to later tests.
  AppContext::EndForThisThread();
}

}  // namespace
}  // namespace zanq
