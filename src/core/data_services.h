#pragma once
// The data services: the remote data interface of the message bus on the
// insurance database. get_data ("GetData_Zan") answers the rows of a query
// as comma-separated text, get_sqldata ("GetSQLData_Zan") as a script of
// INSERT statements, write_sqldata ("ExecuteSQLData_Zan") runs a script in
// one unit of work; of_getdata renders the rows of a query that another
// service built as XML rows of its answer. The first three answer plain
// text, not the answer element, and write no request log row.
//
// Running the caller's statement is what these services are for, so the
// statement is taken as the caller wrote it, but:
//   - get_data and get_sqldata run exactly one statement that reads
//     (SELECT or WITH), in a unit of work that can only read and is always
//     rolled back (Transaction::RunReadOnly);
//   - write_sqldata is off unless the administration sets the system
//     parameter SJFWYXXG to 1; when on, every text it runs is written to the
//     request log first, and it does not run a text it could not log;
//   - exports are built in memory; the table name of an INSERT script must
//     be a plain SQL identifier;
//   - a statement that cannot be run answers -1 with "查询出错:" and the
//     reason, never the empty text of a query without rows.
//
// Sessions: the free functions run on the session given, which must be
// connected and have no unit of work open.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dataset/data_set.h"
#include "platform/db/transaction.h"
#include "platform/status.h"
#include "platform/xml/xml_document.h"

namespace zanq {

class RequestFields;
class n_qelm_dll;
struct ServiceAnswer;

// The envelope of a service that answers plain text (the data services,
// getdata_ick_update): reads the request, selects the element at `path`
// and hands it to `work`, which connects, answers and returns the result.
// A request that cannot be read (too long, or without that element) is a
// runtime error as for every service: as_out stays as passed, the session
// is left closed, the error goes to the object (TakeRuntimeError), -1.
int RunPlainTextService(n_qelm_dll& self, const std::string& as_in, std::string_view path,
                        const std::function<int(const RequestFields&)>& work);

// The caller's statement, checked (one statement, starting with SELECT or
// WITH) and retrieved in a read-only unit of work. The error says why it
// was refused or what the database reported.
Result<DataSet> RetrieveCallerSelect(Transaction& session, std::string_view select);

// The rows of the caller's select as comma-separated text (DataSet's CSV
// export: no heading line, "\r\n" after every row); "" for no rows.
Result<std::string> CreateCsvData(Transaction& session, std::string_view select);
// The rows as one "INSERT INTO as_table (COL1,COL2) VALUES (...);" per row;
// "" for no rows. as_table must be a plain identifier.
Result<std::string> CreateSqlScript(Transaction& session, std::string_view select,
                                    std::string_view as_table);

// The forms the other services call: the text, or "" on any failure.
std::string gf_createdata(Transaction& session, const std::string& as_selectsql);
// ab_bool true with the script; false with "" when the query fails or
// returns no row.
std::string gf_createsql(Transaction& session, const std::string& as_selectsql,
                         const std::string& as_table, bool& ab_bool);

// True for a plain SQL identifier: a letter or '_' first, then letters,
// digits and '_', at most 128 characters.
bool IsPlainSqlIdentifier(std::string_view name);

// The element name of a column in XML rows: its database name upper-cased,
// without the part up to the first '.'.
std::string RowElementName(std::string_view db_name);

// Appends one `row` per row of `rows` to `result`, each with one element
// per column named by RowElementName and carrying the value as text in
// `data` (NULL as ""); a column whose name is no XML name is left out.
void AppendDataRows(XmlDocument& doc, XmlNode& result, const DataSet& rows);

// The work of of_getdata on the open session: retrieves `select` (a
// statement the component built; `args` bound to its '?' in order) and
// answers code 1 "执行成功" with the `result` element, or code -1 with
// "创建数据窗口对象失败！" + select (it cannot be built), "查询出错:" and the
// reason (it fails), "数据窗口中无数据行！" + select (no row).
void AnswerQueryRows(Transaction& session, const std::string& select,
                     const std::vector<Value>& args, ServiceAnswer& answer);

}  // namespace zanq
