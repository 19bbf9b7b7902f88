#pragma once
// The shared database fixture: every test that touches a database runs on
// SQLite always and on PostgreSQL (through ODBC) when ZANQ_TEST_ODBC holds
// a connect string, e.g. "DSN=zanq_test;UID=zanq;PWD=zanq".
//
// Each TestDatabase is isolated and starts empty:
//   sqlite    a new file in a fresh temporary directory (removed at the end)
//   postgres  a fresh database zt_<random> on the server of ZANQ_TEST_ODBC
//             (dropped at the end); every connection made through this
//             fixture goes to it. A database rather than a schema, because
//             the request log's schema zudu_zez must be private as well.
//             The role of ZANQ_TEST_ODBC needs CREATEDB.
//
// Writing a test over both backends:
//
//   class GyIdentityTest : public zanq::testing::DbTest {};
//
//   TEST_P(GyIdentityTest, FirstDrawCreatesTheCounter) {
//     std::unique_ptr<Transaction> session = db().Connect();
//     ASSERT_TRUE(session->connected()) << session->SQLErrText;
//     ...
//   }
//
//   ZANQ_INSTANTIATE_DB_TEST(GyIdentityTest);
//   // = INSTANTIATE_TEST_SUITE_P(Backends, GyIdentityTest,
//   //       ::testing::Values("sqlite", "postgres"), zanq::testing::BackendParamName);
//
// Both backends are always instantiated: without ZANQ_TEST_ODBC the
// postgres cases report "ZANQ_TEST_ODBC not set: PostgreSQL tests skipped",
// so a normal run says what it did not test.
//
// A test class that needs its own SetUp calls DbTest::SetUp() first and
// returns when IsSkipped() or HasFatalFailure().
//
// The databases are empty: tables come from the schema code, which adds
// TestDatabase::CreateSchema() here when it lands.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/db/driver.h"
#include "platform/db/transaction.h"
#include "platform/status.h"

namespace zanq::testing {

inline constexpr char kSqliteBackend[] = "sqlite";
inline constexpr char kPostgresBackend[] = "postgres";

struct TestBackend {
  std::string name;  // "sqlite" | "postgres"
};

// {"sqlite"}, plus "postgres" when ZANQ_TEST_ODBC is set.
std::vector<std::string> TestBackendNames();

// The value of ZANQ_TEST_ODBC; nullopt when unset or empty.
std::optional<std::string> TestOdbcConnectString();

class TestDatabase {
 public:
  // Creates the isolated database; check status() before use.
  explicit TestDatabase(std::string backend);
  ~TestDatabase();
  TestDatabase(const TestDatabase&) = delete;
  TestDatabase& operator=(const TestDatabase&) = delete;

  // Ok when the database was created; otherwise why not.
  const Status& status() const { return status_; }
  const std::string& backend() const { return backend_; }
  bool is_postgres() const { return backend_ == kPostgresBackend; }

  // A temporary working directory for INI files, logs and exports; removed
  // at the end.
  const std::string& dir() const { return dir_; }

  // A session connected to this database through Transaction::Connect,
  // autocommit on. On failure the test fails (non-fatally) and the session
  // comes back unconnected with SQLCode and SQLErrText set.
  std::unique_ptr<Transaction> Connect();

  // Sets DBMS, Database and DBParm so that Transaction::Connect() reaches
  // this database: "SQLITE" + the file's path, or "ODBC" + DBParm
  // "ConnectString='<connect string of this database>'".
  void FillSession(Transaction& session) const;

  // The driver connection directly, below any session.
  Result<std::unique_ptr<DriverConnection>> OpenDriver() const;

  // sqlite: the database file. postgres: the ODBC connect string that
  // reaches this database.
  const std::string& sqlite_path() const { return sqlite_path_; }
  const std::string& connect_string() const { return connect_string_; }
  // postgres: the database's name ("zt_..."); empty on sqlite.
  const std::string& database_name() const { return database_name_; }

 private:
  std::string backend_;
  Status status_;
  std::string dir_;
  std::string sqlite_path_;
  std::string base_connect_string_;
  std::string connect_string_;
  std::string database_name_;
};

// Base class of the tests that run once per backend (the parameter is the
// backend's name). SetUp skips the postgres case without ZANQ_TEST_ODBC and
// creates the database; it fails the test when that is impossible.
class DbTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override;
  void TearDown() override;

  // REQUIRES: SetUp succeeded (not skipped).
  TestDatabase& db() { return *db_; }
  const std::string& backend() const { return GetParam(); }

 private:
  std::unique_ptr<TestDatabase> db_;
};

// Names the instantiated cases after the backend: Suite.Test/sqlite.
std::string BackendParamName(const ::testing::TestParamInfo<std::string>& info);

}  // namespace zanq::testing

#define ZANQ_INSTANTIATE_DB_TEST(suite)                                                       \
  INSTANTIATE_TEST_SUITE_P(Backends, suite,                                                   \
                           ::testing::Values(std::string(::zanq::testing::kSqliteBackend),    \
                                             std::string(::zanq::testing::kPostgresBackend)), \
                           ::zanq::testing::BackendParamName)
