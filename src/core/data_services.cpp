// The data services of the message bus and the XML rows of of_getdata.

#include "core/data_services.h"

#include <cctype>
#include <functional>
#include <memory>

#include "common/parameter_table.h"
#include "common/unit_of_work.h"
#include "core/command_envelope.h"
#include "core/n_qelm_dll.h"
#include "core/operation_log.h"
#include "platform/db/sql_text.h"

namespace zanq {
namespace {

constexpr char kDataIni[] = "qelm.ini";
constexpr char kQueryFailed[] = "查询出错:";
constexpr char kSaveFailed[] = "保存出错:";
constexpr char kNoConnection[] = "数据库连接不上";
constexpr char kWriteDisabled[] =
    "数据服务不允许执行修改语句(系统参数SJFWYXXG为1时才允许，由合管办设置)";
constexpr char kNoStatement[] = "没有要执行的语句";
constexpr char kLogFailed[] = "无法写入请求日志，语句未执行:";
constexpr char kWriteLogCommand[] = "ExecuteSQLData";

// Trims white space at both ends and accepts exactly "1": " 1 " enables, while "01", "1.0" and an
// empty text do not. The casts are needed because std::isspace is undefined for negative char
// values other than EOF.
bool IsEnabled(std::string_view value) {
  while (!value.empty() && std::isspace(static_cast<unsigned char>(value.front())))
    value.remove_prefix(1);
  while (!value.empty() && std::isspace(static_cast<unsigned char>(value.back())))
    value.remove_suffix(1);
  return value == "1";
}

bool IsBlankText(std::string_view text) {
  for (char c : text) {
    if (!std::isspace(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

}  // namespace

// Unlike RunService, this neither connects nor builds an XML answer: `work` does its own connect,
// disconnect and as_out, and its return value is passed on. A throw is turned into -1 here.
int RunPlainTextService(n_qelm_dll& self, const std::string& as_in, std::string_view path,
                        const std::function<int(const RequestFields&)>& work) {
  try {
    // The size limit is the document's; a text that does not load fails
    // the first read, saying why.
    XmlDocument request;
    request.set_max_bytes(n_qelm_dll::max_request_bytes());
    Status loaded = request.LoadXml(as_in);
    RequestFields fields(request.SelectSingleNode(path), std::string(path), loaded);
    (void)fields.node();  // a request without the element fails here
    return work(fields);
  } catch (const std::exception& e) {
    self.AbandonRequest(e.what());
    return -1;
  } catch (...) {
    self.AbandonRequest("unexpected failure");
    return -1;
  }
}

// ---------------------------------------------------------------------------
// Exports

Result<DataSet> RetrieveCallerSelect(Transaction& session, std::string_view select) {
  if (Status one = CheckSingleStatement(select); !one.ok()) return one;
  const std::string keyword = LeadingKeyword(select);
  if (keyword != "SELECT" && keyword != "WITH") {
    return Result<DataSet>::Error("only a query (SELECT or WITH) may run here");
  }
  // Filled inside the callback, which can return only a Status; it stays empty on failure, so it
  // is dereferenced only after run.ok().
  std::optional<DataSet> rows;
  // The test above sees only the first word, and in some dialects WITH can lead into a statement
  // that changes data, so the retrieval goes through RunReadOnly as well.
  Status run = session.RunReadOnly([&]() -> Status {
    Result<DataSet> built = DataSet::FromSelect(session, select);
    if (!built.ok()) return built.status();
    if (built->Retrieve() < 0) return Status::Error(built->error());
    rows.emplace(std::move(built).value());
    return Status::Ok();
  });
  if (!run.ok()) return run;
  rows->Bind(nullptr);  // the rows are in memory; the unit is over
  return std::move(*rows);
}

Result<std::string> CreateCsvData(Transaction& session, std::string_view select) {
  Result<DataSet> rows = RetrieveCallerSelect(session, select);
  if (!rows.ok()) return rows.status();
  return rows->ExportCsv();
}

Result<std::string> CreateSqlScript(Transaction& session, std::string_view select,
                                    std::string_view as_table) {
  // The name is checked before the query runs, because it becomes part of the INSERT text, where a
  // table name cannot be a bound parameter.
  if (!IsPlainSqlIdentifier(as_table)) {
    return Result<std::string>::Error("table is not a plain SQL identifier: " +
                                      std::string(as_table));
  }
  Result<DataSet> rows = RetrieveCallerSelect(session, select);
  if (!rows.ok()) return rows.status();
  return rows->ExportInsertStatements(as_table);
}

std::string gf_createdata(Transaction& session, const std::string& as_selectsql) {
  Result<std::string> csv = CreateCsvData(session, as_selectsql);
  return csv.ok() ? *csv : std::string();
}

std::string gf_createsql(Transaction& session, const std::string& as_selectsql,
                         const std::string& as_table, bool& ab_bool) {
  Result<std::string> script = CreateSqlScript(session, as_selectsql, as_table);
  // A query that succeeds but yields an empty script also sets the flag to false, so false alone
  // does not mean an error.
  ab_bool = script.ok() && !script->empty();
  return ab_bool ? *script : std::string();
}

// Accepts 1 to 128 characters, a letter or underscore first and digits allowed after it: "T_1"
// passes, "1T" fails on its first character and "dbo.T" on the dot.
bool IsPlainSqlIdentifier(std::string_view name) {
  if (name.empty() || name.size() > 128) return false;
  auto letter = [](char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; };
  if (!letter(name[0])) return false;
  for (char c : name) {
    if (!letter(c) && !std::isdigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// XML rows

std::string RowElementName(std::string_view db_name) {
  // Cuts through the first dot only: "t.xm" gives "XM", and "a.b.c" gives "B.C".
  if (size_t dot = db_name.find('.'); dot != std::string_view::npos) {
    db_name = db_name.substr(dot + 1);
  }
  std::string out(db_name);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

void AppendDataRows(XmlDocument& doc, XmlNode& result, const DataSet& rows) {
  std::vector<std::string> names;
  // Columns and rows count from 1 but `names` from 0, hence names[c - 1] below; the names are
  // worked out once since they are the same for each row.
  for (int c = 1; c <= rows.column_count(); ++c) {
    names.push_back(RowElementName(rows.Describe("#" + std::to_string(c) + ".dbname")));
  }
  for (long r = 1; r <= rows.RowCount(); ++r) {
    XmlNode row = result.AppendChild(doc.CreateElement("row"));
    for (int c = 1; c <= rows.column_count(); ++c) {
      XmlNode column = doc.CreateElement(names[c - 1]);
      if (column.is_null()) continue;  // no XML name: left out of the row
      Value v = rows.GetItem(r, c);
      // A null becomes an empty `data` attribute, so the receiver cannot tell it from an empty
      // text.
      column.SetAttribute("data", v.is_null() ? std::string() : v.as_text());
      row.AppendChild(column);
    }
  }
}

void AnswerQueryRows(Transaction& session, const std::string& select,
                     const std::vector<Value>& args, ServiceAnswer& answer) {
  // Set first so that the early returns below are failures, including a query that ran well but
  // found no row.
  answer.code = -1;
  Result<DataSet> built = DataSet::FromSelect(session, select);
  if (!built.ok()) {
    answer.msg = "创建数据窗口对象失败！" + select;
    return;
  }
  auto rows = std::make_shared<DataSet>(std::move(built).value());
  long count = rows->Retrieve(args);
  if (count < 0) {
    answer.msg = kQueryFailed + rows->error();
    return;
  }
  if (count == 0) {
    answer.msg = "数据窗口中无数据行！" + select;
    return;
  }
  answer.code = 1;
  answer.msg = "执行成功";
  // RunService calls this from BuildAnswer, after `work` has returned and f_disconnect has run.
  // The shared pointer keeps the rows alive until then and lets the closure be copied, as
  // std::function requires.
  answer.decorate = [rows](XmlDocument& doc, XmlNode& element) {
    XmlNode result = element.AppendChild(doc.CreateElement("result"));
    AppendDataRows(doc, result, *rows);
  };
}

// ---------------------------------------------------------------------------
// The services

int n_qelm_dll::get_data(const std::string& as_in, std::string& as_out) {
  return RunPlainTextService(*this, as_in, "//Command/Body/sql", [&](const RequestFields& fields) {
    const std::string select = fields.node().text();
    if (f_connect(kDataIni, "database", fields.attribute_or_empty("unit"),
                  fields.attribute_or_empty("operator")) != 1) {
      // A failed connect leaves an empty text here, where get_sqldata and write_sqldata answer
      // with kNoConnection.
      as_out.clear();
      return -1;
    }
    Result<std::string> csv = CreateCsvData(sqlca(), select);
    // The result holds its own error text, so the session can be closed before it is examined.
    f_disconnect();
    if (!csv.ok()) {
      as_out = kQueryFailed + csv.error();
      return -1;
    }
    as_out = std::move(*csv);
    return 1;
  });
}

int n_qelm_dll::get_sqldata(std::string& as_in, std::string& as_out) {
  return RunPlainTextService(*this, as_in, "//Command/Body/sql", [&](const RequestFields& fields) {
    const std::string select = fields.node().text();
    const std::string table = fields.attribute_or_empty("table");
    if (f_connect(kDataIni, "database", fields.attribute_or_empty("unit"),
                  fields.attribute_or_empty("operator")) != 1) {
      as_out = kNoConnection;
      return -1;
    }
    // The table name is checked in here, after the connect, so a bad one is answered with the
    // kQueryFailed prefix and -1.
    Result<std::string> script = CreateSqlScript(sqlca(), select, table);
    f_disconnect();
    if (!script.ok()) {
      as_out = kQueryFailed + script.error();
      return -1;
    }
    as_out = std::move(*script);
    return 1;
  });
}

int n_qelm_dll::write_sqldata(const std::string& as_in, std::string& as_out) {
  return RunPlainTextService(*this, as_in, "//Command/Body/sql", [&](const RequestFields& fields) {
    // The element's text with its references decoded: the statement as the
    // sender wrote it before escaping it for XML.
    const std::string statement = fields.node().text();
    const std::string operator_name = fields.attribute_or_empty("operator");
    const std::string unit = fields.attribute_or_empty("unit");
    if (f_connect(kDataIni, "database", unit, operator_name) != 1) {
      as_out = kNoConnection;
      return -1;
    }
    Transaction& session = sqlca();
    // Stays -1 unless the commit succeeds; the branches below set as_out and fall through to the
    // one f_disconnect at the end.
    int result = -1;
    if (!IsEnabled(ReadParameter(session, Param::kSjfwyxxg))) {
      as_out = std::string(kSaveFailed) + kWriteDisabled;
    } else if (IsBlankText(statement)) {
      as_out = std::string(kSaveFailed) + kNoStatement;
    } else if (!InsertRequestLogRow(
                   session, kWriteLogCommand,
                   "operator=" + operator_name + " unit=" + unit + "\n" + statement)) {
      as_out = std::string(kSaveFailed) + kLogFailed + session.SQLErrText;
    } else {
      // The request log row was written before this unit begins, while AutoCommit is true, so it
      // stays when the statement is rolled back; without that row the statement does not run.
      if (gf_begin_transaction(session) != 1) {
        as_out = kSaveFailed + statement;
      } else {
        session.ExecuteImmediate(statement);
        // A failed statement and a failed commit share the rollback below, which is also what
        // switches AutoCommit back to true, since both leave it false.
        if (session.SQLCode == 0 && gf_commit_transaction(session) == 1) {
          as_out.clear();
          result = 1;
        } else {
          (void)gf_rollback_transaction(session);
          as_out = kSaveFailed + statement;
        }
      }
    }
    f_disconnect();
    return result;
  });
}

// The query is as_sql from the caller, not the request, which supplies only the operator and the
// log text. A query without rows is still a written answer, so this returns 1 with code -1 in the
// XML.
int n_qelm_dll::of_getdata(std::string& as_in, std::string& as_out, const std::string& as_sql) {
  ServiceEnvelope envelope;
  envelope.log_command = "GetJbcode";
  return RunService(
      *this, as_in, as_out, envelope,
      [&](const RequestFields& fields, ServiceIdentity& identity) {
        identity.operator_name = fields.attribute_or_empty("operator");
      },
      [&](ServiceAnswer& answer) { AnswerQueryRows(sqlca(), as_sql, {}, answer); });
}

}  // namespace zanq
