#include "core/message_bus.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/message_bus_transport.h"

namespace zanq {
namespace {

// A request frame as a hospital system builds it.
constexpr const char* kRequest =
    "<?xml version=\"1.0\" encoding=\"GBK\"?>"
    "<Command serviceId=\"FybxYjs_Zan\" cmdType=\"Request\"><ExtendHeader>"
    "<H name=\"trans-encoding\">None</H><H name=\"msgType\">1</H>"
    "<H name=\"progId\">PB80.n_zanv_dll</H><H name=\"type\">1</H>"
    "<H name=\"cmdMode\">alwaysRespond</H><H name=\"size\">58</H></ExtendHeader>"
    "<Body><xmldata djid=\"1001\" yybh=\"4201\" operator=\"李四\"/></Body></Command>";

TEST(CommandMessage, ParsesARequest) {
  CommandMessage m;
  ASSERT_TRUE(m.ParseFromString(kRequest).ok());
  // Index 0 reads the serviceId attribute and index 1 cmdType; an index beyond these gives an
  // empty string instead of an error.
  EXPECT_EQ(m.GetHeader(0), "FybxYjs_Zan");
  EXPECT_EQ(m.GetHeader(1), "Request");
  EXPECT_EQ(m.GetHeader(2), "");
  ASSERT_EQ(m.extend_headers().size(), 6u);
  EXPECT_EQ(m.extend_headers()[0], (std::pair<std::string, std::string>("trans-encoding", "None")));
  EXPECT_EQ(m.GetExtendHeader("msgType"), "1");
  EXPECT_EQ(m.GetExtendHeader("cmdMode"), "alwaysRespond");
  // An absent extend header is nullopt, which keeps it distinct from one that is present but
  // empty.
  EXPECT_EQ(m.GetExtendHeader("absent"), std::nullopt);
  EXPECT_TRUE(m.body_is_markup());
  // The declaration names GBK, yet the body comes back with the same bytes that went in.
  EXPECT_EQ(m.GetMessage(), "<xmldata djid=\"1001\" yybh=\"4201\" operator=\"李四\"/>");
}

// The parse is handed on, so that the service reads the request's fields
// without parsing its text again; a text that is no command message gives
// none.
TEST(CommandMessage, HandsOnItsParsedDocument) {
  CommandMessage m;
  XmlDocument document;
  ASSERT_TRUE(m.ParseFromString(kRequest, nullptr, &document).ok());
  EXPECT_EQ(document.SelectSingleNode("//Command/Body/xmldata").GetAttribute("djid"), "1001");
  XmlDocument none;
  EXPECT_FALSE(m.ParseFromString("<xmldata code=\"1\"/>", nullptr, &none).ok());
  EXPECT_TRUE(none.document_element().is_null());
}

TEST(CommandMessage, CommandNameMayBeMissing) {
  CommandMessage m;
  ASSERT_TRUE(m.ParseFromString("<Command cmdType=\"Request\"><Body/></Command>").ok());
  // A missing serviceId reads the same as an empty one, so callers cannot tell the two apart
  // through GetHeader.
  EXPECT_EQ(m.GetHeader(0), "");
  EXPECT_EQ(m.GetMessage(), "");
  EXPECT_TRUE(m.extend_headers().empty());
}

TEST(CommandMessage, RefusesWhatIsNotACommandMessage) {
  struct Case {
    const char* text;
    const char* error;
  };
  // The message prefix separates text that is not well-formed XML from well-formed XML with
  // another top element. Byte offsets count from zero: "<Command><Body>" is 9 + 6 = 15 bytes long,
  // so byte 14 is its last character.
  const Case cases[] = {
      {"", "command message does not parse: XML parse error: no document element"},
      {"FybxYjs_Zan",
       "command message does not parse: XML parse error: character data outside "
       "the document element"},
      {"<Command><Body>",
       "command message does not parse: XML parse error at byte 14: "
       "Start-end tags mismatch"},
      {"<xmldata code=\"1\"/>",
       "not a command message: the top element is \"xmldata\", not \"Command\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    CommandMessage m;
    // A good request is loaded first, so that anything left over from it would show after the
    // failed parse.
    ASSERT_TRUE(m.ParseFromString(kRequest).ok());
    Status st = m.ParseFromString(c.text);
    EXPECT_EQ(st.message(), c.error);
    // The old content is gone: nothing of the previous request is dispatched.
    EXPECT_EQ(m.GetHeader(0), "");
    EXPECT_EQ(m.GetMessage(), "");
    EXPECT_TRUE(m.extend_headers().empty());
  }
}

TEST(CommandMessage, BuildsTheReplyText) {
  // What is_execute does with a service's answer.
  CommandMessage reply;
  // Header values may be given as numbers or as strings; both are stored and compared as text, so
  // 2 reads back as "2".
  reply.SetExtendHeader("msgType", 2);
  reply.SetMessage("<xmldata code=\"1\" msg=\"执行成功\"/>");
  // A message built from scratch is a Response by default, and a service id that was never set is
  // still written, as an empty attribute.
  EXPECT_EQ(reply.ToString(),
            "<Command serviceId=\"\" cmdType=\"Response\"><ExtendHeader><H "
            "name=\"msgType\">2</H></ExtendHeader>"
            "<Body><xmldata code=\"1\" msg=\"执行成功\"/></Body></Command>");
  // Setting a header again keeps one header with the new value.
  reply.SetExtendHeader("msgType", "1");
  ASSERT_EQ(reply.extend_headers().size(), 1u);
  EXPECT_EQ(reply.GetExtendHeader("msgType"), "1");
}

TEST(CommandMessage, BodiesRoundTripAsSet) {
  struct Case {
    std::string body;
    bool markup;
    std::string read_back;  // GetMessage after ToString and ParseFromString
  };
  // A body counts as markup only when the whole of it parses as XML. The INSERT statement contains
  // an element but starts with plain text, so it is carried as text, and its reserved characters
  // must survive escaping and unescaping.
  const Case cases[] = {
      // the answer of a service
      {"<xmldata code=\"-1\" msg=\"县服务器连接失败\"><result/></xmldata>", true,
       "<xmldata code=\"-1\" msg=\"县服务器连接失败\"><result/></xmldata>"},
      // a declaration in the body is dropped, the element kept
      {"<?xml version=\"1.0\" encoding=\"GBK\"?><xmldata code=\"1\"/>", true,
       "<xmldata code=\"1\"/>"},
      // what ExecuteSQLData_Zan answers
      {"1", false, "1"},
      {"县服务器连接失败", false, "县服务器连接失败"},
      // comma-separated rows with characters XML reserves
      {"1,a<b,\"c&d\"\n2,x>y,\n", false, "1,a<b,\"c&d\"\n2,x>y,\n"},
      // INSERT statements are text, not markup
      {"INSERT INTO t (a) VALUES ('<x/>');", false, "INSERT INTO t (a) VALUES ('<x/>');"},
      {"", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    CommandMessage out;
    out.set_service_id("GetData_Zan");
    out.SetExtendHeader("msgType", 2);
    out.SetMessage(c.body);
    EXPECT_EQ(out.body_is_markup(), c.markup);
    CommandMessage in;
    ASSERT_TRUE(in.ParseFromString(out.ToString()).ok()) << out.ToString();
    EXPECT_EQ(in.GetHeader(0), "GetData_Zan");
    EXPECT_EQ(in.GetHeader(1), "Response");
    EXPECT_EQ(in.GetExtendHeader("msgType"), "2");
    // The receiver has to reach the same markup or text decision from the wire form alone, since
    // no header carries it.
    EXPECT_EQ(in.body_is_markup(), c.markup);
    EXPECT_EQ(in.GetMessage(), c.read_back);
    // A second trip changes nothing.
    EXPECT_EQ(in.ToString(), out.ToString());
  }
}

TEST(CommandMessage, LargeBodyBeyondTheBoundIsRefusedOnParse) {
  CommandMessage m;
  m.set_max_bytes(100);
  // The body is 14 + 200 + 3 = 217 bytes, well over the bound of 100.
  const std::string big = "<xmldata msg=\"" + std::string(200, 'x') + "\"/>";
  m.SetMessage(big);
  EXPECT_FALSE(m.body_is_markup());  // too large to be parsed: carried as text
  CommandMessage in;
  in.set_max_bytes(100);
  // Setting an oversized body succeeds, but parsing an oversized message fails. rfind with
  // position 0 tests for a prefix, which leaves the rest of the error text open.
  EXPECT_EQ(in.ParseFromString(m.ToString())
                .message()
                .rfind("command message does not parse: "
                       "XML text too large: ",
                       0),
            0u);
  // The bound belongs to each message object, so a reader with the default bound accepts the same
  // text and unescapes it to the original markup.
  CommandMessage roomy;
  ASSERT_TRUE(roomy.ParseFromString(m.ToString()).ok());
  EXPECT_EQ(roomy.GetMessage(), big);
}

// The forwarding of a command to another service of the bus, as the
// cancellation forwards "Z2_" commands.
TEST(Agent, SendsTheRequestAndKeepsTheReply) {
  // The test keeps its own shared reference to the transport, so it can inspect the recorded
  // requests after the agent has sent them.
  auto transport = std::make_shared<InProcessTransport>();
  transport->QueueReplyBody("1,张三,2023\n", 2);
  MessageBus bus(transport);
  Agent agent = bus.CreateAgent();
  // SetHeader sorts by name: serviceId becomes an attribute of Command, while msgType becomes an
  // extend header.
  agent.SetHeader("serviceId", "GetData_Zan");
  agent.SetHeader("msgType", "2");
  agent.SetBodyString("<sql operator=\"a\" unit=\"4201\">select 1 where 2 &lt; 3</sql>");
  ASSERT_TRUE(agent.SendRecv().ok());

  ASSERT_EQ(transport->sent().size(), 1u);
  // The agent supplies trans-encoding, cmdMode and size itself. The size is the length of the body
  // as written on the wire: "&lt;" counts as four bytes, which gives 59 here.
  EXPECT_EQ(transport->sent()[0],
            "<Command serviceId=\"GetData_Zan\" cmdType=\"Request\"><ExtendHeader>"
            "<H name=\"trans-encoding\">None</H><H name=\"msgType\">2</H>"
            "<H name=\"cmdMode\">alwaysRespond</H><H name=\"size\">59</H></ExtendHeader>"
            "<Body><sql operator=\"a\" unit=\"4201\">select 1 where 2 &lt; 3</sql></Body>"
            "</Command>");
  const CommandMessage& reply = agent.GetResponseMessage();
  EXPECT_EQ(reply.GetExtendHeader("msgType"), "2");
  EXPECT_EQ(reply.GetMessage(), "1,张三,2023\n");

  // The receiving side sees the request as sent.
  CommandMessage received;
  ASSERT_TRUE(received.ParseFromString(transport->sent()[0]).ok());
  EXPECT_EQ(received.GetHeader(0), "GetData_Zan");
  EXPECT_EQ(received.GetMessage(),
            "<sql operator=\"a\" unit=\"4201\">select 1 where 2 &lt; 3</sql>");
}

TEST(Agent, AHandlerAnswersLikeAServiceOfTheBus) {
  auto transport = std::make_shared<InProcessTransport>();
  // Returning the parse Status from the handler makes the send fail, just as a transport error
  // would.
  transport->set_handler([](std::string_view request) -> Result<std::string> {
    CommandMessage in;
    if (Status st = in.ParseFromString(request); !st.ok()) return st;
    CommandMessage out;
    out.SetExtendHeader("msgType", 1);
    out.SetMessage("<xmldata code=\"1\" msg=\"" + in.GetHeader(0) + "\"/>");
    return out.ToString();
  });
  Agent agent(transport);
  agent.SetHeader("serviceId", "CheckGrzh_Zan");
  agent.SetBodyString("<xmldata cardid=\"1\"/>");
  // One agent can send repeatedly: its headers and body remain set after the first exchange, and
  // the second reply replaces the first.
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(agent.SendRecv().ok());
    EXPECT_EQ(agent.GetResponseMessage().GetMessage(),
              "<xmldata code=\"1\" msg=\"CheckGrzh_Zan\"/>");
  }
  EXPECT_EQ(transport->sent().size(), 2u);
}

TEST(Agent, FailedSendsLeaveAnEmptyReply) {
  auto fake = std::make_shared<InProcessTransport>();
  auto faulty = std::make_shared<FaultInjectingTransport>(fake);
  struct Case {
    const char* what;
    std::function<void()> arrange;
    std::shared_ptr<BusTransport> transport;
    const char* error;
  };
  // The cases share one fake and run in order. Each queued reply or failure is used up by its own
  // send, so nothing leaks into the next case. Errors from sending start with "message bus: ",
  // errors in the answer's content with "message bus reply: ".
  const Case cases[] = {
      {"no transport", [] {}, nullptr, "message bus: no transport is configured"},
      {"nothing scripted", [] {}, fake,
       "message bus: no reply is scripted for the message bus request"},
      {"transport error", [&] { fake->QueueFailure("connection refused"); }, fake,
       "message bus: connection refused"},
      {"reply is not a message", [&] { fake->QueueReply("<xmldata code=\"1\"/>"); }, fake,
       "message bus reply: not a command message: the top element is \"xmldata\", not "
       "\"Command\""},
      {"injected fault", [&] { faulty->FailNextSends(1, "timed out"); }, faulty,
       "message bus: timed out"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.arrange();
    // Constructing an agent with a null transport is allowed; the error appears only in SendRecv.
    Agent agent(c.transport);
    agent.SetHeader("serviceId", "X");
    EXPECT_EQ(agent.SendRecv().message(), c.error);
    EXPECT_EQ(agent.GetResponseMessage().GetMessage(), "");
    EXPECT_EQ(agent.GetResponseMessage().GetHeader(0), "");
  }
  // The injected fault did not reach the fake; the next send does.
  EXPECT_EQ(faulty->delivered(), 0);
  fake->QueueReplyBody("ok", 1);
  Agent agent(faulty);
  EXPECT_TRUE(agent.SendRecv().ok());
  EXPECT_EQ(faulty->delivered(), 1);
  EXPECT_EQ(agent.GetResponseMessage().GetMessage(), "ok");
}

TEST(Agent, BuildsXmlData) {
  // Declared outside the block so that the nodes are read after their agent has been destroyed.
  XmlNode answer;
  {
    // The error answer: xmldata with code, msg and an empty result child.
    Agent agent;
    answer = agent.CreateXmlData("xmldata");
    answer.SetAttribute("code", "-1");
    answer.SetAttribute("msg", "数据库连接不上 <x> & \"y\"");
    XmlNode result = agent.CreateXmlData("result");
    ASSERT_TRUE(answer.AppendChild(result));
    // A person list: rows appended first, filled afterwards.
    XmlNode patient = agent.CreateXmlData("Patient");
    answer.AppendChild(patient);
    XmlNode row = agent.CreateXmlData("row");
    patient.AppendChild(row);
    // The row is already in the tree when its attribute is set. It still appears in the output
    // below, so an XmlNode is a handle to a shared node, not a copy.
    row.SetAttribute("grbh", "01");
    // Spaces are not allowed in an XML name, so the result is a node that tests false.
    EXPECT_FALSE(agent.CreateXmlData("not a name"));
  }
  // The objects outlive the sender that made them.
  EXPECT_EQ(answer.xml(),
            "<xmldata code=\"-1\" msg=\"数据库连接不上 &lt;x&gt; &amp; &quot;y&quot;\">"
            "<result/><Patient><row grbh=\"01\"/></Patient></xmldata>");
}

TEST(MessageBus, CreationCanFailWithACode) {
  MessageBus bus;
  CommandMessage m;
  ASSERT_TRUE(m.ParseFromString(kRequest).ok());
  EXPECT_EQ(bus.CreateCommandMessage(&m), 0);
  EXPECT_EQ(m.GetHeader(0), "");  // a new, empty message
  ASSERT_TRUE(m.ParseFromString(kRequest).ok());
  bus.set_command_message_failure(MessageBus::kClassNotFound);
  // Failure is reported by the returned code alone, here -2 for kClassNotFound, so a caller must
  // check it before using the message.
  EXPECT_EQ(bus.CreateCommandMessage(&m), -2);
  EXPECT_EQ(m.GetHeader(0), "FybxYjs_Zan");  // untouched on failure
}

}  // namespace
}  // namespace zanq
