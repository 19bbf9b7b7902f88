/*
 * Tests the rule that decides whether a credential may send a request, without a server or a
 * database. A request text goes through IdentifyRequest, and RefusalFor weighs the outcome against
 * the credential: no value means allowed, a text is the reason for the refusal. The credential is
 * either a hospital number or *, which stands for the scheme's office.
 */
#include "server/command_rights.h"

#include <gtest/gtest.h>

#include <string>

namespace zanq::server {
namespace {

// The body goes in as raw markup, which lets a case send two elements at once.
std::string Message(const std::string& command, const std::string& body) {
  return "<Command serviceId=\"" + command +
         "\" cmdType=\"Request\"><ExtendHeader><H name=\"msgType\">1</H></ExtendHeader><Body>" +
         body + "</Body></Command>";
}

TEST(CommandRightsTest, AHospitalActsOnlyForItself) {
  struct Case {
    const char* what;
    std::string request;
    std::string credential;
    bool allowed;
  };
  // A missing or empty number is refused for a claim service but accepted for a card look-up or
  // catalog download. One matching number is not enough: H1 in yybh does not cover H2 in
  // hospitalcode.
  const Case cases[] = {
      {"its own hospital number", Message("FybxJs_Zan", "<xmldata djid=\"1\" yybh=\"H1\"/>"), "H1",
       true},
      {"another hospital's number", Message("FybxJs_Zan", "<xmldata djid=\"1\" yybh=\"H2\"/>"),
       "H1", false},
      {"its own in yybh, another's in hospitalcode",
       Message("MrdzMx_Zan", "<xmldata yybh=\"H1\" hospitalcode=\"H2\"/>"), "H1", false},
      {"another's in unit", Message("GetResult_Zan", "<xmldata unit=\"H2\"/>"), "H1", false},
      {"an empty number reads as none", Message("FybxYjs_Zan", "<xmldata djid=\"1\" yybh=\"\"/>"),
       "H1", false},
      {"no number on a claim service", Message("ReSaveFybx_Zan", "<xmldata bxid=\"5\"/>"), "H1",
       false},
      {"no number on a card look-up", Message("CheckGrzh_Zan", "<xmldata cardid=\"C\"/>"), "H1",
       true},
      {"no number on a catalog download", Message("GetYpml_Zan", "<xmldata row=\"1\"/>"), "H1",
       true},
      {"a caller's own SQL", Message("GetData_Zan", "<xmldata yybh=\"H1\"/>"), "H1", false},
      {"a forwarded command is judged as what it carries",
       Message("Z1_FybxJs_Zan", "<xmldata yybh=\"H2\"/>"), "H1", false},
      {"two body elements cannot be read for a number",
       Message("FybxJs_Zan", "<xmldata yybh=\"H1\"/><xmldata yybh=\"H2\"/>"), "H1", false},
      {"the scheme's office sends everything", Message("GetData_Zan", "<xmldata/>"), "*", true},
      {"the office acts for any hospital", Message("FybxJs_Zan", "<xmldata yybh=\"H2\"/>"), "*",
       true},
      {"a text that is no message is is_execute's to refuse", "not a message", "H1", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::optional<std::string> refusal = RefusalFor(IdentifyRequest(c.request), c.credential);
    // value_or gives the message a text even when there is no refusal, and shows the reason when
    // one was not expected.
    EXPECT_EQ(!refusal.has_value(), c.allowed) << refusal.value_or("");
  }
}

TEST(CommandRightsTest, RefusalSaysWhichHospitals) {
  std::optional<std::string> refusal =
      RefusalFor(IdentifyRequest(Message("FybxJs_Zan", "<xmldata yybh=\"H2\"/>")), "H1");
  // Ends the test when there is no refusal, since reading an empty optional is undefined.
  ASSERT_TRUE(refusal.has_value());
  EXPECT_EQ(*refusal, "the request names hospital H2, the credential is hospital H1's");
}

}  // namespace
}  // namespace zanq::server
