// libFuzzer target: whole command messages, as bytes, through the path a
// hospital's request takes: the encoding read as zanq exec reads it, then
// is_execute with its dispatch, envelope, connection and services, on a
// real SQLite database holding the demo data. The database is restored
// before every input, so each request meets the same data.
//
// The target works in a folder of its own (it changes the working
// directory there at start): give corpus, dictionary and artifact paths as
// absolute paths, as scripts/fuzz.sh does.
//
// Findings: a crash or sanitizer report; a reply that is not a command
// message; a request the XML document cannot read answered with anything
// but code -1; a request that leaves the session connected.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "common/scramble.h"
#include "common/server_time.h"
#include "core/message_bus.h"
#include "core/n_qelm_dll.h"
#include "demo/demo_data.h"
#include "platform/db/connection_pool.h"
#include "platform/db/driver.h"
#include "platform/db/transaction.h"
#include "platform/desktop/desktop.h"
#include "platform/text/ini_file.h"
#include "platform/xml/xml_document.h"
#include "platform/xml/xml_encoding.h"
#include "schema/create_schema.h"

namespace fs = std::filesystem;

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

// The database files: the demo database and its request log database.
constexpr const char* kDatabase = "zanq.db";
constexpr const char* kLogDatabase = "zanq.db-zudu_zez.db";

struct Workplace {
  fs::path work;      // the working folder: INI files, log/, the database
  fs::path pristine;  // the database as seeded
};

Workplace* workplace = nullptr;

void WriteIni(const fs::path& ini, const fs::path& database) {
  const std::string file = ini.string();
  auto put = [&](const char* key, const std::string& bytes) {
    Check(zanq::WriteProfileBytes(file, "database", key, bytes).ok());
  };
  put("DBMS", "SQLITE");
  put("Database", zanq::gf_encode(database.string()));
  for (const char* key :
       {"ServerName", "LogId", "LogPassword", "DbParm", "UserId", "DatabasePassword"}) {
    put(key, zanq::gf_encode(""));
  }
  put("Lock", "");
}

void Restore() {
  // The pooled connections of the last input hold the files being replaced.
  zanq::ConnectionPool::Shared().Clear();
  for (const char* name : {kDatabase, kLogDatabase}) {
    const fs::path target = workplace->work / name;
    for (const char* suffix : {"-wal", "-shm"}) {
      std::error_code ignored;
      fs::remove(target.string() + suffix, ignored);
    }
    fs::copy_file(workplace->pristine / name, target, fs::copy_options::overwrite_existing);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Nobody answers the connection dialog: give up at once, quietly.
  setenv("ZANQ_DIAGNOSTIC_LOG", "/dev/null", 1);
  zanq::SetDesktop(std::make_unique<zanq::HeadlessDesktop>(0, 0));

  char pattern[] = "/tmp/zanq-request-fuzz.XXXXXX";
  Check(mkdtemp(pattern) != nullptr);
  workplace = new Workplace{fs::path(pattern) / "work", fs::path(pattern) / "pristine"};
  fs::create_directories(workplace->work);
  fs::create_directories(workplace->pristine);

  const fs::path seeded = workplace->pristine / kDatabase;
  Check(zanq::CreateSqliteDatabase(seeded.string()).ok());
  {
    zanq::Transaction session;
    session.DBMS = "SQLITE";
    session.Database = seeded.string();
    session.Connect();
    Check(session.SQLCode == 0);
    Check(zanq::CreateSchema(session).ok());
    Check(zanq::demo::SeedDemoData(session, zanq::gf_server_date(session).year()).ok());
    session.Disconnect();
  }
  for (const char* ini : {"qelm.ini", "qelm_zan.ini"}) {
    WriteIni(workplace->work / ini, workplace->work / kDatabase);
  }
  fs::current_path(workplace->work);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static long inputs = 0;
  // The request copies pile up under log/; clear them now and then.
  if (++inputs % 256 == 0) {
    std::error_code ignored;
    fs::remove_all("log", ignored);
  }
  Restore();

  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  zanq::Result<std::string> text = zanq::XmlBytesToUtf8(bytes);
  zanq::n_qelm_dll service;
  std::string in = text.ok() ? text.value() : std::string();
  std::string out;
  if (text.ok()) {
    Check(service.is_execute(in, out) == 0);
  } else {
    Check(service.UnreadableReply(text.error(), out) == 0);
  }

  zanq::CommandMessage reply;
  Check(reply.ParseFromString(out).ok());
  Check(!service.sqlca().connected());
  zanq::XmlDocument request;
  request.set_max_bytes(zanq::n_qelm_dll::max_request_bytes());
  if (!text.ok() || !request.LoadXml(in).ok()) {
    zanq::XmlDocument answer;
    Check(answer.LoadXml(reply.GetMessage()).ok());
    Check(answer.document_element().GetAttribute("code") == "-1");
    Check(!answer.document_element().GetAttribute("msg").value_or("").empty());
  }
  return 0;
}
