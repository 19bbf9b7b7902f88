#pragma once
// ServiceTest: a service object wired to an isolated test database, the way
// a hospital's process runs it: the working directory holds qelm.ini and
// qelm_zan.ini (values scrambled as the component reads them) and the "log"
// folder; the schema exists; nobody sits at the connection dialog (it
// answers "Abort" at once, so a failing connect never waits).
//
// Runs once per backend like every DbTest. On PostgreSQL the INI file names
// the test's ODBC data source, and the test's schema is selected through the
// host part of the connect string; SS_LOGIN is seeded with the test login so
// that the switch to the stored login reconnects as the same user.

#include <memory>
#include <string>

#include "core/n_qelm_dll.h"
#include "platform/desktop/desktop.h"
#include "support/test_db.h"

namespace zanq::testing {

// Writes the INI file `name` (in the working directory) that connects the
// service to `db`, values scrambled as the component reads them.
Status WriteServiceIni(const TestDatabase& db, const std::string& name);
// PostgreSQL: stores the test login in SS_LOGIN, so that the switch to the
// stored login reconnects as the same user. Nothing to do on SQLite.
Status SeedStoredLogin(const TestDatabase& db, Transaction& session);

class ServiceTest : public DbTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  n_qelm_dll& service() { return *service_; }
  // A second session on the same database, for setting up and checking rows.
  Transaction& check() { return *check_; }
  ScriptedDesktop& desktop() { return *desktop_; }

  // Writes the INI file `name` (in the working directory) for this database.
  void WriteIni(const std::string& name);
  // Runs a statement on the check session and fails the test when it fails.
  void Exec(const std::string& sql, const std::vector<Value>& params = {});
  // A single value from the check session (null when no row).
  Value Scalar(const std::string& sql, const std::vector<Value>& params = {});

 private:
  std::unique_ptr<n_qelm_dll> service_;
  std::unique_ptr<Transaction> check_;
  ScriptedDesktop* desktop_ = nullptr;
  std::unique_ptr<Desktop> previous_desktop_;
  std::string previous_dir_;
};

}  // namespace zanq::testing
