// The demo's settlement slips in a real browser: headless Chromium prints
// each to PDF and takes a picture of it; the PDF is one page and its text
// holds the slip's amounts.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "cli/cli_runner.h"
#include "insight/claim_explanation.h"
#include "platform/db/transaction.h"

namespace zanq {
namespace {

namespace fs = std::filesystem;
using testing::CliRun;
using testing::RunProgram;
using testing::TempFolder;

// The first of the names found on PATH, "" when none is.
std::string OnPath(const std::vector<std::string>& names) {
  // PATH is searched by hand for each name in turn, so the order of names is the order of
  // preference: every directory is tried for the first name before the second name is looked at.
  const char* path = std::getenv("PATH");
  if (path == nullptr) return "";
  for (const std::string& name : names) {
    std::string dirs = path;
    size_t start = 0;
    // The bound includes dirs.size() so that a trailing colon still yields its last, empty entry.
    // With "/bin:" the second pass starts at 5, finds no further colon, takes "" and then leaves
    // through the break.
    while (start <= dirs.size()) {
      const size_t end = dirs.find(':', start);
      const std::string dir = dirs.substr(start, end == std::string::npos ? end : end - start);
      // An empty PATH entry means the current directory, by the usual POSIX reading.
      const fs::path candidate = fs::path(dir.empty() ? "." : dir) / name;
      if (access(candidate.c_str(), X_OK) == 0) return candidate.string();
      if (end == std::string::npos) break;
      start = end + 1;
    }
  }
  return "";
}

// The profile folder must outlive the run that gets these arguments, since only its path is passed
// on.
std::vector<std::string> BrowserArguments(const std::string& browser, const TempFolder& profile) {
  std::vector<std::string> args = {browser,
                                   "--headless",
                                   "--disable-gpu",
                                   "--no-first-run",
                                   "--disable-background-networking",
                                   "--disable-component-update",
                                   "--disable-sync",
                                   "--user-data-dir=" + profile.path().string()};
  // Chromium refuses to run as root inside its sandbox.
  if (geteuid() == 0) args.push_back("--no-sandbox");
  return args;
}

// The demo command fills a database and announces its slips on standard output; each announced
// file then goes through Chromium and the poppler tools. Without these programs the test is
// skipped rather than failed.
TEST(SlipBrowserTest, DemoSlipsPrintOnOnePageWithTheirAmounts) {
  const std::string browser = OnPath({"chromium", "chromium-browser"});
  if (browser.empty()) GTEST_SKIP() << "chromium is not installed (CI installs Debian's)";
  const std::string pdftotext = OnPath({"pdftotext"});
  const std::string pdfinfo = OnPath({"pdfinfo"});
  if (pdftotext.empty() || pdfinfo.empty()) {
    GTEST_SKIP() << "poppler-utils is not installed (CI installs it)";
  }

  TempFolder work;
  const CliRun demo = testing::RunZanq({"demo", "--db", work / "demo.db"});
  ASSERT_EQ(demo.exit_code, 0) << demo.out << demo.err;

  Transaction session;
  session.DBMS = "SQLITE";
  session.Database = work / "demo.db";
  session.Connect();
  ASSERT_EQ(session.SQLCode, 0) << session.SQLErrText;

  // Group 1 is the claim number, group 2 the slip's path. The path runs to the end of the line, so
  // blanks in it are kept.
  const std::regex announced("settlement slip of claim ([0-9]+): ([^\n]+)");
  int slips = 0;
  for (std::sregex_iterator m(demo.out.begin(), demo.out.end(), announced), end; m != end; ++m) {
    ++slips;
    const int64_t bxid = std::stoll((*m)[1]);
    const std::string slip = (*m)[2];
    SCOPED_TRACE("claim " + std::to_string(bxid));
    ASSERT_TRUE(fs::is_regular_file(slip)) << slip;
    EXPECT_EQ(fs::path(slip).parent_path(), fs::path(work.path()));
    // The expected amounts are worked out from the demo's database, independently of the slip's
    // own text.
    Result<insight::ClaimExplanation> e = insight::ExplainClaim(session, {bxid, std::nullopt});
    ASSERT_TRUE(e.ok()) << e.error();

    const std::string pdf = work / ("slip-" + std::to_string(bxid) + ".pdf");
    const std::string png = work / ("slip-" + std::to_string(bxid) + ".png");
    {
      // Printing and the screenshot get a profile folder each, because Chromium locks its profile
      // and keeps state there. The block removes the folder after the run has ended.
      TempFolder profile;
      std::vector<std::string> args = BrowserArguments(browser, profile);
      args.push_back("--no-pdf-header-footer");
      args.push_back("--print-to-pdf=" + pdf);
      args.push_back("file://" + slip);
      const CliRun run = RunProgram(args);
      ASSERT_EQ(run.exit_code, 0) << run.err;
    }
    {
      TempFolder profile;
      std::vector<std::string> args = BrowserArguments(browser, profile);
      args.push_back("--window-size=560,800");
      args.push_back("--screenshot=" + png);
      args.push_back("file://" + slip);
      const CliRun run = RunProgram(args);
      ASSERT_EQ(run.exit_code, 0) << run.err;
    }
    ASSERT_TRUE(fs::is_regular_file(png));
    // These eight bytes are the signature that opens a PNG file, so an empty or differently
    // encoded file fails here.
    EXPECT_EQ(testing::ReadWholeFile(png).substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));

    const CliRun info = RunProgram({pdfinfo, pdf});
    ASSERT_EQ(info.exit_code, 0) << info.err;
    // The line breaks on both sides make the match exact: "Pages: 1" passes, "Pages: 10" does not.
    EXPECT_TRUE(std::regex_search(info.out, std::regex("\nPages: +1\n"))) << info.out;

    // The final "-" sends the text to standard output, where it is captured instead of being
    // written to a file.
    const CliRun text = RunProgram({pdftotext, "-layout", pdf, "-"});
    ASSERT_EQ(text.exit_code, 0) << text.err;
    for (const Decimal& amount : {e->total, e->self_paid, e->compensable, e->deductible,
                                  e->scheme_paid, e->paid, e->patient_pays}) {
      SCOPED_TRACE(amount.ToString(2));
      EXPECT_NE(text.out.find(amount.ToString(2)), std::string::npos) << text.out;
    }
    EXPECT_NE(text.out.find(std::to_string(bxid)), std::string::npos);
    // The demo refunds its claims; the slip says so.
    EXPECT_NE(text.out.find("已退费"), std::string::npos) << text.out;
  }
  // Without this count a changed announcement would match nothing, the loop would not run and the
  // test would pass unnoticed.
  EXPECT_EQ(slips, 2) << demo.out;
}

}  // namespace
}  // namespace zanq
