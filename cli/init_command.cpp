// zanq init and zanq ini.

#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>

#include "cli_commands.h"
#include "common/scramble.h"
#include "common/server_time.h"
#include "demo/demo_data.h"
#include "platform/db/dbparm.h"
#include "platform/db/driver.h"
#include "schema/create_schema.h"

namespace zanq::cli {
namespace {

// True when at least one target is given. That both are not given together is ensured by the
// option rules in main, not here.
bool HasTarget(const DatabaseTarget& t) {
  return !t.sqlite_file.empty() || !t.odbc_connection.empty();
}

}  // namespace

// Takes one of two paths: print the schema script and stop, or create the file if it is SQLite,
// open the target, complete the schema and optionally seed the demo. The order matters, since
// seeding needs the tables and takes its year from the server.
int RunInit(const InitOptions& options) {
  // Handled before the target is looked at, so the script can be printed without a database. A
  // --db given along with it is ignored.
  if (!options.print_sql_dialect.empty()) {
    const std::string& d = options.print_sql_dialect;
    if (d == "sqlite")
      std::cout << SchemaScript(DialectKind::kSqlite);
    else if (d == "postgres")
      std::cout << SchemaScript(DialectKind::kPostgres);
    else if (d == "sqlserver")
      std::cout << SchemaScript(DialectKind::kSqlServer);
    else {
      std::cerr << "zanq init: unknown dialect '" << d << "' (sqlite, postgres, sqlserver)\n";
      return kExitUsage;
    }
    return kExitDone;
  }
  if (!HasTarget(options.target)) {
    std::cerr << "zanq init: give --db FILE or --odbc CONNECTION\n";
    return kExitUsage;
  }
  if (!options.target.sqlite_file.empty()) {
    std::filesystem::path dir = std::filesystem::path(options.target.sqlite_file).parent_path();
    std::error_code ec;
    // A bare file name has an empty parent path and means the current directory, so it is let
    // through. For data/a.db the folder data must already exist; it is not created.
    if (!dir.empty() && !std::filesystem::is_directory(dir, ec)) {
      std::cerr << "zanq init: folder " << dir.string() << " does not exist\n";
      return kExitUnreachable;
    }
  }
  if (!options.target.sqlite_file.empty()) {
    // The one place (with the demo) where a database file comes into being.
    if (Status made = CreateSqliteDatabase(options.target.sqlite_file); !made.ok()) {
      std::cerr << "zanq init: " << made.message() << "\n";
      return kExitUnreachable;
    }
  }
  auto session = OpenTarget(options.target);
  if (!session) return kExitUnreachable;
  // Filled by CreateSchema with the objects it made; the summary below prints their count.
  std::vector<std::string> created;
  Status status = CreateSchema(*session, &created);
  if (!status.ok()) {
    std::cerr << "zanq init: " << status.message() << "\n";
    return kExitRefused;
  }
  // The database server's clock, not this machine's. The same moment gives the printed time and
  // the demo's account year, so the two cannot disagree.
  DateTime now = gf_server_date(*session);
  std::cout << "schema ready on " << session->dialect().name() << ": " << created.size()
            << " objects created\n";
  std::cout << "server time: " << now.ToSecondsString() << "\n";
  // Asked before seeding so that a second `init --demo` on the same database does not write the
  // rows again.
  if (options.demo && demo::HasDemoData(*session)) {
    std::cout << "demo data: already present, left as it is\n";
  } else if (options.demo) {
    // The demo's account year is the server's current year.
    Result<int> seeded = demo::SeedDemoData(*session, now.year());
    if (!seeded.ok()) {
      std::cerr << "zanq init: the demo data was not written: " << seeded.error() << "\n";
      session->Disconnect();
      return kExitRefused;
    }
    std::cout << "demo data: " << *seeded << " rows for account year " << now.year() << "\n";
  }
  session->Disconnect();
  return kExitDone;
}

// Builds the INI text in memory first, then prints it or writes it to a file. It does not connect,
// so a wrong login is not noticed here.
int RunIni(const IniOptions& options) {
  if (!HasTarget(options.target)) {
    std::cerr << "zanq ini: give --db FILE or --odbc CONNECTION\n";
    return kExitUsage;
  }
  std::string dbms, database, logid, password;
  if (!options.target.sqlite_file.empty()) {
    dbms = "SQLITE";
    std::error_code ec;
    if (!std::filesystem::is_regular_file(options.target.sqlite_file, ec)) {
      std::cerr << "zanq ini: database file " << options.target.sqlite_file
                << " does not exist (create it with zanq init)\n";
      return kExitUnreachable;
    }
    // Stored as an absolute path so that the INI file works whatever directory the services run
    // in: a.db typed in /srv/data becomes /srv/data/a.db. If that fails, the path is kept as
    // typed.
    auto absolute = std::filesystem::absolute(options.target.sqlite_file, ec);
    database = ec ? options.target.sqlite_file : absolute.string();
  } else {
    auto parts = detail::OdbcConnectStringItems(options.target.odbc_connection);
    // Indexing a missing item yields an empty string, so one test covers both an absent and an
    // empty DSN. UID and PWD may be absent and are then written as empty values.
    if (parts["DSN"].empty()) {
      std::cerr << "zanq ini: the ODBC connect string names no DSN\n";
      return kExitUsage;
    }
    dbms = "ODBC";
    database = parts["DSN"];
    logid = parts["UID"];
    password = parts["PWD"];
  }
  // The file is written in bytes: the scrambled values are not text.
  std::string text = options.first_line + "[database]\r\nDBMS=" + dbms +
                     "\r\nServerName=" + gf_encode("") + "\r\nDatabase=" + gf_encode(database) +
                     "\r\nLogId=" + gf_encode(logid) + "\r\nLogPassword=" + gf_encode(password) +
                     "\r\nDbParm=" + gf_encode("") + "\r\nLock=\r\nUserId=" + gf_encode("") +
                     "\r\nDatabasePassword=" + gf_encode("") + "\r\n";
  if (options.out_file.empty()) {
    std::cout << text;
    return kExitDone;
  }
  // Binary mode keeps the CR LF pairs and the scrambled bytes as they are. An existing file is
  // replaced.
  std::ofstream out(options.out_file, std::ios::binary | std::ios::trunc);
  out << text;
  // Closed before the test because buffered data may reach the disk only now. The stream keeps its
  // error state, so the single test below covers a failed open, write or close.
  out.close();
  if (!out) {
    std::cerr << "zanq ini: cannot write " << options.out_file << "\n";
    return kExitUnreachable;
  }
  return kExitDone;
}

}  // namespace zanq::cli
