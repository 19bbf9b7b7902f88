// The ODBC driver: DriverConnection and DriverStatement over unixODBC.
//
// Every call goes through the wide-character (UTF-16) API so that Chinese
// text in statements, values and error messages survives whatever the
// process locale or the driver's ANSI code page is: the driver manager and
// the driver convert from UTF-16 to the database's own encoding (psqlODBC's
// Unicode driver sets client_encoding UTF8; FreeTDS converts to the
// column's collation).
//
// Targets: PostgreSQL through psqlODBC (CI) and SQL Server through FreeTDS
// or the vendor's driver (production). The system relies on SQL Server's
// behaviour that a failed statement inside a transaction leaves the rest of
// the unit of work alive; on PostgreSQL that needs psqlODBC's statement-level
// rollback (Protocol=7.4-2), which this driver turns on when the connect
// string does not already ask for it.

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/db/driver.h"
#include "platform/db/odbc_internal.h"

namespace zanq {
namespace {

using detail::Utf16ToUtf8;
using detail::Utf8ToUtf16;

static_assert(sizeof(SQLWCHAR) == sizeof(char16_t), "unixODBC's SQLWCHAR must be UTF-16");

SQLWCHAR* W(std::u16string& s) { return reinterpret_cast<SQLWCHAR*>(s.data()); }

bool Succeeded(SQLRETURN rc) { return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO; }

// The environment and connection handles, shared by the connection and its
// statements so that a statement outliving its connection object still
// frees its handle against a live connection.
struct Handles {
  SQLHENV env = SQL_NULL_HENV;
  SQLHDBC dbc = SQL_NULL_HDBC;
  bool connected = false;
  std::string password;  // only to scrub it out of driver texts

  ~Handles() {
    if (dbc != SQL_NULL_HDBC) {
      if (connected) SQLDisconnect(dbc);
      SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    }
    if (env != SQL_NULL_HENV) SQLFreeHandle(SQL_HANDLE_ENV, env);
  }
};

// The diagnostic records of a handle as one text: "SQLSTATE xxxxx: message"
// per record, joined by "; ". Never holds the password.
std::string Diagnostics(SQLSMALLINT type, SQLHANDLE handle, const std::string& password,
                        std::string_view fallback) {
  std::string text;
  for (SQLSMALLINT rec = 1; rec <= 20; ++rec) {
    SQLWCHAR state[6] = {};
    SQLINTEGER native = 0;
    SQLSMALLINT len = 0;
    std::u16string message(1024, u'\0');
    SQLRETURN rc = SQLGetDiagRecW(type, handle, rec, state, &native, W(message),
                                  static_cast<SQLSMALLINT>(message.size()), &len);
    if (rc == SQL_NO_DATA || !Succeeded(rc)) break;
    if (len >= static_cast<SQLSMALLINT>(message.size())) {
      message.assign(static_cast<size_t>(len) + 1, u'\0');
      rc = SQLGetDiagRecW(type, handle, rec, state, &native, W(message),
                          static_cast<SQLSMALLINT>(message.size()), &len);
      if (!Succeeded(rc)) break;
    }
    message.resize(
        std::min<size_t>(static_cast<size_t>(std::max<SQLSMALLINT>(len, 0)), message.size() - 1));
    std::u16string state16(reinterpret_cast<const char16_t*>(state), 5);
    std::string one = "SQLSTATE " + Utf16ToUtf8(state16) + ": " + Utf16ToUtf8(message);
    while (!one.empty() && (one.back() == '\n' || one.back() == ' ')) one.pop_back();
    if (!text.empty()) text += "; ";
    text += one;
  }
  if (text.empty()) text = std::string(fallback);
  return detail::ScrubSecrets(text, password);
}

class OdbcStatement final : public DriverStatement {
 public:
  OdbcStatement(std::shared_ptr<Handles> handles, SQLHSTMT stmt)
      : handles_(std::move(handles)), stmt_(stmt) {}
  ~OdbcStatement() override { SQLFreeHandle(SQL_HANDLE_STMT, stmt_); }

  Status Execute(const std::vector<Value>& params) override;
  Result<bool> Next() override;
  int column_count() const override { return static_cast<int>(columns_.size()); }
  const ColumnInfo& column(int index) const override { return columns_[index]; }
  Value Get(int index) const override { return row_[index]; }
  void Close() override {
    SQLFreeStmt(stmt_, SQL_CLOSE);
    row_.clear();
  }

 private:
  // Storage for one bound parameter; must stay put until SQLExecute ends.
  struct Param {
    SQLBIGINT integer = 0;
    std::string chars;
    std::u16string wide;
    SQL_TIMESTAMP_STRUCT timestamp = {};
    SQLLEN indicator = 0;
  };
  // How a column's values are fetched.
  enum class Fetch { kInteger, kDecimal, kText, kDateTime };

  Status Fail(std::string_view what) {
    return Status::Error(Diagnostics(SQL_HANDLE_STMT, stmt_, handles_->password, what));
  }
  Status BindParam(SQLUSMALLINT number, const Value& value, Param& p);
  Status DescribeColumns();
  Result<Value> ReadColumn(SQLUSMALLINT number, Fetch fetch);
  Result<std::u16string> ReadWide(SQLUSMALLINT number, bool* is_null);

  std::shared_ptr<Handles> handles_;
  SQLHSTMT stmt_;
  std::vector<Param> params_;
  std::vector<ColumnInfo> columns_;
  std::vector<Fetch> fetch_;
  std::vector<Value> row_;
};

Status OdbcStatement::BindParam(SQLUSMALLINT number, const Value& value, Param& p) {
  SQLRETURN rc = SQL_SUCCESS;
  switch (value.type()) {
    case ValueType::kNull:
      // A NULL has no type of its own; SQL_VARCHAR is what every driver
      // accepts for any column.
      p.indicator = SQL_NULL_DATA;
      rc = SQLBindParameter(stmt_, number, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 1, 0, nullptr,
                            0, &p.indicator);
      break;
    case ValueType::kInteger:
      p.integer = value.integer();
      p.indicator = 0;
      rc = SQLBindParameter(stmt_, number, SQL_PARAM_INPUT, SQL_C_SBIGINT, SQL_BIGINT, 0, 0,
                            &p.integer, 0, &p.indicator);
      break;
    case ValueType::kDecimal: {
      // Exact: the decimal travels as its text, typed with its own precision
      // and scale so that the server does not round it through a double.
      p.chars = value.decimal().ToString();
      int digits = 0;
      for (char c : p.chars) digits += (c >= '0' && c <= '9') ? 1 : 0;
      int scale = value.decimal().scale();
      int precision = std::clamp(std::max(digits, scale + 1), 1, 38);
      p.indicator = static_cast<SQLLEN>(p.chars.size());
      rc = SQLBindParameter(stmt_, number, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_DECIMAL,
                            static_cast<SQLULEN>(precision),
                            static_cast<SQLSMALLINT>(std::min(scale, precision)), p.chars.data(),
                            p.indicator, &p.indicator);
      break;
    }
    case ValueType::kText: {
      p.wide = Utf8ToUtf16(value.text());
      SQLLEN bytes = static_cast<SQLLEN>(p.wide.size() * sizeof(char16_t));
      p.indicator = bytes;
      // The column size must be at least 1 even for an empty text.
      SQLULEN size = std::max<SQLULEN>(p.wide.size(), 1);
      // SQL Server's nvarchar tops out at 4000 characters; longer values go
      // as the long type.
      SQLSMALLINT sql_type = size > 4000 ? SQL_WLONGVARCHAR : SQL_WVARCHAR;
      rc = SQLBindParameter(stmt_, number, SQL_PARAM_INPUT, SQL_C_WCHAR, sql_type, size, 0,
                            W(p.wide), bytes, &p.indicator);
      break;
    }
    case ValueType::kDateTime: {
      CivilTime t = value.datetime().civil();
      p.timestamp.year = static_cast<SQLSMALLINT>(t.year);
      p.timestamp.month = static_cast<SQLUSMALLINT>(t.month);
      p.timestamp.day = static_cast<SQLUSMALLINT>(t.day);
      p.timestamp.hour = static_cast<SQLUSMALLINT>(t.hour);
      p.timestamp.minute = static_cast<SQLUSMALLINT>(t.minute);
      p.timestamp.second = static_cast<SQLUSMALLINT>(t.second);
      p.timestamp.fraction = static_cast<SQLUINTEGER>(t.millisecond) * 1000000u;
      p.indicator = sizeof(p.timestamp);
      // Column size 23 and 3 fractional digits: "yyyy-mm-dd hh:mm:ss.fff",
      // what SQL Server's datetime holds.
      rc =
          SQLBindParameter(stmt_, number, SQL_PARAM_INPUT, SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP,
                           23, 3, &p.timestamp, sizeof(p.timestamp), &p.indicator);
      break;
    }
  }
  if (!Succeeded(rc)) return Fail("binding a parameter failed");
  return Status::Ok();
}

Status OdbcStatement::Execute(const std::vector<Value>& params) {
  SQLFreeStmt(stmt_, SQL_CLOSE);
  SQLFreeStmt(stmt_, SQL_RESET_PARAMS);
  row_.clear();
  columns_.clear();
  fetch_.clear();
  params_.clear();
  params_.resize(params.size());  // never resized again before SQLExecute
  for (size_t i = 0; i < params.size(); ++i) {
    Status s = BindParam(static_cast<SQLUSMALLINT>(i + 1), params[i], params_[i]);
    if (!s.ok()) return s;
  }
  SQLRETURN rc = SQLExecute(stmt_);
  // SQL_NO_DATA: an UPDATE or DELETE that touched no row, which is success.
  if (!Succeeded(rc) && rc != SQL_NO_DATA) return Fail("the statement failed");
  return DescribeColumns();
}

Status OdbcStatement::DescribeColumns() {
  SQLSMALLINT count = 0;
  if (!Succeeded(SQLNumResultCols(stmt_, &count))) return Fail("describing the result failed");
  for (SQLSMALLINT i = 1; i <= count; ++i) {
    std::u16string name(256, u'\0');
    SQLSMALLINT name_len = 0, type = 0, digits = 0, nullable = 0;
    SQLULEN size = 0;
    SQLRETURN rc = SQLDescribeColW(stmt_, static_cast<SQLUSMALLINT>(i), W(name),
                                   static_cast<SQLSMALLINT>(name.size()), &name_len, &type, &size,
                                   &digits, &nullable);
    if (!Succeeded(rc)) return Fail("describing a column failed");
    name.resize(
        std::min<size_t>(static_cast<size_t>(std::max<SQLSMALLINT>(name_len, 0)), name.size() - 1));
    ColumnInfo info;
    info.name = Utf16ToUtf8(name);
    Fetch fetch = Fetch::kText;
    switch (type) {
      case SQL_BIT:
      case SQL_TINYINT:
      case SQL_SMALLINT:
      case SQL_INTEGER:
      case SQL_BIGINT:
        fetch = Fetch::kInteger;
        info.type = ValueType::kInteger;
        break;
      case SQL_NUMERIC:
      case SQL_DECIMAL:
      case SQL_FLOAT:
      case SQL_REAL:
      case SQL_DOUBLE:
        // Read as text: exact for numeric/decimal; for floating columns the
        // driver's shortest text is what the database would show.
        fetch = Fetch::kDecimal;
        info.type = ValueType::kDecimal;
        break;
      case SQL_TYPE_DATE:
      case SQL_TYPE_TIMESTAMP:
      case SQL_DATETIME:
      case SQL_TIMESTAMP:
        fetch = Fetch::kDateTime;
        info.type = ValueType::kDateTime;
        break;
      default:
        // char/varchar/text in both widths, and anything else (times,
        // GUIDs, binary) as the driver's text for it.
        fetch = Fetch::kText;
        info.type = ValueType::kText;
        break;
    }
    columns_.push_back(std::move(info));
    fetch_.push_back(fetch);
  }
  return Status::Ok();
}

Result<std::u16string> OdbcStatement::ReadWide(SQLUSMALLINT number, bool* is_null) {
  std::u16string out;
  char16_t buffer[2048];
  *is_null = false;
  for (;;) {
    SQLLEN ind = 0;
    SQLRETURN rc = SQLGetData(stmt_, number, SQL_C_WCHAR, buffer, sizeof(buffer), &ind);
    if (rc == SQL_NO_DATA) break;  // the previous piece was the last
    if (!Succeeded(rc)) return Fail("reading a column failed");
    if (ind == SQL_NULL_DATA) {
      *is_null = true;
      return out;
    }
    // Each piece is NUL-terminated within the buffer; on truncation the
    // buffer is full and `ind` is the remaining length (or SQL_NO_TOTAL).
    size_t capacity = sizeof(buffer) / sizeof(char16_t) - 1;
    size_t got = (ind == SQL_NO_TOTAL || static_cast<size_t>(ind) / sizeof(char16_t) > capacity)
                     ? capacity
                     : static_cast<size_t>(ind) / sizeof(char16_t);
    out.append(buffer, got);
    if (rc == SQL_SUCCESS) break;
    if (got < capacity) break;  // SUCCESS_WITH_INFO for another reason
  }
  return out;
}

Result<Value> OdbcStatement::ReadColumn(SQLUSMALLINT number, Fetch fetch) {
  switch (fetch) {
    case Fetch::kInteger: {
      SQLBIGINT v = 0;
      SQLLEN ind = 0;
      SQLRETURN rc = SQLGetData(stmt_, number, SQL_C_SBIGINT, &v, sizeof(v), &ind);
      if (!Succeeded(rc)) return Fail("reading a column failed");
      if (ind == SQL_NULL_DATA) return Value();
      return Value(static_cast<long long>(v));
    }
    case Fetch::kDecimal: {
      // Read whole, however long: a numeric cut short would parse as a
      // different number.
      bool is_null = false;
      Result<std::u16string> wide = ReadWide(number, &is_null);
      if (!wide.ok()) return wide.status();
      if (is_null) return Value();
      std::string text = Utf16ToUtf8(*wide);
      if (std::optional<Decimal> d = Decimal::Parse(text)) return Value(*d);
      // NaN, Infinity and values beyond the decimal's precision: keep what
      // the server said.
      return Value(std::move(text));
    }
    case Fetch::kDateTime: {
      SQL_TIMESTAMP_STRUCT ts = {};
      SQLLEN ind = 0;
      SQLRETURN rc = SQLGetData(stmt_, number, SQL_C_TYPE_TIMESTAMP, &ts, sizeof(ts), &ind);
      if (!Succeeded(rc)) return Fail("reading a column failed");
      if (ind == SQL_NULL_DATA) return Value();
      CivilTime t{ts.year,
                  ts.month,
                  ts.day,
                  ts.hour,
                  ts.minute,
                  ts.second,
                  static_cast<int>(ts.fraction / 1000000u)};
      if (std::optional<DateTime> d = DateTime::FromCivil(t)) return Value(*d);
      return Value();  // outside what a DateTime holds (year 0, infinity)
    }
    case Fetch::kText: {
      bool is_null = false;
      Result<std::u16string> wide = ReadWide(number, &is_null);
      if (!wide.ok()) return wide.status();
      if (is_null) return Value();
      return Value(Utf16ToUtf8(*wide));
    }
  }
  return Value();
}

Result<bool> OdbcStatement::Next() {
  row_.clear();
  if (columns_.empty()) return false;
  SQLRETURN rc = SQLFetch(stmt_);
  if (rc == SQL_NO_DATA) return false;
  if (!Succeeded(rc)) return Fail("fetching a row failed");
  // SQLGetData reads columns once and in order, so the whole row is read
  // here and Get() serves it from memory.
  row_.reserve(columns_.size());
  for (size_t i = 0; i < columns_.size(); ++i) {
    Result<Value> v = ReadColumn(static_cast<SQLUSMALLINT>(i + 1), fetch_[i]);
    if (!v.ok()) {
      row_.clear();
      return v.status();
    }
    row_.push_back(std::move(*v));
  }
  return true;
}

class OdbcConnection final : public DriverConnection {
 public:
  OdbcConnection(std::shared_ptr<Handles> handles, const Dialect& dialect)
      : handles_(std::move(handles)), dialect_(&dialect) {}

  const Dialect& dialect() const override { return *dialect_; }

  Result<std::unique_ptr<DriverStatement>> Prepare(std::string_view sql) override {
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    if (!Succeeded(SQLAllocHandle(SQL_HANDLE_STMT, handles_->dbc, &stmt)))
      return Fail("allocating a statement failed");
    auto statement = std::make_unique<OdbcStatement>(handles_, stmt);
    std::u16string text = Utf8ToUtf16(sql);
    SQLRETURN rc = SQLPrepareW(stmt, W(text), static_cast<SQLINTEGER>(text.size()));
    if (!Succeeded(rc))
      return Status::Error(
          Diagnostics(SQL_HANDLE_STMT, stmt, handles_->password, "preparing the statement failed"));
    return std::unique_ptr<DriverStatement>(std::move(statement));
  }

  Status ExecuteImmediate(std::string_view sql) override {
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    if (!Succeeded(SQLAllocHandle(SQL_HANDLE_STMT, handles_->dbc, &stmt)))
      return Fail("allocating a statement failed");
    std::u16string text = Utf8ToUtf16(sql);
    SQLRETURN rc = SQLExecDirectW(stmt, W(text), static_cast<SQLINTEGER>(text.size()));
    Status status = Status::Ok();
    if (!Succeeded(rc) && rc != SQL_NO_DATA) {
      status = Status::Error(
          Diagnostics(SQL_HANDLE_STMT, stmt, handles_->password, "the statement failed"));
    } else {
      // A batch may hold several statements; SQL Server reports a failure
      // in a later one only when its result is reached.
      while (true) {
        rc = SQLMoreResults(stmt);
        if (rc == SQL_NO_DATA) break;
        if (!Succeeded(rc)) {
          status = Status::Error(
              Diagnostics(SQL_HANDLE_STMT, stmt, handles_->password, "the statement failed"));
          break;
        }
      }
    }
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    return status;
  }

  Status SetAutoCommit(bool on) override {
    SQLRETURN rc = SQLSetConnectAttrW(handles_->dbc, SQL_ATTR_AUTOCOMMIT,
                                      reinterpret_cast<SQLPOINTER>(static_cast<uintptr_t>(
                                          on ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF)),
                                      SQL_IS_UINTEGER);
    if (!Succeeded(rc)) return Fail("setting autocommit failed");
    return Status::Ok();
  }

  Status Commit() override { return EndTran(SQL_COMMIT, "commit failed"); }
  Status Rollback() override { return EndTran(SQL_ROLLBACK, "rollback failed"); }

 private:
  Status EndTran(SQLSMALLINT completion, std::string_view what) {
    if (!Succeeded(SQLEndTran(SQL_HANDLE_DBC, handles_->dbc, completion))) return Fail(what);
    return Status::Ok();
  }
  Status Fail(std::string_view what) {
    return Status::Error(Diagnostics(SQL_HANDLE_DBC, handles_->dbc, handles_->password, what));
  }

  std::shared_ptr<Handles> handles_;
  const Dialect* dialect_;
};

std::string GetInfoText(SQLHDBC dbc, SQLUSMALLINT info) {
  std::u16string buffer(256, u'\0');
  SQLSMALLINT len = 0;
  SQLRETURN rc = SQLGetInfoW(dbc, info, W(buffer),
                             static_cast<SQLSMALLINT>(buffer.size() * sizeof(char16_t)), &len);
  if (!Succeeded(rc)) return "";
  buffer.resize(
      std::min<size_t>(static_cast<size_t>(std::max<SQLSMALLINT>(len, 0)) / 2, buffer.size() - 1));
  return Utf16ToUtf8(buffer);
}

// Allocates the handles and connects; the handles are freed on failure.
Result<std::shared_ptr<Handles>> Connect(const std::string& connect_string,
                                         const std::string& password) {
  auto handles = std::make_shared<Handles>();
  handles->password = password;
  if (!Succeeded(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &handles->env)))
    return Result<std::shared_ptr<Handles>>::Error("ODBC: allocating the environment failed");
  SQLSetEnvAttr(handles->env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  if (!Succeeded(SQLAllocHandle(SQL_HANDLE_DBC, handles->env, &handles->dbc)))
    return Status::Error(Diagnostics(SQL_HANDLE_ENV, handles->env, password,
                                     "ODBC: allocating the connection failed"));
  std::u16string in = Utf8ToUtf16(connect_string);
  std::u16string out(1024, u'\0');
  SQLSMALLINT out_len = 0;
  SQLRETURN rc =
      SQLDriverConnectW(handles->dbc, nullptr, W(in), static_cast<SQLSMALLINT>(in.size()), W(out),
                        static_cast<SQLSMALLINT>(out.size()), &out_len, SQL_DRIVER_NOPROMPT);
  if (!Succeeded(rc))
    return Status::Error(
        Diagnostics(SQL_HANDLE_DBC, handles->dbc, password, "ODBC: connecting failed"));
  handles->connected = true;
  return handles;
}

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

bool NamesPsqlOdbc(const std::string& driver) {
  std::string d = Lower(driver);
  return d.find("psqlodbc") != std::string::npos || d.find("postgres") != std::string::npos;
}

// Whether the connect string reaches psqlODBC, judged before connecting
// from its DRIVER= entry or from the driver its DSN= names in odbc.ini (the
// driver manager's data source list gives each DSN's driver). Saves the
// second connection that finding it out afterwards costs.
bool TargetsPsqlOdbc(const std::string& connect_string) {
  if (std::optional<std::string> driver = detail::ConnectStringValue(connect_string, "DRIVER"))
    return NamesPsqlOdbc(*driver);
  std::optional<std::string> dsn = detail::ConnectStringValue(connect_string, "DSN");
  if (!dsn) return false;
  SQLHENV env = SQL_NULL_HENV;
  if (!Succeeded(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env))) return false;
  SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  bool found = false;
  std::string wanted = Lower(*dsn);
  SQLUSMALLINT direction = SQL_FETCH_FIRST;
  for (;;) {
    std::u16string name(256, u'\0'), driver(512, u'\0');
    SQLSMALLINT name_len = 0, driver_len = 0;
    SQLRETURN rc =
        SQLDataSourcesW(env, direction, W(name), static_cast<SQLSMALLINT>(name.size()), &name_len,
                        W(driver), static_cast<SQLSMALLINT>(driver.size()), &driver_len);
    if (!Succeeded(rc)) break;
    direction = SQL_FETCH_NEXT;
    name.resize(
        std::min<size_t>(static_cast<size_t>(std::max<SQLSMALLINT>(name_len, 0)), name.size() - 1));
    driver.resize(std::min<size_t>(static_cast<size_t>(std::max<SQLSMALLINT>(driver_len, 0)),
                                   driver.size() - 1));
    if (Lower(Utf16ToUtf8(name)) == wanted) {
      found = NamesPsqlOdbc(Utf16ToUtf8(driver));
      break;
    }
  }
  SQLFreeHandle(SQL_HANDLE_ENV, env);
  return found;
}

bool IsPsqlOdbc(SQLHDBC dbc) { return NamesPsqlOdbc(GetInfoText(dbc, SQL_DRIVER_NAME)); }

const Dialect& DialectOf(SQLHDBC dbc) {
  std::string dbms = Lower(GetInfoText(dbc, SQL_DBMS_NAME));
  if (dbms.find("postgres") != std::string::npos) return Dialect::For(DialectKind::kPostgres);
  if (dbms.find("sqlite") != std::string::npos) return Dialect::For(DialectKind::kSqlite);
  // Microsoft SQL Server, and Sybase's "SQL Server" through FreeTDS.
  return Dialect::For(DialectKind::kSqlServer);
}

}  // namespace

Result<std::unique_ptr<DriverConnection>> OpenOdbcConnection(const std::string& connect_string) {
  std::string password =
      detail::ConnectStringValue(connect_string, "PWD")
          .value_or(detail::ConnectStringValue(connect_string, "PASSWORD").value_or(""));
  // psqlODBC rolls back only the failed statement when its Protocol setting
  // ends in "-2". Asked for in the connect string it is certain, whatever
  // the DSN says; when the target turns out to be psqlODBC only after
  // connecting, connect again with it.
  std::optional<std::string> protocol = detail::ConnectStringValue(connect_string, "Protocol");
  bool statement_rollback = protocol && detail::PsqlRollbackLevel(*protocol) == 2;
  std::string effective = connect_string;
  if (!statement_rollback && TargetsPsqlOdbc(connect_string)) {
    effective = detail::WithConnectStringValue(connect_string, "Protocol", "7.4-2");
    statement_rollback = true;
  }
  Result<std::shared_ptr<Handles>> handles = Connect(effective, password);
  if (!handles.ok()) return handles.status();
  if (!statement_rollback && IsPsqlOdbc((*handles)->dbc)) {
    handles.value().reset();
    handles =
        Connect(detail::WithConnectStringValue(connect_string, "Protocol", "7.4-2"), password);
    if (!handles.ok()) return handles.status();
  }
  // Text travels as UTF-16 (SQL_C_WCHAR), which psqlODBC's ANSI build does
  // not carry at all; say so now rather than failing on the first text.
  std::string driver_name = Lower(GetInfoText((*handles)->dbc, SQL_DRIVER_NAME));
  if (driver_name.find("psqlodbca") != std::string::npos)
    return Result<std::unique_ptr<DriverConnection>>::Error(
        "ODBC: psqlODBC's ANSI driver (" + driver_name +
        ") cannot carry Unicode text; use its Unicode driver (psqlodbcw.so)");
  const Dialect& dialect = DialectOf((*handles)->dbc);
  return std::unique_ptr<DriverConnection>(
      std::make_unique<OdbcConnection>(std::move(*handles), dialect));
}

}  // namespace zanq
