// The demo's settlement slips, and the report of a policy what-if, in a
// real browser: headless Chromium prints each to PDF and takes a picture of
// it; the slip's PDF is one page and its text holds the slip's amounts, the
// report's holds its totals and the claims that change most.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli_runner.h"
#include "common/server_time.h"
#include "demo/demo_data.h"
#include "insight/claim_explanation.h"
#include "insight/simulation_year.h"
#include "platform/db/transaction.h"
#include "support/service_fixture.h"

namespace zanq {
namespace {

namespace fs = std::filesystem;
using testing::CliRun;
using testing::RunProgram;
using testing::TempFolder;

// The first of the names found on PATH, "" when none is.
std::string OnPath(const std::vector<std::string>& names) {
  // Names are tried in the order given, each through the whole of PATH, so an earlier name in a
  // late folder wins over a later name in an early one.
  const char* path = std::getenv("PATH");
  if (path == nullptr) return "";
  for (const std::string& name : names) {
    std::string dirs = path;
    size_t start = 0;
    // The bound is <= so that a PATH ending in a colon still gives its last, empty entry.
    // "/usr/bin::/bin" is cut at start 0, 9 and 10 into "/usr/bin", "" and "/bin"; an empty entry
    // stands for the current folder.
    while (start <= dirs.size()) {
      const size_t end = dirs.find(':', start);
      const std::string dir = dirs.substr(start, end == std::string::npos ? end : end - start);
      const fs::path candidate = fs::path(dir.empty() ? "." : dir) / name;
      if (access(candidate.c_str(), X_OK) == 0) return candidate.string();
      if (end == std::string::npos) break;
      start = end + 1;
    }
  }
  return "";
}

// The arguments both runs of Render share; the caller appends the output option and the page. The
// list holds only the path of `profile`, so the folder has to outlive the browser run.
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

// Prints `page` to `pdf` and takes a picture of it, `window` wide and high
// ("W,H"), to `png` with Chromium.
void Render(const std::string& browser, const std::string& page, const std::string& pdf,
            const std::string& png, const std::string& window) {
  {
    // The PDF and the picture come from two runs, each with a profile folder of its own, so the
    // second starts with nothing the first one left behind.
    TempFolder profile;
    std::vector<std::string> args = BrowserArguments(browser, profile);
    args.push_back("--no-pdf-header-footer");
    args.push_back("--print-to-pdf=" + pdf);
    args.push_back("file://" + page);
    const CliRun run = RunProgram(args);
    // A failed ASSERT returns from Render alone, not from the test that called it; a caller that
    // must not go on asks HasFatalFailure() afterwards.
    ASSERT_EQ(run.exit_code, 0) << run.err;
  }
  TempFolder profile;
  std::vector<std::string> args = BrowserArguments(browser, profile);
  args.push_back("--window-size=" + window);
  args.push_back("--screenshot=" + png);
  args.push_back("file://" + page);
  const CliRun run = RunProgram(args);
  ASSERT_EQ(run.exit_code, 0) << run.err;
}

TEST(SlipBrowserTest, DemoSlipsPrintOnOnePageWithTheirAmounts) {
  const std::string browser = OnPath({"chromium", "chromium-browser"});
  if (browser.empty()) GTEST_SKIP() << "chromium is not installed (CI installs Debian's)";
  const std::string pdftotext = OnPath({"pdftotext"});
  const std::string pdfinfo = OnPath({"pdfinfo"});
  if (pdftotext.empty() || pdfinfo.empty()) {
    GTEST_SKIP() << "poppler-utils is not installed (CI installs it)";
  }

  TempFolder work;
  // The demo leaves its database in `work`, and its output names the slips the loop below goes
  // through.
  const CliRun demo = testing::RunZanq({"demo", "--db", work / "demo.db"});
  ASSERT_EQ(demo.exit_code, 0) << demo.out << demo.err;

  Transaction session;
  session.DBMS = "SQLITE";
  session.Database = work / "demo.db";
  session.Connect();
  ASSERT_EQ(session.SQLCode, 0) << session.SQLErrText;

  // Group 1 is the claim number, group 2 the slip's path up to the end of the line, so a path with
  // spaces is taken whole.
  const std::regex announced("settlement slip of claim ([0-9]+): ([^\n]+)");
  int slips = 0;
  for (std::sregex_iterator m(demo.out.begin(), demo.out.end(), announced), end; m != end; ++m) {
    ++slips;
    const int64_t bxid = std::stoll((*m)[1]);
    const std::string slip = (*m)[2];
    SCOPED_TRACE("claim " + std::to_string(bxid));
    ASSERT_TRUE(fs::is_regular_file(slip)) << slip;
    // The slip has to lie directly in the folder that holds the database, not in a folder below
    // it.
    EXPECT_EQ(fs::path(slip).parent_path(), fs::path(work.path()));
    // The expected amounts are read from the demo's database through ExplainClaim, so none is
    // written down here and other demo amounts need no change in this test.
    Result<insight::ClaimExplanation> e = insight::ExplainClaim(session, {bxid, std::nullopt});
    ASSERT_TRUE(e.ok()) << e.error();

    const std::string pdf = work / ("slip-" + std::to_string(bxid) + ".pdf");
    const std::string png = work / ("slip-" + std::to_string(bxid) + ".png");
    Render(browser, slip, pdf, png, "560,800");
    // Render's ASSERT has only ended Render; without this the checks below would run on files that
    // may not exist.
    if (HasFatalFailure()) return;
    ASSERT_TRUE(fs::is_regular_file(png));
    // Every PNG file opens with this eight-byte signature: the check shows that a picture was
    // written, not what it looks like.
    EXPECT_EQ(testing::ReadWholeFile(png).substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));

    const CliRun info = RunProgram({pdfinfo, pdf});
    ASSERT_EQ(info.exit_code, 0) << info.err;
    // The newline after the 1 matters: without it "Pages: 10" would match as well.
    EXPECT_TRUE(std::regex_search(info.out, std::regex("\nPages: +1\n"))) << info.out;

    // The final "-" sends the text to standard output, where RunProgram collects it; -layout keeps
    // the words placed as on the page.
    const CliRun text = RunProgram({pdftotext, "-layout", pdf, "-"});
    ASSERT_EQ(text.exit_code, 0) << text.err;
    // Each amount is looked for with two decimals anywhere in the text, not beside its label; the
    // trace names the one that is missing.
    for (const Decimal& amount : {e->total, e->self_paid, e->compensable, e->deductible,
                                  e->scheme_paid, e->paid, e->patient_pays}) {
      SCOPED_TRACE(amount.ToString(2));
      EXPECT_NE(text.out.find(amount.ToString(2)), std::string::npos) << text.out;
    }
    EXPECT_NE(text.out.find(std::to_string(bxid)), std::string::npos);
    // The demo refunds its claims; the slip says so.
    EXPECT_NE(text.out.find("已退费"), std::string::npos) << text.out;
  }
  // Without this count the test would pass with no slip checked at all if the demo's announcement
  // no longer matched the pattern.
  EXPECT_EQ(slips, 2) << demo.out;
}

// Adds nothing to ServiceTest; the name of its own gives the test a suite that is instantiated per
// backend below.
class SimulationReportBrowserTest : public testing::ServiceTest {};

TEST_P(SimulationReportBrowserTest, TheReportPrintsWithItsTotalsAndTheClaimsThatChangeMost) {
  // The page is the same on every backend: one rendering is enough.
  if (backend() != testing::kSqliteBackend) GTEST_SKIP() << "rendered on SQLite";
  const std::string browser = OnPath({"chromium", "chromium-browser"});
  if (browser.empty()) GTEST_SKIP() << "chromium is not installed (CI installs Debian's)";
  const std::string pdftotext = OnPath({"pdftotext"});
  if (pdftotext.empty()) GTEST_SKIP() << "poppler-utils is not installed (CI installs it)";

  // The day comes from the database server, and its year serves the demo data, the visits and
  // --year alike, so the simulated year is the one the claims lie in.
  const DateTime today = gf_server_date(check()).Date();
  ASSERT_TRUE(demo::SeedDemoData(check(), today.year()).ok());
  // The simulation needs settled claims to compute again; the fixed seed 11 keeps the draw of the
  // 10 visits repeatable.
  Status settled =
      testing::SettleVisits(service(), check(), testing::GenerateVisits(11, 10, today));
  ASSERT_TRUE(settled.ok()) << settled.message();
  const std::string change = db().dir() + "/change.sql";
  // The changed policy is plain SQL on two policy tables, so that the new results differ from the
  // settled ones and the report has differences to show.
  testing::WriteWholeFile(change,
                          "UPDATE CS_BCBL SET BXBL = 0.6 WHERE ZCCSBH = 3 AND JEXX = 0;\n"
                          "UPDATE CS_BCXE SET ZYFDJE = 30 WHERE ZCCSBH = 2;\n");
  // Both runs share these arguments and differ only in --format, which is what lets the CSV serve
  // as the expected content of the HTML page.
  const std::vector<std::string> run = {
      "simulate", "--dir", db().dir(), "--year", std::to_string(today.year()),
      "--change", change,  "--quiet"};
  std::vector<std::string> html_run = run;
  html_run.insert(html_run.end(), {"--format", "html"});
  const CliRun html = testing::RunZanq(html_run);
  ASSERT_EQ(html.exit_code, 0) << html.err;
  std::vector<std::string> csv_run = run;
  csv_run.insert(csv_run.end(), {"--format", "csv"});
  const CliRun csv = testing::RunZanq(csv_run);
  ASSERT_EQ(csv.exit_code, 0) << csv.err;
  // Self-contained: no script, nothing fetched.
  EXPECT_EQ(html.out.find("<script"), std::string::npos);
  // Either attribute could point the page at something outside itself, such as an image or a style
  // sheet.
  EXPECT_EQ(html.out.find("src="), std::string::npos);
  EXPECT_EQ(html.out.find("href="), std::string::npos);

  const std::string page = db().dir() + "/report.html";
  testing::WriteWholeFile(page, html.out);
  const std::string pdf = db().dir() + "/report.pdf", png = db().dir() + "/report.png";
  Render(browser, page, pdf, png, "1000,1400");
  EXPECT_EQ(testing::ReadWholeFile(png).substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  const CliRun text = RunProgram({pdftotext, "-layout", pdf, "-"});
  ASSERT_EQ(text.exit_code, 0) << text.err;
  EXPECT_NE(text.out.find("补偿政策模拟"), std::string::npos) << text.out;
  // Every hospital's total difference and every listed claim's, as the CSV
  // gives them, is on the printed page.
  std::istringstream rows(csv.out);
  std::string line;
  int checked = 0;
  while (std::getline(rows, line)) {
    // rfind from position 0 can match only at the start of the line, so this keeps rows that begin
    // with "hospital," or "claim," and skips the others.
    if (line.rfind("hospital,", 0) != 0 && line.rfind("claim,", 0) != 0) continue;
    std::vector<std::string> cells;
    std::istringstream fields(line);
    for (std::string cell; std::getline(fields, cell, ',');) cells.push_back(cell);
    // getline yields no cell after a trailing comma, so a row can come out shorter than it looks;
    // the size is checked before cells[6], the seventh field, is read.
    ASSERT_GE(cells.size(), 7u) << line;
    SCOPED_TRACE(line);
    EXPECT_NE(text.out.find(cells[6]), std::string::npos) << text.out;
    ++checked;
  }
  // At least three rows must have been compared; otherwise a CSV without such rows would pass
  // unnoticed.
  EXPECT_GT(checked, 2) << csv.out;
}

ZANQ_INSTANTIATE_DB_TEST(SimulationReportBrowserTest);

}  // namespace
}  // namespace zanq
