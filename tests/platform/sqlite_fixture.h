#pragma once
// Test helpers for the session and driver tests: a temporary SQLite file and
// a driver wrapper that counts what passes through it and fails on demand.

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/db/driver.h"
#include "platform/db/transaction.h"

namespace zanq::testing {

// A fresh directory with a database path inside; removed with everything
// SQLite created next to the file (WAL, log database).
class TempSqlite {
 public:
  TempSqlite() {
    static std::atomic<int> counter{0};
    dir_ = std::filesystem::temp_directory_path() /
           ("zanq_db_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    // Set up as `zanq init` would: a session's connect opens only an
    // existing database.
    Status created = CreateSqliteDatabase(path());
    EXPECT_TRUE(created.ok()) << created.message();
  }
  ~TempSqlite() {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  std::string path() const { return (dir_ / "zanq.db").string(); }

  // A session of its own on the file, connected with DBMS "SQLITE".
  std::unique_ptr<Transaction> Connect() const {
    auto t = std::make_unique<Transaction>();
    t->DBMS = "SQLITE";
    t->Database = path();
    t->Connect();
    EXPECT_EQ(t->SQLCode, 0) << t->SQLErrText;
    return t;
  }

 private:
  std::filesystem::path dir_;
};

// Counts prepares and passes everything to the wrapped connection, except
// that the next Commit (or Rollback) fails when told to.
class FaultyConnection : public DriverConnection {
 public:
  struct Counters {
    int prepares = 0;
    int commits = 0;
    int rollbacks = 0;
    bool fail_commit = false;
    bool fail_rollback = false;
  };

  FaultyConnection(std::unique_ptr<DriverConnection> inner, Counters* counters)
      : inner_(std::move(inner)), c_(counters) {}

  const Dialect& dialect() const override { return inner_->dialect(); }
  Result<std::unique_ptr<DriverStatement>> Prepare(std::string_view sql) override {
    ++c_->prepares;
    return inner_->Prepare(sql);
  }
  Status ExecuteImmediate(std::string_view sql) override { return inner_->ExecuteImmediate(sql); }
  Status SetAutoCommit(bool on) override {
    if (on && c_->fail_commit) return Status::Error("injected commit failure");
    return inner_->SetAutoCommit(on);
  }
  Status Commit() override {
    ++c_->commits;
    if (c_->fail_commit) return Status::Error("injected commit failure");
    return inner_->Commit();
  }
  Status Rollback() override {
    ++c_->rollbacks;
    if (c_->fail_rollback) return Status::Error("injected rollback failure");
    return inner_->Rollback();
  }
  Status RestrictToReading(bool on) override { return inner_->RestrictToReading(on); }

 private:
  std::unique_ptr<DriverConnection> inner_;
  Counters* c_;
};

// Attaches `inner` to `t` through the wrapper.
inline void AttachFaulty(Transaction& t, Result<std::unique_ptr<DriverConnection>> inner,
                         FaultyConnection::Counters* counters) {
  ASSERT_TRUE(inner.ok()) << inner.error();
  t.Attach(std::make_unique<FaultyConnection>(std::move(inner).value(), counters));
  ASSERT_EQ(t.SQLCode, 0) << t.SQLErrText;
}

// Opens the SQLite file `path` through the wrapper and attaches it to `t`.
inline void AttachFaulty(Transaction& t, const std::string& path,
                         FaultyConnection::Counters* counters) {
  AttachFaulty(t, OpenSqliteConnection(path, SqliteOpen::kCreate), counters);
}

}  // namespace zanq::testing
