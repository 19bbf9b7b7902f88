#include "support/test_db.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <system_error>
#include <thread>

#include "platform/db/odbc_internal.h"

namespace zanq::testing {

namespace {

std::string RandomSuffix() {
  std::random_device rd;
  std::mt19937_64 gen((static_cast<uint64_t>(rd()) << 32) ^ rd());
  static constexpr char kHex[] = "0123456789abcdef";
  std::string s;
  for (int i = 0; i < 12; ++i) s.push_back(kHex[gen() % 16]);
  return s;
}

Result<std::string> MakeTempDir() {
  std::error_code ec;
  std::filesystem::path base = std::filesystem::temp_directory_path(ec);
  if (ec) base = "/tmp";
  for (int attempt = 0; attempt < 10; ++attempt) {
    std::filesystem::path dir = base / ("zanq_test_" + RandomSuffix());
    if (std::filesystem::create_directory(dir, ec)) return dir.string();
  }
  return Result<std::string>::Error("cannot create a temporary directory under " + base.string() +
                                    ": " + ec.message());
}

}  // namespace

std::optional<std::string> TestOdbcConnectString() {
  const char* v = std::getenv("ZANQ_TEST_ODBC");
  if (v == nullptr || *v == '\0') return std::nullopt;
  return std::string(v);
}

std::vector<std::string> TestBackendNames() {
  std::vector<std::string> names = {kSqliteBackend};
  if (TestOdbcConnectString()) names.emplace_back(kPostgresBackend);
  return names;
}

TestDatabase::TestDatabase(std::string backend) : backend_(std::move(backend)) {
  Result<std::string> dir = MakeTempDir();
  if (!dir.ok()) {
    status_ = dir.status();
    return;
  }
  dir_ = *dir;
  if (backend_ == kSqliteBackend) {
    sqlite_path_ = dir_ + "/zanq.db";
    // A session's connect opens only an existing database: the test's
    // database is set up here, as `zanq init` would.
    status_ = CreateSqliteDatabase(sqlite_path_);
    return;
  }
  if (backend_ != kPostgresBackend) {
    status_ = Status::Error("unknown test backend \"" + backend_ + "\"");
    return;
  }
  std::optional<std::string> base = TestOdbcConnectString();
  if (!base) {
    status_ = Status::Error("ZANQ_TEST_ODBC not set");
    return;
  }
  base_connect_string_ = *base;
  std::string name = "zt_" + RandomSuffix();
  // A database of its own rather than a schema: the request log lives in
  // the schema zudu_zez of the database, which must be as private to the
  // test as the tables are.
  connect_string_ = detail::WithConnectStringValue(*base, "Database", name);

  Result<std::unique_ptr<DriverConnection>> admin = OpenOdbcConnection(base_connect_string_);
  if (!admin.ok()) {
    status_ = Status::Error("cannot connect with ZANQ_TEST_ODBC: " + admin.error());
    return;
  }
  Status created = (*admin)->ExecuteImmediate("create database " + name);
  if (!created.ok()) {
    status_ = Status::Error("cannot create database " + name + ": " + created.message());
    return;
  }
  database_name_ = name;  // from here on the destructor drops it
}

TestDatabase::~TestDatabase() {
  // Idle pooled connections to this database end with it.
  ConnectionPool::Shared().Clear();
  if (is_postgres() && !database_name_.empty()) {
    Result<std::unique_ptr<DriverConnection>> admin = OpenOdbcConnection(base_connect_string_);
    // FORCE: a session a failed test left open must not keep the database.
    // A server process of its own (autovacuum) may hold it for a moment:
    // try again briefly before reporting.
    Status dropped = admin.status();
    for (int attempt = 0; admin.ok() && attempt < 10; ++attempt) {
      dropped = (*admin)->ExecuteImmediate("drop database " + database_name_ + " with (force)");
      if (dropped.ok()) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    if (!dropped.ok())
      ADD_FAILURE() << "cannot drop database " << database_name_ << ": " << dropped.message();
  }
  if (!dir_.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
}

void TestDatabase::FillSession(Transaction& session) const {
  if (is_postgres()) {
    session.DBMS = "ODBC";
    session.Database.clear();
    session.DBParm = "ConnectString='" + connect_string_ + "'";
  } else {
    session.DBMS = "SQLITE";
    session.Database = sqlite_path_;
    session.DBParm.clear();
  }
}

std::unique_ptr<Transaction> TestDatabase::Connect() {
  auto session = std::make_unique<Transaction>();
  if (!status_.ok()) {
    ADD_FAILURE() << "test database not created: " << status_.message();
    session->SQLCode = -1;
    session->SQLErrText = status_.message();
    return session;
  }
  FillSession(*session);
  session->Connect();
  if (session->SQLCode != 0 || !session->connected()) {
    ADD_FAILURE() << "cannot connect to the " << backend_
                  << " test database: " << session->SQLErrText;
  }
  return session;
}

Result<std::unique_ptr<DriverConnection>> TestDatabase::OpenDriver() const {
  if (!status_.ok()) return status_;
  if (is_postgres()) return OpenOdbcConnection(connect_string_);
  return OpenSqliteConnection(sqlite_path_, SqliteOpen::kCreate);
}

void DbTest::SetUp() {
  if (GetParam() == kPostgresBackend && !TestOdbcConnectString()) {
    GTEST_SKIP() << "ZANQ_TEST_ODBC not set: PostgreSQL tests skipped";
  }
  db_ = std::make_unique<TestDatabase>(GetParam());
  ASSERT_TRUE(db_->status().ok()) << db_->status().message();
}

void DbTest::TearDown() { db_.reset(); }

std::string BackendParamName(const ::testing::TestParamInfo<std::string>& info) {
  return info.param;
}

}  // namespace zanq::testing
