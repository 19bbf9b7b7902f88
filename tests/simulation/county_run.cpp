/*
 * Runs the county simulation: it seeds a test database, forks one process per client for each
 * round, and has the auditor compare the database with the clients' journals after the round. The
 * journals are the only way the parent learns what a client sent; they feed the audit, the restart
 * of a crashed client and the final counts. Setup has a fixed order: schema, login, seed data,
 * ledger triggers, planted fault, then the optional server, then the clients. Processes are forked
 * only while the setup connection is closed. The first round with an audit violation is the last
 * one run.
 */
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <thread>

#include "common/server_time.h"
#include "platform/desktop/desktop.h"
#include "schema/create_schema.h"
#include "server/credentials.h"
#include "simulation/county.h"
#include "simulation/county_auditor.h"
#include "simulation/county_client.h"
#include "simulation/county_ledger.h"
#include "simulation/county_seed.h"
#include "support/serve_process.h"
#include "support/service_fixture.h"
#include "support/test_db.h"

namespace zanq::county {
namespace {

// The trigger of the planted fault: every fifth increase of a family's
// outpatient cost total is undone, as a service that skipped the update
// would leave it.
Status PlantFault(Transaction& s, bool postgres) {
  // Both variants fire while NB_BXJL holds 1, 6, 11 and so on rows. PostgreSQL can change NEW in a
  // BEFORE trigger; SQLite cannot, so there an AFTER trigger writes the old total back. That inner
  // update lowers MZFYZE, so the WHEN condition is false for it and it does not set off another
  // one.
  if (postgres) {
    s.ExecuteImmediate(
        "CREATE FUNCTION planted_skip() RETURNS trigger AS $$ BEGIN "
        "IF NEW.MZFYZE > OLD.MZFYZE AND (SELECT count(*) FROM NB_BXJL) % 5 = 1 THEN "
        "NEW.MZFYZE := OLD.MZFYZE; END IF; RETURN NEW; END $$ LANGUAGE plpgsql");
    // The trigger is created only if the function was, so that SQLErrText still holds the first
    // failure for the message below.
    if (s.SQLCode == 0) {
      s.ExecuteImmediate(
          "CREATE TRIGGER planted_skip BEFORE UPDATE ON NB_JTZH FOR EACH ROW "
          "EXECUTE FUNCTION planted_skip()");
    }
  } else {
    s.ExecuteImmediate(
        "CREATE TRIGGER planted_skip AFTER UPDATE OF MZFYZE ON NB_JTZH "
        "WHEN NEW.MZFYZE > OLD.MZFYZE AND (SELECT count(*) FROM NB_BXJL) % 5 = 1 "
        "BEGIN UPDATE NB_JTZH SET MZFYZE = OLD.MZFYZE WHERE rowid = NEW.rowid; END");
  }
  if (s.SQLCode != 0) return Status::Error("planting the fault failed: " + s.SQLErrText);
  return Status::Ok();
}

// Ends the server process of one client's connection, as a dropped network
// link would. True when one was ended.
bool DropConnection(Transaction& s, std::mt19937_64& rng) {
  // The query leaves out the session that asks, which must survive to end others, as well as
  // background processes and sessions of other databases. With no client connected the list is
  // empty and nothing is dropped.
  Result<RowSet> pids = s.Query(
      "SELECT pid FROM pg_stat_activity WHERE datname = current_database() AND "
      "pid <> pg_backend_pid() AND backend_type = 'client backend'");
  if (!pids.ok() || pids->rows.empty()) return false;
  const Value& pid = pids->rows[rng() % pids->rows.size()][0];
  Value ended;
  s.SelectInto("SELECT pg_terminate_backend(CAST(? AS INTEGER))", {pid}, {&ended});
  return s.SQLCode == 0;
}

// A live client process with the plan it was started from, kept so that a successor can be given
// the same plan with a later first_seq.
struct Running {
  ClientPlan plan;
  pid_t pid = -1;
};

// Forks a client and returns its pid to the parent, or -1 when the fork failed. Only the parent
// returns from here; the child ends inside this function.
pid_t Spawn(const ClientPlan& plan, const County& county, testing::TestDatabase& db) {
  // Text still buffered at the fork would be copied into the child and printed twice.
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid != 0) return pid;
  // The client: its own service object, sessions and dialog answers.
  (void)SetDesktop(std::make_unique<ScriptedDesktop>([](const std::string&) { return "Abort"; }));
  int rc = RunClient(plan, county, [&db] { return db.Connect(); });
  std::fflush(nullptr);
  // _exit skips the destructors and exit handlers copied from the parent, so the child cannot tear
  // down the test database or server that the parent still uses. It also skips flushing stdio,
  // hence the fflush before it.
  _exit(rc);
}

// The first sequence number not yet in the client's journal, never below `from`. With from 40 and
// a last entry 57 it gives 58; with an empty journal, or one that ends at 39, it gives 40.
int Sent(const std::string& journal, int client, int from) {
  int last = from - 1;
  for (const JournalEntry& e : ReadJournals({journal})) {
    (void)client;
    last = std::max(last, e.seq);
  }
  return last + 1;
}

// One simulation, used for a single Go(). The object lives in the parent; each forked client works
// on its own copy of the memory, so what a client changes here never reaches the report.
class Run {
 public:
  explicit Run(const CountyOptions& o) : o_(o), rng_(o.seed) {}

  // Enters the test database's folder for the length of the run. Simulate() has many early
  // returns, so the change back is made here, where each of them passes.
  CountyReport Go() {
    db_ = std::make_unique<testing::TestDatabase>(o_.backend);
    if (!db_->status().ok()) return Error("no test database: " + db_->status().message());
    std::error_code ec;
    previous_dir_ = std::filesystem::current_path(ec);
    std::filesystem::current_path(db_->dir(), ec);
    if (ec) return Error("cannot enter " + db_->dir() + ": " + ec.message());
    CountyReport report = Simulate();
    std::filesystem::current_path(previous_dir_, ec);
    return report;
  }

 private:
  CountyReport Error(std::string what) {
    report_.error = std::move(what);
    return report_;
  }

  CountyReport Simulate() {
    (void)SetDesktop(std::make_unique<ScriptedDesktop>([](const std::string&) { return "Abort"; }));
    for (const char* ini : {"qelm.ini", "qelm_zan.ini"}) {
      Status st = testing::WriteServiceIni(*db_, ini);
      if (!st.ok()) return Error(st.message());
    }
    {
      // This connection is closed before the first fork. A database connection must not be shared
      // between parent and child, so new setup work belongs inside this block.
      std::unique_ptr<Transaction> s = db_->Connect();
      if (!s->connected()) return Error("cannot connect: " + s->SQLErrText);
      Status st = CreateSchema(*s);
      if (st.ok()) st = testing::SeedStoredLogin(*db_, *s);
      if (!st.ok()) return Error(st.message());
      const int year = gf_server_date(*s).year();
      Result<County> county = SeedCounty(*s, year, o_.clients, o_.families);
      if (!county.ok()) return Error("seeding the county: " + county.status().message());
      county_ = std::move(county).value();
      if (Status ledger = InstallLedger(*s, db_->is_postgres()); !ledger.ok()) {
        return Error(ledger.message());
      }
      // Planted after seeding, so the trigger cannot touch the starting totals and only the
      // clients' requests can set it off.
      if (o_.planted != PlantedFault::kNone) {
        Status planted = PlantFault(*s, db_->is_postgres());
        if (!planted.ok()) return Error(planted.message());
      }
      s->Disconnect();
    }
    for (int c = 0; c < o_.clients; ++c) {
      journals_.push_back(db_->dir() + "/journal-" + std::to_string(c) + ".tsv");
    }
    if (!o_.zanq_command.empty()) {
      if (std::string error = StartServer(); !error.empty()) return Error(error);
    }
    // Integer division, with at least one request per client and round. 1000 requests over 4
    // rounds and 3 clients give 83 each, 996 in all; 5 requests over the same rounds and clients
    // give 1 each, 12 in all.
    const int per_round = std::max(1, o_.requests / (o_.rounds * o_.clients));
    for (int round = 0; round < o_.rounds; ++round) {
      // The scheme office switches the case-group mode between rounds:
      // quota mode (claims of type 2, in the accounts) in the even rounds,
      // case-group mode (type 4, outside them) in the odd ones.
      // Every fourth round the card mode is one card per person (each
      // person's own account decides) instead of one per household.
      RoundRules rules;
      rules.card_mode = round % 4 == 3 ? 1 : 2;
      {
        std::unique_ptr<Transaction> s = db_->Connect();
        Status mode = SetCountyParameter(*s, "DBZJSMODEL", round % 2 == 0 ? "1" : "2");
        if (mode.ok()) mode = SetCountyParameter(*s, "KZMS", std::to_string(rules.card_mode));
        // Read before the clients start, so the auditor can tell registrations from earlier
        // rounds, made under other modes, from those of this round.
        rules.earlier = RegistrationKeys(*s);
        s->Disconnect();
        if (!mode.ok()) return Error("setting the round's modes: " + mode.message());
      }
      const auto start = std::chrono::steady_clock::now();
      // The sequence ranges are half open and follow on from each other: with 83 per round, round
      // 0 covers 0 to 82 and round 1 covers 83 to 165. The restart falls in the middle round, for
      // 4 rounds the one with index 2.
      RunRound(round * per_round, (round + 1) * per_round,
               o_.restart_server && server_ && round == o_.rounds / 2);
      report_.seconds +=
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      // The journals grow over the whole run, so each audit sees the requests of all rounds so
      // far. Reading them here relies on RunRound() having waited for every client.
      std::vector<JournalEntry> journal = ReadJournals(journals_);
      std::unique_ptr<Transaction> s = db_->Connect();
      AuditResult audit = Audit(*s, county_, journal, rules);
      s->Disconnect();
      report_.checks += audit.checks;
      // Only audit violations stop the rounds. Those that RunRound() records, such as a client
      // that ended abnormally, stay in the report while the run goes on.
      if (!audit.violations.empty()) {
        Describe(audit, journal, round);
        break;
      }
    }
    if (server_ && server_->Terminate() != 0) {
      report_.violations.push_back("the component server did not stop cleanly on SIGTERM");
    }
    Count(ReadJournals(journals_));
    if (!o_.keep_dir.empty()) Keep();
    return report_;
  }

  // The component server on a free loopback port, one worker per client and
  // a bearer token per hospital. "" when it runs; otherwise why not.
  std::string StartServer() {
    const std::string credentials = db_->dir() + "/credentials";
    {
      // The inner block closes the file, and so writes it out, before the server is started with
      // it. The file holds the hash of each token; the client sends the token itself.
      std::ofstream out(credentials);
      for (const CountyHospital& h : county_.hospitals) {
        out << h.yybh << " " << server::Sha256Hex(Token(h)) << "\n";
      }
    }
    // The listen address must stay the last element, because it is replaced through back() below.
    // On the first start the port is 0, which lets the system choose a free one; Port() then tells
    // which.
    server_args_ = {
        "--dir",         db_->dir(),  "--threads", std::to_string(o_.clients),
        "--credentials", credentials, "--listen",  "127.0.0.1:" + std::to_string(server_port_)};
    server_ = std::make_unique<testing::ServeProcess>(o_.zanq_command, server_args_,
                                                      db_->dir() + "/serve.out");
    server_port_ = server_->Port();
    if (server_port_ == 0) return "the component server did not start (see serve.out)";
    // A restart binds the same port again.
    server_args_.back() = "127.0.0.1:" + std::to_string(server_port_);
    return "";
  }

  static std::string Token(const CountyHospital& h) { return "county-token-" + h.yybh; }

  // Stops the server while the clients run (it finishes what it has) and
  // starts it again on the same port; the clients wait for it.
  void RestartServer() {
    if (server_->Terminate() != 0) {
      report_.violations.push_back("the component server did not stop cleanly on SIGTERM");
    }
    // The old server has been terminated above, so its port can be bound again. The clients hold a
    // URL with that port and would not find a server on another one.
    server_ = std::make_unique<testing::ServeProcess>(o_.zanq_command, server_args_,
                                                      db_->dir() + "/serve.out");
    if (server_->Port() == 0) {
      report_.violations.push_back("the component server did not start again");
    }
    ++report_.restarts;
  }

  void RunRound(int from, int to, bool restart) {
    std::map<pid_t, Running> running;
    for (int c = 0; c < o_.clients; ++c) {
      ClientPlan plan;
      plan.index = c;
      // Wraps around when there are more clients than hospitals: with 3 hospitals, client 4 gets
      // the one at index 1. The list must not be empty.
      plan.hospital = county_.hospitals[c % county_.hospitals.size()];
      plan.seed = o_.seed;
      plan.first_seq = from;
      plan.end_seq = to;
      plan.journal = journals_[c];
      plan.hostile_percent = o_.hostile_percent;
      plan.fault_percent = o_.fault_percent;
      plan.crash_percent = o_.crash_percent;
      plan.lifecycle_only = o_.lifecycle_only;
      // Comes after the percentages are copied from the options, so it overrides whatever was
      // given for them.
      if (o_.lifecycle_only) plan.hostile_percent = plan.fault_percent = plan.crash_percent = 0;
      if (server_) {
        // Statement faults and deaths need the service in the client's
        // own process.
        plan.url = "http://127.0.0.1:" + std::to_string(server_port_);
        plan.token = Token(plan.hospital);
        plan.fault_percent = plan.crash_percent = 0;
      }
      pid_t pid = Spawn(plan, county_, *db_);
      if (pid > 0) running[pid] = {plan, pid};
    }
    // PostgreSQL: the connection drops of this round, at moments drawn from
    // the seed while the clients run.
    std::unique_ptr<Transaction> admin;
    int drops_left = db_->is_postgres() ? o_.connection_drops : 0;
    // Opened after the round's first clients are forked, so these do not inherit the connection.
    if (drops_left > 0) admin = db_->Connect();
    const auto started = std::chrono::steady_clock::now();
    while (!running.empty()) {
      int status = 0;
      pid_t pid = 0;
      for (const auto& [client_pid, r] : running) {
        // Asks for each known client by pid instead of waiting for any child, so the exit status
        // of another child process, such as a server, is not taken away from its owner. The loop
        // stops at the first one found, and the map is changed only after it.
        if (waitpid(client_pid, &status, WNOHANG) == client_pid) {
          pid = client_pid;
          break;
        }
      }
      if (pid == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // Waits 300 ms so that the clients are busy when the server stops. The flag is cleared
        // first, giving at most one restart per round.
        if (restart &&
            std::chrono::steady_clock::now() - started > std::chrono::milliseconds(300)) {
          restart = false;
          RestartServer();
        }
        // One chance in 50 at each 20 ms pause comes to about one attempt a second. An attempt
        // uses up a drop even when there was no connection to end, so report_.drops can be lower
        // than the number asked for.
        if (drops_left > 0 && admin && admin->connected() && rng_() % 50 == 0) {
          if (DropConnection(*admin, rng_)) ++report_.drops;
          --drops_left;
        }
        continue;
      }
      auto it = running.find(pid);
      if (it == running.end()) continue;
      ClientPlan plan = it->second.plan;
      running.erase(it);
      if (WIFEXITED(status) && WEXITSTATUS(status) == kCrashedExitCode) {
        // The client died at a statement: a new process takes over the
        // hospital from its next request.
        ++report_.crashes;
        // The successor continues after the last journaled request. If the dead client had
        // journaled its whole range, first_seq equals end_seq and no process is started.
        plan.first_seq = Sent(plan.journal, plan.index, plan.first_seq);
        if (plan.first_seq < plan.end_seq) {
          pid_t again = Spawn(plan, county_, *db_);
          if (again > 0) running[again] = {plan, again};
        }
      } else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        report_.violations.push_back("client " + std::to_string(plan.index) +
                                     " ended abnormally (status " + std::to_string(status) + ")");
      }
    }
    if (admin) admin->Disconnect();
  }

  // Counts what the journals hold, not what was asked for, so the figures reflect requests really
  // recorded. Settlements, refunds and deposits count only with an answer of code 1 and no hostile
  // tag.
  void Count(const std::vector<JournalEntry>& journal) {
    for (const JournalEntry& e : journal) {
      ++report_.requests;
      if (e.answered) report_.latencies[e.command].push_back(static_cast<double>(e.micros) / 1e6);
      if (e.answered && !e.code.empty()) ++report_.answered;
      if (!e.tag.empty()) ++report_.hostile;
      if (e.fault.rfind("fail:", 0) == 0) ++report_.faults;
      if (e.answered && e.code == "1" && e.tag.empty()) {
        const bool group = e.command.find("_Drgs") != std::string::npos;
        if (e.command == "FybxJs_Zan" || e.command == "FybxJs_Drgs") ++report_.settled;
        if (e.command == "ReSaveFybx_Zan" || e.command == "ReSaveFybx_Drgs") ++report_.refunded;
        // Counted on top of settled or refunded, not instead: an accepted FybxJs_Drgs raises both
        // settled and case_group. FybxYjs_Drgs is left out because it raises neither of the other
        // two.
        if (group && e.command != "FybxYjs_Drgs") ++report_.case_group;
        // An id other than "0" counts as a deposit and an empty id as a cancellation; a request
        // with "0" is counted as neither.
        if (e.command == "Gdczdj_Zan" && e.jfdjid != "0" && !e.jfdjid.empty()) ++report_.deposits;
        if (e.command == "Gdczdj_Zan" && e.jfdjid.empty()) ++report_.deposit_cancels;
      }
    }
  }

  // A violation with the requests that touched what it concerns (the
  // first of them is where to start reading).
  void Describe(const AuditResult& audit, const std::vector<JournalEntry>& journal, int round) {
    for (const Violation& v : audit.violations) {
      std::string text = "after round " + std::to_string(round + 1) + ": " + v.what;
      std::set<std::string> keys(v.djids.begin(), v.djids.end());
      keys.insert(v.bxids.begin(), v.bxids.end());
      // Many requests lack one of the ids. An empty key would match all of these and list requests
      // that have nothing to do with the violation.
      keys.erase("");
      int shown = 0;
      for (const JournalEntry& e : journal) {
        if (keys.count(e.djid) == 0 && keys.count(e.bxid) == 0 && keys.count(e.answer_bxid) == 0) {
          continue;
        }
        // At most 12 requests are listed for a violation, and the list of violations is cut at 20,
        // counting those recorded before the audit.
        if (++shown > 12) break;
        text += "\n    client " + std::to_string(e.client) + " request " + std::to_string(e.seq) +
                " " + e.command + " djid=" + e.djid + " bxid=" + e.bxid +
                (e.tag.empty() ? "" : " [" + e.tag + "]") +
                (e.fault.empty() ? "" : " {" + e.fault + "}") + " -> " +
                (e.answered ? e.code + " " + e.answer_bxid + " " + e.msg : "(no answer)");
      }
      report_.violations.push_back(std::move(text));
      if (report_.violations.size() >= 20) break;
    }
  }

  // Runs after the last round, also when an audit ended the run early, but not after a setup
  // error. Journals of the same name from an earlier run are overwritten.
  void Keep() {
    std::error_code ec;
    std::filesystem::create_directories(o_.keep_dir, ec);
    for (const std::string& j : journals_) {
      std::filesystem::copy_file(
          j, std::filesystem::path(o_.keep_dir) / std::filesystem::path(j).filename(),
          std::filesystem::copy_options::overwrite_existing, ec);
    }
  }

  // A reference, not a copy: the options must outlive this object.
  const CountyOptions& o_;
  // Drawn from only for the connection drops; the clients get the seed itself in their plan.
  std::mt19937_64 rng_;
  std::unique_ptr<testing::TestDatabase> db_;
  std::filesystem::path previous_dir_;
  County county_;
  std::vector<std::string> journals_;
  std::unique_ptr<testing::ServeProcess> server_;
  std::vector<std::string> server_args_;
  int server_port_ = 0;
  CountyReport report_;
};

}  // namespace

CountyReport RunCounty(const CountyOptions& options) { return Run(options).Go(); }

}  // namespace zanq::county
