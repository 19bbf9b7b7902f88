#pragma once
// The operation log SS_LOG and the request log LOG_BAKE.
//
// Neither log is ever read by the component, and a failed log write never
// stops the operation that wrote it.
//
// Numbering of SS_LOG (system 100): XXBH is one more than the highest number
// of the system, read just before the insert. Two points the log's format
// leaves open are settled here so that no row is lost for a reason the
// component can avoid:
//   - with no row of system 100 yet, numbering starts at 1;
//   - numbers are carried in 64 bits and keep growing past 32767 (wrapping
//     would collide with the rows already numbered);
//   - when two writers take the same number at once, the loser's insert
//     fails on the key and it draws again with a freshly read number, as
//     often as it takes (a failure that is not such a collision ends it).

#include <cstdint>
#include <optional>
#include <string>

#include "common/parameter_table.h"
#include "platform/db/transaction.h"

namespace zanq {

// The description and remark of the log option RZXX in GY_XTCS.
inline constexpr const char* kLogOptionDescription = "日志选项";
inline constexpr const char* kLogOptionRemark =
    "0-不写日志，1-写日志。从左到右分别表示为：登记，初审，初审修改，复审，复审修改，支付，作废，"
    "恢复初始状态，接口，系统参数修改";

// Inserts one SS_LOG row (XTSB 100, the next number, the server time, user,
// kind, text). Returns true when the row was written. Runs on `session` as
// it stands (outside a unit of work it commits itself).
bool InsertOperationLogRow(Transaction& session, const std::string& yhbh, const std::string& mkmc,
                           const std::string& jlwb);

// The request log: (serverid, server time, complete request text) into
// LOG_BAKE of the log database. Always 1, whatever happened.
int f_insert_log(Transaction& session, const std::string& as_serverid, const std::string& as_int);
// The same row; true when it was written (for a caller that must not go on
// without its log row).
bool InsertRequestLogRow(Transaction& session, const std::string& serverid,
                         const std::string& text);

// MKMC name of a log kind "1".."10"; "" for anything else.
std::string LogKindName(int kind);

}  // namespace zanq
