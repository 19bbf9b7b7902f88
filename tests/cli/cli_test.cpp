// The zanq command as an operator meets it: exit codes, the error lines,
// settings, connection failures, the demo's INI files, `doctor` on a good
// and a broken set-up, `commands` against the command table.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli_runner.h"
#include "core/command_table.h"
#include "platform/text/codepage.h"

namespace zanq::testing {
namespace {

namespace fs = std::filesystem;

// Settings of the developer's shell must not leak into the runs.
const std::map<std::string, std::string> kCleanEnv = {
    {"ZANQ_ANSI_CODEPAGE", ""}, {"ZANQ_DIALOG_COUNTDOWN", ""}, {"ZANQ_DIALOG_MAX_RETRIES", ""},
    {"ZANQ_LOGIN_KEY", ""},     {"ZANQ_DIAGNOSTIC_LOG", ""},   {"ZANQ_MAX_REQUEST_BYTES", ""},
};

// Lays `extra` over kCleanEnv, and an entry of the same name wins. With ZANQ_DIALOG_COUNTDOWN set
// to "abc", that one variable reaches the run while the other five stay unset.
std::map<std::string, std::string> With(std::map<std::string, std::string> extra) {
  std::map<std::string, std::string> env = kCleanEnv;
  for (auto& [name, value] : extra) env[name] = value;
  return env;
}

// The attributes go in as they are, without escaping, so the caller writes them as finished XML.
// An empty string gives an xmldata element with no attributes.
std::string Request(const std::string& command, const std::string& attributes) {
  return "<Command serviceId=\"" + command +
         "\" cmdType=\"Request\"><ExtendHeader/><Body><xmldata " + attributes +
         "/></Body></Command>";
}

// ASSERT_EQ returns only from the function it stands in. Kept in this helper, a failed statement
// still lets RunSql go on and close the database.
void ExpectSQLite(int rc, sqlite3* db) { ASSERT_EQ(rc, SQLITE_OK) << sqlite3_errmsg(db); }

// One call may hold several statements separated by semicolons; sqlite3_exec runs them in order
// and stops at the first error. sqlite3_open creates a file that is missing, so `file` should name
// an existing database.
void RunSql(const std::string& file, const std::string& sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  ExpectSQLite(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), db);
  sqlite3_close(db);
}

// Every file below `dir` with its size and modification time.
std::map<std::string, std::pair<uintmax_t, fs::file_time_type>> Snapshot(const fs::path& dir) {
  std::map<std::string, std::pair<uintmax_t, fs::file_time_type>> files;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    // Folders are recorded too, with size 0 because file_size is meant for regular files. A new
    // file therefore shows up as a new key, and usually also as a changed time of the subfolder
    // that holds it.
    uintmax_t size = entry.is_regular_file() ? entry.file_size() : 0;
    files[entry.path().string()] = {size, entry.last_write_time()};
  }
  return files;
}

// A folder set up as an operator would: a demo database and its two INI
// files (zanq init --demo, zanq ini).
class DemoSetup {
 public:
  // The order matters: `ini` refuses a database that does not exist, so `init` has to create it
  // first. The checks are EXPECT because gtest's ASSERT macros cannot be used in a constructor;
  // after a failure here the test body still runs.
  DemoSetup() {
    CliRun init = RunZanq({"init", "--db", db(), "--demo"}, kCleanEnv);
    EXPECT_EQ(init.exit_code, 0) << init.err;
    for (const char* name : {"qelm.ini", "qelm_zan.ini"}) {
      CliRun ini = RunZanq({"ini", "--db", db(), "--out", folder / name}, kCleanEnv);
      EXPECT_EQ(ini.exit_code, 0) << ini.err;
    }
  }
  std::string db() const { return folder / "zanq.db"; }
  std::string dir() const { return folder.path().string(); }
  // Owns everything the set-up wrote, and the tests put their request files here too. It goes away
  // with the DemoSetup, so no test sees another's database or log.
  TempFolder folder;
};

TEST(CliExitCodes, EveryOutcomeHasItsCodeAndItsLine) {
  TempFolder scratch;
  struct Case {
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    int exit_code;
    std::string line;  // expected in standard error (or output for 0)
  };
  // Code 2 marks arguments or settings that are refused, code 3 a file, folder or database that
  // cannot be reached. The settings are tried with `commands`, which needs neither a database nor
  // INI files, so nothing but the setting can make the run fail. Missing paths lie inside the
  // fresh scratch folder, which guarantees that they do not exist.
  const std::vector<Case> cases = {
      {{"--version"}, {}, 0, "zanq 0."},
      {{"--help"}, {}, 0, "3  the database or a file could not be reached"},
      {{"frobnicate"}, {}, 2, "unknown subcommand 'frobnicate'"},
      {{}, {}, 2, "subcommand"},
      {{"exec"}, {}, 2, "file is required"},
      {{"exec", "--no-such-option", "x"}, {}, 2, "--no-such-option"},
      {{"init", "--print-sql", "oracle"}, {}, 2, "unknown dialect 'oracle'"},
      {{"call", "f_nothing", "x"}, {}, 2, "no method named 'f_nothing'"},
      {{"exec", scratch / "missing.xml"}, {}, 3, "cannot read " + (scratch / "missing.xml")},
      {{"exec", scratch.path().string()}, {}, 3, "it is a folder"},
      {{"--countdown", "-1", "commands"}, {}, 2, "--countdown"},
      {{"--retries", "x", "commands"}, {}, 2, "--retries"},
      {{"commands"}, {{"ZANQ_DIALOG_COUNTDOWN", "abc"}}, 2, "ZANQ_DIALOG_COUNTDOWN=abc"},
      {{"commands"}, {{"ZANQ_DIALOG_MAX_RETRIES", "-5"}}, 2, "ZANQ_DIALOG_MAX_RETRIES=-5"},
      {{"commands"},
       {{"ZANQ_ANSI_CODEPAGE", "NO-SUCH-PAGE"}},
       2,
       "ZANQ_ANSI_CODEPAGE=NO-SUCH-PAGE"},
      {{"commands"}, {{"ZANQ_LOGIN_KEY", "Abc12"}}, 2, "ZANQ_LOGIN_KEY"},
      // Below the least size, or a sign that strtoull would wrap to a huge one.
      {{"commands"}, {{"ZANQ_MAX_REQUEST_BYTES", "512"}}, 2, "ZANQ_MAX_REQUEST_BYTES=512"},
      {{"commands"}, {{"ZANQ_MAX_REQUEST_BYTES", "-1"}}, 2, "ZANQ_MAX_REQUEST_BYTES=-1"},
      {{"init", "--db", scratch / "no/such/folder/x.db"}, {}, 3, "does not exist"},
      {{"demo", "--db", scratch / "no/such/folder/x.db"}, {}, 3, "does not exist"},
      // Only init and demo create a database; ini names an existing one.
      {{"ini", "--db", scratch / "missing.db"}, {}, 3, "does not exist (create it with zanq init)"},
      {{"doctor", "--dir", scratch / "nowhere"}, {}, 3, "cannot enter"},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& a : c.args) shown += a + " ";
    SCOPED_TRACE("zanq " + shown);
    // Only the variables of the case itself are set; the rest of the settings are cleared, so a
    // value in the developer's shell cannot change the exit code.
    CliRun run = RunZanq(c.args, With(c.env));
    EXPECT_EQ(run.exit_code, c.exit_code) << run.out << run.err;
    // Results are expected on standard output and complaints on standard error, so a message sent
    // to the wrong stream fails the case even when its exit code is right.
    const std::string& where = c.exit_code == 0 ? run.out : run.err;
    EXPECT_NE(where.find(c.line), std::string::npos) << where;
  }
}

TEST(CliExitCodes, ABadLoginKeyIsNotEchoed) {
  // Other bad settings are reported as NAME=value, as in the table above. For the login key the
  // message may give the name but not the value.
  CliRun run = RunZanq({"commands"}, With({{"ZANQ_LOGIN_KEY", "secretkey"}}));
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_EQ(run.err.find("secretkey"), std::string::npos) << run.err;
}

TEST(CliExec, TheAnswersCodeDecidesTheExitCode) {
  DemoSetup setup;
  struct Case {
    std::string name;
    std::string request;
    int exit_code;
    std::string in_answer;
  };
  // The exit code follows the code attribute of the answer: 1 gives 0, a negative one gives 1. An
  // answer without a code counts as success, which is why the unlisted name exits with 0. The
  // malformed message also exits with 1 rather than 2, because it still gets a regular answer,
  // with code -1.
  const std::vector<Case> cases = {
      {"answered with code 1",
       Request("GetResult_Zan", "djid=\"1\" yybh=\"130534001\" operator=\"op\""), 0, "code=\"1\""},
      {"refused by the service", Request("Mzdj_Zan", "yybh=\"130534001\" operator=\"op\""), 1,
       "code=\"-"},
      {"an unlisted name: the reply has no code", Request("NoSuch_Zan", ""), 0,
       "cmdType=\"Response\""},
      {"a file that is no command message: is_execute's error answer", "<Command serviceId=", 1,
       "code=\"-1\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteWholeFile(setup.folder / "request.xml", c.request);
    CliRun run = RunZanq({"exec", "--dir", setup.dir(), setup.folder / "request.xml"}, kCleanEnv);
    EXPECT_EQ(run.exit_code, c.exit_code) << run.out << run.err;
    // Even a refusal is an answer, so it is looked for on standard output and not among the error
    // lines.
    EXPECT_NE(run.out.find(c.in_answer), std::string::npos) << run.out;
  }
}

TEST(CliCall, DirectCallsTakeTheirArgumentsInTheMembersTypes) {
  DemoSetup setup;
  struct Case {
    std::string name;
    std::vector<std::string> args;
    int exit_code;
    std::string out, err;
  };
  // The arguments arrive as text and are converted to the types the member declares; a text that
  // does not convert, or a wrong count, exits with 2. 4294967296 is 2 to the power of 32, so it
  // does not fit a 32-bit long and must be refused, not wrapped around to 0. For a wrong count the
  // message is the usage line with the parameter names and types.
  const std::vector<Case> cases = {
      {"the institution class of a hospital", {"get_jglb", "130534001"}, 0, "2\n", ""},
      {"a gated call runs on a connected object", {"f_getjzxh", "999", "1"}, 0, "1\n", ""},
      {"a by-reference argument is printed back",
       {"computefylj_bybcxm", "2026", "1", "0", "0"},
       0,
       "adc_sjbcje=0\n",
       ""},
      {"a number that is not one",
       {"f_getshje", "abc"},
       2,
       "",
       "zanq call: f_getshje: al_bxid must be long, not 'abc'"},
      {"a long out of range", {"f_getshje", "4294967296"}, 2, "", "must be long"},
      {"the wrong number of arguments",
       {"f_getjzxh", "1"},
       2,
       "",
       "zanq call f_getjzxh <al_bxid:long> <ai_type:int>"},
      {"a request method needs its file", {"get_result"}, 2, "", "takes one request file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"call", "--dir", setup.dir()};
    // The options of `call` come first, then the method name, then its arguments in declared
    // order.
    args.insert(args.end(), c.args.begin(), c.args.end());
    CliRun run = RunZanq(args, kCleanEnv);
    EXPECT_EQ(run.exit_code, c.exit_code) << run.out << run.err;
    // An empty expected text is found at position 0 of any output, so a case that leaves `out` or
    // `err` empty does not check that stream.
    EXPECT_NE(run.out.find(c.out), std::string::npos) << run.out;
    EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
  }
}

TEST(CliExec, AMissingDatabaseIsAConnectionFailureAndStaysMissing) {
  DemoSetup setup;
  // The INI files stay and still name the deleted database, so the run gets as far as connecting
  // and fails there.
  fs::remove(setup.db());
  WriteWholeFile(setup.folder / "request.xml",
                 Request("GetResult_Zan", "djid=\"1\" yybh=\"130534001\" operator=\"op\""));
  CliRun run = RunZanq({"exec", "--dir", setup.dir(), setup.folder / "request.xml"}, kCleanEnv);
  EXPECT_EQ(run.exit_code, 3) << run.out << run.err;
  EXPECT_NE(run.err.find("does not exist (数据库文件不存在)"), std::string::npos) << run.err;
  // SQLite creates a missing file by default. An empty database left behind would turn the clear
  // "does not exist" of the next run into errors about missing tables.
  EXPECT_FALSE(fs::exists(setup.db()));
}

TEST(CliExec, RequestsAreReadInTheEncodingTheyDeclareAndCopiesReplay) {
  DemoSetup setup;
  const std::string request =
      Request("GetResult_Zan", "djid=\"流水1\" yybh=\"130534001\" operator=\"张三\"");
  // Starts with the little-endian byte order mark FF FE, so each code unit below goes out low byte
  // first. The character 流, U+6D41, becomes 41 6D.
  std::string utf16 = "\xFF\xFE";
  for (char16_t u : Utf8ToUtf16(request)) {
    utf16.push_back(static_cast<char>(u & 0xFF));
    utf16.push_back(static_cast<char>(u >> 8));
  }
  struct Case {
    std::string name;
    std::string bytes;
    std::string in_answer;
  };
  // The first three cases carry the same request in different encodings and must get the same
  // answer with the serial 流水1 intact, which shows that the text was decoded and not merely
  // accepted. GBK bytes without a declaration are taken as UTF-8 and refused instead of being
  // guessed at.
  const std::vector<Case> cases = {
      {"UTF-8", request, "没有找到流水号：流水1相关的结算记录"},
      {"GBK declared", Utf8ToCodePage("<?xml version=\"1.0\" encoding=\"GBK\"?>" + request, "GBK"),
       "没有找到流水号：流水1相关的结算记录"},
      {"UTF-16 with its mark", utf16, "没有找到流水号：流水1相关的结算记录"},
      {"GBK without a declaration", Utf8ToCodePage(request, "GBK"),
       "请求报文无法读取：command message does not parse: XML text is not valid UTF-8"},
      {"an encoding nobody knows", "<?xml version=\"1.0\" encoding=\"X-NONE\"?>" + request,
       "请求报文无法读取：the text declares the unknown encoding"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts without a log folder, so the copy counted further down can come only from
    // this case's run.
    fs::remove_all(setup.folder / "log");
    WriteWholeFile(setup.folder / "request.xml", c.bytes);
    CliRun run = RunZanq({"exec", "--dir", setup.dir(), setup.folder / "request.xml"}, kCleanEnv);
    EXPECT_NE(run.out.find(c.in_answer), std::string::npos) << run.out << run.err;
    // The "not found" answer tells the readable requests from the unreadable ones. An unreadable
    // request must exit with 1, and the replay is skipped for it.
    if (c.in_answer.find("没有找到") == std::string::npos) {
      EXPECT_EQ(run.exit_code, 1);
      continue;
    }
    EXPECT_EQ(run.exit_code, 0) << run.err;
    // The copy under log/ is replayed as it is.
    std::vector<fs::path> copies;
    for (const auto& e : fs::directory_iterator(setup.folder / "log")) copies.push_back(e.path());
    // Has to be an ASSERT: copies[0] is used next and would be out of bounds on an empty list.
    ASSERT_EQ(copies.size(), 1u);
    // The copy is passed on byte for byte, without converting it here, so it must itself be in an
    // encoding that `exec` can read. The same answer shows that no character was lost in it.
    CliRun replay = RunZanq({"exec", "--dir", setup.dir(), copies[0].string()}, kCleanEnv);
    EXPECT_EQ(replay.exit_code, 0) << replay.err;
    EXPECT_NE(replay.out.find(c.in_answer), std::string::npos) << replay.out;
  }
}

TEST(CliExec, AConnectionFailureEndsAtOnceWithTheReasonUnlessRetriesAreAsked) {
  TempFolder dir;
  // No database is needed: the INI file names a data source that does not exist, so every attempt
  // to connect fails in the same way.
  CliRun ini = RunZanq(
      {"ini", "--odbc", "DSN=zanq_no_such_dsn;UID=u;PWD=p", "--out", dir / "qelm.ini"}, kCleanEnv);
  ASSERT_EQ(ini.exit_code, 0) << ini.err;
  WriteWholeFile(dir / "request.xml",
                 Request("GetResult_Zan", "djid=\"1\" yybh=\"130534001\" operator=\"op\""));

  // No retry option is given and kCleanEnv unsets ZANQ_DIALOG_MAX_RETRIES, so this run shows the
  // default: one attempt, no mention of a retry, exit code 3.
  CliRun once = RunZanq({"exec", "--dir", dir.path().string(), dir / "request.xml"}, kCleanEnv);
  EXPECT_EQ(once.exit_code, 3) << once.out << once.err;
  EXPECT_NE(once.err.find("cannot connect to the database of qelm.ini [database]"),
            std::string::npos)
      << once.err;
  EXPECT_NE(once.err.find("SQLSTATE IM002"), std::string::npos) << once.err;  // the reason
  EXPECT_EQ(once.err.find("retry"), std::string::npos) << once.err;
  // The message names the INI file and its section but must not repeat the password from the
  // connection string.
  EXPECT_EQ(once.err.find("PWD=p"), std::string::npos) << once.err;

  // --retries and --countdown belong to zanq itself and stand before the subcommand. A countdown
  // of 0 keeps the test from waiting between attempts.
  CliRun retried = RunZanq({"--retries", "2", "--countdown", "0", "exec", "--dir",
                            dir.path().string(), dir / "request.xml"},
                           kCleanEnv);
  EXPECT_EQ(retried.exit_code, 3) << retried.err;
  EXPECT_NE(retried.err.find("retry 2 of 2"), std::string::npos) << retried.err;
  EXPECT_NE(retried.err.find("giving up after 2 retries"), std::string::npos) << retried.err;

  // A missing INI file is a file that cannot be reached too.
  fs::remove(dir / "qelm.ini");
  CliRun no_ini = RunZanq({"exec", "--dir", dir.path().string(), dir / "request.xml"}, kCleanEnv);
  EXPECT_EQ(no_ini.exit_code, 3) << no_ini.err;
  EXPECT_NE(no_ini.err.find("配置文件[qelm.ini]不存在"), std::string::npos) << no_ini.err;
}

TEST(CliDemo, NeverReplacesAnIniFileItDidNotWrite) {
  TempFolder dir;
  // A file with an operator's own content. The text is kept so that the comparison after the
  // refused run can show that not a byte of it changed.
  const std::string own = "[database]\r\nDBMS=ODBC\r\n; the county's own settings\r\n";
  WriteWholeFile(dir / "qelm_zan.ini", own);

  CliRun refused = RunZanq({"demo", "--db", dir / "demo.db"}, kCleanEnv);
  // The file can be reached but must not be replaced, hence 2 and not 3.
  EXPECT_EQ(refused.exit_code, 2) << refused.out << refused.err;
  EXPECT_NE(refused.err.find("qelm_zan.ini exists and was not written by the demo"),
            std::string::npos)
      << refused.err;
  EXPECT_EQ(ReadWholeFile(dir / "qelm_zan.ini"), own);
  // The refusal has to come before anything is created. Otherwise a refused demo would leave a
  // database or half of the INI pair behind.
  EXPECT_FALSE(fs::exists(dir / "demo.db"));
  EXPECT_FALSE(fs::exists(dir / "qelm.ini"));

  // --force is the operator's consent to lose the file, so the same command now succeeds and the
  // old text is gone.
  CliRun forced = RunZanq({"demo", "--db", dir / "demo.db", "--force"}, kCleanEnv);
  EXPECT_EQ(forced.exit_code, 0) << forced.out << forced.err;
  EXPECT_NE(ReadWholeFile(dir / "qelm_zan.ini"), own);

  // Its own files it replaces on the next run.
  CliRun again = RunZanq({"demo", "--db", dir / "demo.db"}, kCleanEnv);
  EXPECT_EQ(again.exit_code, 0) << again.out << again.err;
}

TEST(CliDoctor, AGoodSetUpPassesAndNothingIsWritten) {
  DemoSetup setup;
  // Taken once the set-up is complete, so any difference at the end was made by `doctor`.
  auto before = Snapshot(setup.folder.path());
  CliRun run = RunZanq({"doctor", "--dir", setup.dir()}, kCleanEnv);
  EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
  EXPECT_EQ(run.out.find("✗"), std::string::npos) << run.out;
  // These are only the beginnings of the expected lines. Counts and details after them may change
  // with the schema or the parameters without breaking the test.
  for (const char* line :
       {"✓ qelm.ini: connected", "✓ qelm_zan.ini: connected", "✓ schema: all", "✓ parameters: all",
        "✓ code page CP936", "✓ log/: missing, created on the first"}) {
    EXPECT_NE(run.out.find(line), std::string::npos) << line << "\n" << run.out;
  }
  // Comparing the maps catches added, removed and rewritten files alike. `doctor` reports the
  // missing log folder but must not create it.
  EXPECT_EQ(Snapshot(setup.folder.path()), before);
  EXPECT_FALSE(fs::exists(setup.folder / "log"));
}

TEST(CliDoctor, ABrokenSetUpIsListedWithAFixForEachFailure) {
  DemoSetup setup;
  // A table gone, a parameter not set, one INI file missing.
  RunSql(setup.db(), "DROP TABLE NB_BXJL; DELETE FROM GY_XTCS WHERE CSMC = 'KZMS';");
  fs::remove(setup.folder / "qelm_zan.ini");
  // Taken after the damage, so the comparison below measures `doctor` alone and would reveal a
  // repair made on the quiet.
  auto before = Snapshot(setup.folder.path());

  CliRun run = RunZanq({"doctor", "--dir", setup.dir()}, kCleanEnv);
  EXPECT_EQ(run.exit_code, 3) << run.out;  // a file cannot be reached
  for (const char* line : {"✓ qelm.ini: connected", "✗ schema: 1 missing: NB_BXJL",
                           "✗ parameters: 1 not set in "
                           "GY_XTCS: KZMS",
                           "✗ qelm_zan.ini: missing"}) {
    EXPECT_NE(run.out.find(line), std::string::npos) << line << "\n" << run.out;
  }
  size_t failures = 0, fixes = 0;
  // Stepping on by one byte counts each mark once: ✗ takes three bytes in UTF-8, and a match
  // cannot begin at its second or third.
  for (size_t at = run.out.find("✗"); at != std::string::npos; at = run.out.find("✗", at + 1)) {
    ++failures;
  }
  for (size_t at = run.out.find("fix: "); at != std::string::npos;
       at = run.out.find("fix: ", at + 1)) {
    ++fixes;
  }
  // Equal counts mean one "fix: " for each ✗. The lines checked above already make sure that there
  // are failures to count, so this cannot pass as 0 equal to 0.
  EXPECT_EQ(failures, fixes) << run.out;
  // Neither the missing parameter's default nor anything else was written.
  EXPECT_EQ(Snapshot(setup.folder.path()), before);

  // A bad setting and a database file that is gone.
  fs::remove(setup.db());
  // The database is removed only now, because the schema and parameter findings above need one
  // that can be opened. The message must give the full path, and looking for the file must not
  // create it.
  CliRun gone = RunZanq({"doctor", "--dir", setup.dir()}, kCleanEnv);
  EXPECT_EQ(gone.exit_code, 3) << gone.out;
  EXPECT_NE(gone.out.find("✗ qelm.ini: the SQLite database " + setup.db() + " does not exist"),
            std::string::npos)
      << gone.out;
  EXPECT_FALSE(fs::exists(setup.db()));
}

TEST(CliCommands, ListsEveryCommandOfTheTableWithItsServiceAndWhetherItIsServed) {
  CliRun run = RunZanq({"commands"}, kCleanEnv);
  ASSERT_EQ(run.exit_code, 0) << run.err;
  std::istringstream lines(run.out);
  // Maps the first word of each output line to the whole line, so the checks below do not depend
  // on the order in which the commands are listed.
  std::map<std::string, std::string> listed;
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string name;
    words >> name;
    listed[name] = line;
  }
  for (const DispatchedCommand& command : DispatchedCommands()) {
    SCOPED_TRACE(command.name);
    // Stops the test here if the name is absent; the lookup with [] below would otherwise add an
    // empty line and fail with a misleading message.
    ASSERT_TRUE(listed.count(command.name)) << run.out;
    const std::string& line = listed[command.name];
    EXPECT_NE(line.find(command.served ? " served " : " not served "), std::string::npos) << line;
    std::istringstream words(line);
    std::string name, method;
    words >> name >> method;
    // The second word is the method that serves the command, and "?" is printed for one without a
    // description. A command added to the table but not described for the listing is caught here.
    EXPECT_NE(method, "?") << "no description for " << command.name
                           << " in cli/commands_command.cpp";
  }
  for (const ForwardingPrefix& prefix : ForwardingPrefixes()) {
    // Prefixes are listed with the literal text "<name>" attached and no blank between, so the two
    // form a single first word and can be found as a key.
    EXPECT_TRUE(listed.count(prefix.prefix + "<name>")) << run.out;
  }
}

}  // namespace
}  // namespace zanq::testing
