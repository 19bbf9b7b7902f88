// zanq demo: the claim lifecycle on a demo database.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "cli_commands.h"
#include "common/server_time.h"
#include "core/n_qelm_dll.h"
#include "demo/demo_data.h"
#include "demo/demo_lifecycle.h"
#include "insight/claim_explanation.h"
#include "insight/settlement_slip.h"
#include "platform/db/driver.h"
#include "schema/create_schema.h"

namespace zanq::cli {
namespace {

namespace fs = std::filesystem;

// A temporary folder that is removed again when the demo ends.
class TemporaryFolder {
 public:
  // mkdtemp creates the folder and replaces the X's in `pattern` in place. path_ is set only on
  // success, so an empty path() is how RunDemo learns of a failure.
  TemporaryFolder() {
    std::error_code ec;
    fs::path base = fs::temp_directory_path(ec);
    if (ec) base = "/tmp";
    std::string pattern = (base / "zanq-demo-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~TemporaryFolder() {
    if (path_.empty()) return;
    std::error_code ec;
    // The error_code form keeps the destructor from throwing; a folder that cannot be removed is
    // left without a message.
    fs::remove_all(path_, ec);
  }
  // A copy would remove the same folder a second time, while the other object still relies on it.
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;

  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Keeps the current directory and returns to it at the end.
class DirectoryScope {
 public:
  explicit DirectoryScope(const fs::path& dir) {
    std::error_code ec;
    previous_ = fs::current_path(ec);
    fs::current_path(dir, ec);
    // The destructor goes back only when the change succeeded; otherwise the process never left
    // its folder.
    entered_ = !ec;
  }
  ~DirectoryScope() {
    std::error_code ec;
    if (entered_) fs::current_path(previous_, ec);
  }
  DirectoryScope(const DirectoryScope&) = delete;
  DirectoryScope& operator=(const DirectoryScope&) = delete;

  bool entered() const { return entered_; }

 private:
  fs::path previous_;
  bool entered_ = false;
};

// Creates the schema where it is missing and seeds the demo data unless the
// database already holds it. False with a message on failure.
bool PrepareDatabase(Transaction& session, bool& seeded_now) {
  Status created = CreateSchema(session);
  if (!created.ok()) {
    std::cerr << "zanq demo: creating the schema failed: " << created.message() << "\n";
    return false;
  }
  // Data already there is kept with the year it was seeded for; only a database without it gets
  // rows for the current year.
  if (demo::HasDemoData(session)) {
    seeded_now = false;
    return true;
  }
  const int year = gf_server_date(session).year();
  Result<int> rows = demo::SeedDemoData(session, year);
  if (!rows.ok()) {
    std::cerr << "zanq demo: writing the demo data failed: " << rows.error() << "\n";
    return false;
  }
  std::cout << "demo data: " << *rows << " rows for account year " << year << "\n";
  seeded_now = true;
  return true;
}

// The first line of the INI files the demo writes: the mark by which a
// later run knows it may replace them.
constexpr char kDemoIniMark[] = "; written by zanq demo: replaced on every run\r\n";

// True when `file` is missing or was written by the demo.
bool DemoMayWrite(const fs::path& file) {
  std::error_code ec;
  // An error while looking does not count as missing: the read below then has to prove the mark,
  // and a file that cannot be read is treated as foreign.
  if (!fs::exists(file, ec) && !ec) return true;
  std::ifstream in(file, std::ios::binary);
  std::string first;
  std::getline(in, first);
  // getline drops the "\n" but, in binary mode, keeps the "\r", so adding "\n" restores the exact
  // bytes of the mark. An empty file fails the read and is not the demo's.
  return in && first + "\n" == kDemoIniMark;
}

void PrintStep(const demo::DemoStep& step, bool verbose) {
  // Three outcomes: answered as expected, sent with another result, or not sent at all.
  const char* mark = step.ok ? "[ok]    " : (step.ran ? "[FAILED]" : "[skipped]");
  std::cout << "  " << mark << " " << step.title << "  " << step.command;
  if (step.ran && !step.code.empty()) std::cout << "  code " << step.code << "  " << step.msg;
  std::cout << "\n";
  for (const demo::DemoFigure& f : step.figures) {
    if (f.value.empty()) continue;
    std::cout << "             " << f.label << ": " << f.value << "\n";
  }
  if (!step.ok) std::cout << "             problem: " << step.problem << "\n";
  if (verbose && step.ran) {
    std::cout << "             request: " << step.request << "\n";
    std::cout << "             reply:   " << step.reply << "\n";
  }
}

// The claim ids the demo's settlements answered, in the order of the
// visits.
std::vector<int64_t> SettledClaims(const demo::DemoReport& report) {
  std::vector<int64_t> ids;
  for (const demo::DemoVisit& visit : report.visits) {
    for (const demo::DemoStep& step : visit.steps) {
      for (const demo::DemoFigure& figure : step.figures) {
        // The label must match the lifecycle's wording exactly; if it changes there, no claim is
        // found and no slip is written, without an error.
        if (figure.label != "claim id (bxid)" || figure.value.empty()) continue;
        // A value that is no number, or is zero or negative, is passed over.
        const std::optional<Decimal> id = Decimal::Parse(figure.value);
        if (id && id->Sign() > 0) ids.push_back(Value(*id).as_integer().value_or(0));
      }
    }
  }
  return ids;
}

// Writes the slip of each claim as slip-<bxid>.html into `folder`; false
// with a message at the first that cannot be written.
bool WriteSlips(Transaction& reader, const std::vector<int64_t>& claims, const fs::path& folder) {
  // Stops at the first failure; slips written before it stay in the folder.
  for (const int64_t bxid : claims) {
    Result<insight::ClaimExplanation> e = insight::ExplainClaim(reader, {bxid, std::nullopt});
    if (!e.ok()) {
      std::cerr << "zanq demo: the slip of claim " << bxid << ": " << e.error() << "\n";
      return false;
    }
    const fs::path file = folder / ("slip-" + std::to_string(bxid) + ".html");
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << insight::SettlementSlipHtml(*e);
    // Closing first flushes the buffer, so the test below also catches a write that fails only at
    // the end, as on a full disk.
    out.close();
    if (!out) {
      std::cerr << "zanq demo: cannot write " << file.string() << "\n";
      return false;
    }
    std::cout << "settlement slip of claim " << bxid << ": " << file.string() << "\n";
  }
  return true;
}

}  // namespace

// Runs in a fixed order: check the INI files, create and seed the database, write the INI files,
// run the lifecycle inside the working folder, write the slips, then sum up. Each stage uses what
// the one before left, and a failure before the lifecycle ends the run with its own exit code.
int RunDemo(const DemoOptions& options) {
  // Declared first so that it is destroyed last: the folder goes only after the session on the
  // database inside it has been destroyed. It stays empty when the operator named a database file.
  std::optional<TemporaryFolder> temporary;
  fs::path database;
  if (options.db_file.empty()) {
    temporary.emplace();
    if (temporary->path().empty()) {
      std::cerr << "zanq demo: cannot create a temporary folder\n";
      return kExitUnreachable;
    }
    database = temporary->path() / "zanq_demo.db";
  } else {
    std::error_code ec;
    // Made absolute because the process changes its folder later, and because a bare "demo.db"
    // would have an empty parent_path().
    database = fs::absolute(options.db_file, ec);
    if (ec) database = options.db_file;
    if (!fs::is_directory(database.parent_path(), ec)) {
      std::cerr << "zanq demo: folder " << database.parent_path().string() << " does not exist\n";
      return kExitUnreachable;
    }
  }
  // The working folder holds the INI files and the request copies ("log").
  const fs::path work = database.parent_path();
  // Both files are checked before anything is created or written, so a refusal leaves the folder
  // as it was.
  for (const char* name : {"qelm.ini", "qelm_zan.ini"}) {
    if (options.force || DemoMayWrite(work / name)) continue;
    std::cerr << "zanq demo: " << (work / name).string()
              << " exists and was not written by the demo; it is left as it is (choose another "
                 "folder for --db, or give --force to replace it)\n";
    return kExitUsage;
  }

  DatabaseTarget target;
  target.sqlite_file = database.string();
  // The demo creates its database by design (an existing one is used).
  if (Status made = CreateSqliteDatabase(target.sqlite_file); !made.ok()) {
    std::cerr << "zanq demo: " << made.message() << "\n";
    return kExitUnreachable;
  }
  std::unique_ptr<Transaction> reader = OpenTarget(target);
  if (!reader) return kExitUnreachable;
  bool seeded_now = false;
  if (!PrepareDatabase(*reader, seeded_now)) return kExitRefused;
  std::cout << "database: " << database.string()
            << (seeded_now ? "" : " (its demo data is used as it stands)") << "\n";

  // The mark goes in as the first line, which is what lets DemoMayWrite accept these files on the
  // next run.
  for (const char* name : {"qelm.ini", "qelm_zan.ini"}) {
    IniOptions ini;
    ini.target = target;
    ini.out_file = (work / name).string();
    ini.first_line = kDemoIniMark;
    if (int written = RunIni(ini); written != kExitDone) return written;
  }
  std::cout << "working folder: " << work.string() << " (qelm.ini, qelm_zan.ini, log/)\n";

  demo::DemoReport report;
  {
    DirectoryScope scope(work);
    if (!scope.entered()) {
      std::cerr << "zanq demo: cannot enter " << work.string() << "\n";
      return kExitUnreachable;
    }
    // Declared after `scope`, so the service is destroyed while the process is still in the
    // working folder; only then does the scope go back.
    n_qelm_dll service;
    report = demo::RunDemoLifecycle(service, *reader);
  }
  // The slips go beside a database the operator keeps.
  const bool slips_written =
      temporary || WriteSlips(*reader, SettledClaims(report), database.parent_path());
  // Has to follow WriteSlips, which reads the claims through this session. In a temporary folder
  // no slips are written and slips_written is simply true.
  reader->Disconnect();

  int steps = 0, failed = 0, not_sent = 0;
  // Points into `report`, which must stay unchanged until the summary is printed.
  const demo::DemoStep* first_failure = nullptr;
  std::string missing;
  for (const demo::DemoVisit& visit : report.visits) {
    std::cout << "\n" << visit.title << "\n";
    for (const demo::DemoStep& step : visit.steps) {
      PrintStep(step, options.verbose);
      ++steps;
      if (step.ok) continue;
      // A step that was not sent counts in the total but not as a failure: of 10 steps with 1
      // failed and 3 not sent, the summary says "1 of 10" and ", 3 not sent".
      if (!step.ran) {
        ++not_sent;
        continue;
      }
      ++failed;
      if (first_failure == nullptr) first_failure = &step;
      // Recognised by the wording of the problem text; the second test keeps a command that fails
      // twice from being listed twice.
      if (step.problem.find("is not part of this build") != std::string::npos &&
          missing.find(step.command) == std::string::npos) {
        missing += (missing.empty() ? "" : ", ") + step.command;
      }
    }
  }
  std::cout << "\n";
  // A slip that could not be written decides the exit code only when all steps went well;
  // otherwise the failed steps are reported and kExitRefused is returned.
  if (report.ok() && !slips_written) return kExitUnreachable;
  if (report.ok()) {
    std::cout << "zanq demo: all " << steps
              << " steps answered as expected; after the refunds the claims and their negated "
                 "copies sum to zero and the account totals are back where they were\n";
    return kExitDone;
  }
  std::cout << "zanq demo: FAILED: " << failed << " of " << steps
            << " steps did not answer as expected";
  if (not_sent > 0) std::cout << ", " << not_sent << " not sent";
  if (first_failure != nullptr) {
    std::cout << " (first: " << first_failure->title << ", " << first_failure->command << ": "
              << first_failure->problem << ")";
  }
  std::cout << "\n";
  if (!missing.empty())
    std::cout << "zanq demo: services missing from this build: " << missing << "\n";
  return kExitRefused;
}

}  // namespace zanq::cli
