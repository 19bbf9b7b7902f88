// zanq explain and zanq slip as an operator runs them, on the demo's
// database: their output, their exit codes and the database left as it was.

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "cli/cli_runner.h"

namespace zanq {
namespace {

using testing::CliRun;
using testing::RunZanq;
using testing::TempFolder;

// One run of the demo command builds a database in a temporary folder, and the later commands work
// on what it left there. The claim number comes out of the demo's own printed text, so the demo
// has to succeed before anything else can be asked. The explain and slip runs that should succeed
// come first, and the database file is then compared byte for byte with a copy read before them. A
// table of refused calls follows, each tied to one exit code and one exact error text.
TEST(ExplainCliTest, ExplainsAndWritesSlipsOfTheDemoClaims) {
  TempFolder work;
  const CliRun demo = RunZanq({"demo", "--db", work / "demo.db"});
  ASSERT_EQ(demo.exit_code, 0) << demo.out << demo.err;
  std::smatch m;
  // The match holds iterators into demo.out, so that string has to outlive m; m[1] is copied into
  // bxid just below.
  ASSERT_TRUE(std::regex_search(demo.out, m, std::regex("settlement slip of claim ([0-9]+): ")))
      << demo.out;
  const std::string bxid = m[1];
  const std::string before = testing::ReadWholeFile(work / "demo.db");

  const CliRun text = RunZanq({"explain", "--dir", work.path().string(), "--bxid", bxid});
  EXPECT_EQ(text.exit_code, 0) << text.err;
  EXPECT_NE(text.out.find("Settled claim " + bxid), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("agrees with the stored figures"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("REFUNDED"), std::string::npos) << text.out;

  const CliRun json =
      RunZanq({"explain", "--dir", work.path().string(), "--bxid", bxid, "--format", "json"});
  EXPECT_EQ(json.exit_code, 0) << json.err;
  // rfind with position 0 matches at the very start or not at all, so this is a prefix test: no
  // banner or warning may come before the JSON.
  EXPECT_EQ(json.out.rfind("{\n  \"claim\": {\"settled\": true, \"bxid\": " + bxid, 0), 0u)
      << json.out;
  EXPECT_NE(json.out.find("\"agrees\": true"), std::string::npos);

  const CliRun slip =
      RunZanq({"slip", "--dir", work.path().string(), "--bxid", bxid, "-o", work / "s.html"});
  EXPECT_EQ(slip.exit_code, 0) << slip.err;
  EXPECT_EQ(testing::ReadWholeFile(work / "s.html").rfind("<!DOCTYPE html>", 0), 0u);

  // The slip went to its own file in the same folder, so writing it leaves these bytes alone. The
  // refused calls below run after this comparison.
  EXPECT_EQ(testing::ReadWholeFile(work / "demo.db"), before) << "reading wrote to the database";

  // Exit code 1 means the claim was not found, 2 a wrong command line, and 3 a folder or output
  // file that can't be used.
  const struct {
    const char* what;
    std::vector<std::string> args;
    int exit_code;
    const char* message;
  } refused[] = {
      {"no such claim",
       {"explain", "--dir", work.path().string(), "--bxid", "99999"},
       1,
       "zanq explain: no settled claim 99999\n"},
      {"no such registration",
       {"explain", "--dir", work.path().string(), "--djid", "'x"},
       1,
       "zanq explain: no pre-settlement of registration 'x\n"},
      {"no claim named",
       {"explain", "--dir", work.path().string()},
       2,
       "zanq explain: name the claim with --djid N or --bxid N\n"},
      {"bad format",
       {"explain", "--dir", work.path().string(), "--bxid", bxid, "--format", "xml"},
       2,
       "zanq explain: --format is text or json, not 'xml'\n"},
      {"folder without INI",
       {"explain", "--dir", "/nonexistent", "--bxid", bxid},
       3,
       "zanq explain: no qelm_zan.ini or qelm.ini in /nonexistent\n"},
      {"slip of no such claim",
       {"slip", "--dir", work.path().string(), "--bxid", "99999"},
       1,
       "zanq slip: no settled claim 99999\n"},
      {"slip to an unwritable place",
       {"slip", "--dir", work.path().string(), "--bxid", bxid, "-o", "/nonexistent/s.html"},
       3,
       "zanq slip: cannot write /nonexistent/s.html\n"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.what);
    const CliRun run = RunZanq(c.args);
    EXPECT_EQ(run.exit_code, c.exit_code) << run.out << run.err;
    // The whole error stream is compared, so one extra line of diagnostics fails the case.
    EXPECT_EQ(run.err, c.message);
  }
  // Both ways of naming a claim at once is a usage error of the parser.
  EXPECT_EQ(
      RunZanq({"explain", "--dir", work.path().string(), "--bxid", bxid, "--djid", "1"}).exit_code,
      2);
}

}  // namespace
}  // namespace zanq
