// zanq_county: a county's year of requests against a fresh database, with
// hostile requests and injected faults, checked by the auditor.
//
//   zanq_county [--backend sqlite|postgres] [--seed N] [--requests N]
//               [--clients C] [--rounds R] [--plant skip-family-total]
//               [--expect-violation TEXT] [--keep DIR]
//               [--zanq PATH [--restart-server]] [--lifecycle]
//
// Exit codes: 0 every invariant held (or, with --expect-violation, the
// auditor reported a violation containing TEXT); 1 a violation (the seed and the
// requests concerned are printed); 2 the run could not be made; 77 the
// PostgreSQL backend was asked for without ZANQ_TEST_ODBC (skipped).

#include <CLI/CLI.hpp>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "simulation/county.h"
#include "support/test_db.h"

// Turns command-line options into CountyOptions, runs the simulation once through RunCounty and
// maps the CountyReport to an exit code. The order of the checks matters: bad arguments and the
// skipped PostgreSQL run return before any work, an error in the report comes before its
// violations, and expected violations are judged before the plain pass or fail. With
// --expect-violation the meaning of a violation is reversed, so a run in which the auditor finds
// nothing then returns 1.
int main(int argc, char** argv) {
  zanq::county::CountyOptions o;
  std::random_device rd;
  // Two draws fill the upper and lower half of the 64-bit seed. A --seed on the command line
  // overwrites this value during parsing.
  o.seed = (static_cast<uint64_t>(rd()) << 32) ^ rd();
  std::string plant;
  std::vector<std::string> expect_violation;
  CLI::App app{"A county's year of requests, checked by the auditor"};
  app.add_option("--backend", o.backend, "sqlite or postgres (ZANQ_TEST_ODBC)")
      ->check(CLI::IsMember({"sqlite", "postgres"}));
  app.add_option("--seed", o.seed, "seed of every choice (default: random, printed)");
  app.add_option("--requests", o.requests, "requests in all")->check(CLI::PositiveNumber);
  // The lower bounds of 1 here and on --rounds matter: the run divides the requests by rounds
  // times clients.
  app.add_option("--clients", o.clients, "client processes, one hospital each")
      ->check(CLI::Range(1, 64));
  app.add_option("--rounds", o.rounds, "checkpoints of the auditor")->check(CLI::Range(1, 1000));
  app.add_option("--families", o.families, "families of four persons")->check(CLI::Range(1, 5000));
  app.add_option("--hostile", o.hostile_percent, "hostile requests, percent")
      ->check(CLI::Range(0, 100));
  app.add_option("--faults", o.fault_percent, "failed statements, percent of requests")
      ->check(CLI::Range(0, 100));
  app.add_option("--crashes", o.crash_percent, "client deaths, percent of requests")
      ->check(CLI::Range(0, 100));
  app.add_option("--drops", o.connection_drops, "PostgreSQL connections ended per round")
      ->check(CLI::NonNegativeNumber);
  app.add_option("--plant", plant, "a planted fault the auditor must catch")
      ->check(CLI::IsMember({"skip-family-total"}));
  app.add_option("--expect-violation", expect_violation,
                 "succeed only when the auditor reports, for each text given, a violation "
                 "containing it");
  app.add_option("--keep", o.keep_dir, "copy the journals to this folder");
  app.add_option("--zanq", o.zanq_command,
                 "send the requests through `zanq serve` started with this zanq command");
  app.add_flag("--restart-server", o.restart_server,
               "with --zanq: stop and start the server once while the clients run");
  app.add_flag("--lifecycle", o.lifecycle_only,
               "only outpatient visits from registration to settlement, no hostility or faults");
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // CLI11 also reports --help by throwing, with exit value 0. Real parse errors become 2, so
    // that they are not taken for a violation, which is 1.
    return app.exit(e) == 0 ? 0 : 2;
  }
  if (plant == "skip-family-total") o.planted = zanq::county::PlantedFault::kSkipFamilyTotal;
  // Tested before the run starts, so a machine without a PostgreSQL connect string reports 77 and
  // not the error code 2.
  if (o.backend == "postgres" && !zanq::testing::TestOdbcConnectString()) {
    std::printf("ZANQ_TEST_ODBC not set: PostgreSQL run skipped\n");
    return 77;
  }

  std::printf("county: backend %s, seed %llu, %d requests, %d clients, %d rounds\n",
              o.backend.c_str(), static_cast<unsigned long long>(o.seed), o.requests, o.clients,
              o.rounds);
  // The seed is flushed out before the run, so it can still be read if the run hangs or dies.
  std::fflush(stdout);
  zanq::county::CountyReport r = zanq::county::RunCounty(o);
  // A run that could not be made returns 2 even with --expect-violation, so a broken setup cannot
  // pass for a caught fault.
  if (!r.error.empty()) {
    std::printf("error: %s\n", r.error.c_str());
    return 2;
  }
  std::printf(
      "county: %d requests (%d answered with a code), %d hostile, %d statement faults, %d client "
      "deaths, %d connections dropped, %d server restarts; %d settlements and %d refunds "
      "acknowledged (%d of them case-group), %d deposits registered and %d cancelled; %d "
      "invariant checks, %zu violations; %.1f s of requests\n",
      r.requests, r.answered, r.hostile, r.faults, r.crashes, r.drops, r.restarts, r.settled,
      r.refunded, r.case_group, r.deposits, r.deposit_cancels, r.checks, r.violations.size(),
      r.seconds);
  for (const std::string& v : r.violations) std::printf("violation: %s\n", v.c_str());
  if (!expect_violation.empty()) {
    bool caught = true;
    // Every text must be found, but one violation may satisfy several of them. With two texts and
    // a match for only the first, caught ends false and the result is 1. Violations that match no
    // text do not matter here.
    for (const std::string& text : expect_violation) {
      bool found = false;
      for (const std::string& v : r.violations) found = found || v.find(text) != std::string::npos;
      if (!found) std::printf("no violation contains \"%s\"\n", text.c_str());
      caught = caught && found;
    }
    if (!caught) {
      std::printf("the planted fault was not caught (seed %llu)\n",
                  static_cast<unsigned long long>(o.seed));
      return 1;
    }
    std::printf("the planted fault was caught\n");
    return 0;
  }
  if (!r.violations.empty()) {
    std::printf("replay: zanq_county --backend %s --seed %llu --requests %d --clients %d\n",
                o.backend.c_str(), static_cast<unsigned long long>(o.seed), o.requests, o.clients);
    return 1;
  }
  return 0;
}
