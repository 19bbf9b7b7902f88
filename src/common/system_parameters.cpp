#include "common/system_parameters.h"

#include <optional>

#include "common/parameter_table.h"
#include "common/request_reads.h"
#include "common/server_time.h"
#include "common/unit_of_work.h"
#include "platform/text/decimal.h"

namespace zanq {
namespace {

// Keys are ASCII; bytes of other characters are left as they are.
std::string UpperAscii(std::string_view text) {
  std::string out(text);
  for (char &c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

// The request's kept reads, unless the session is in a held unit: what a
// held unit reads or seeds goes with its rollback.
RequestReads *KeepingReads(const Transaction &session) {
  return HeldUnitOfWork::IsHeld(session) ? nullptr : RequestReads::Current();
}

std::string ReadOrSeed(Transaction &session, int li_xtsb, std::string_view ls_csmc,
                       std::string_view ls_default, std::string_view ls_bz,
                       const std::string_view *ls_mem) {
  std::string key = UpperAscii(ls_csmc);
  RequestReads *request = KeepingReads(session);
  if (request != nullptr) {
    if (std::optional<std::optional<std::string>> kept =
            request->parameter(session, li_xtsb, key)) {
      AnswerFromRequestReads(session);
      return kept->value_or("");
    }
  }
  std::optional<std::string> csz;
  session.SelectInto("SELECT CSZ FROM GY_XTCS WHERE XTSB = ? AND CSMC = ?", {li_xtsb, key}, {&csz});
  if (session.SQLCode == 0) {
    if (request != nullptr) request->keep_parameter(session, li_xtsb, key, csz);
    return csz.value_or("");
  }

  gf_begin_transaction(session);
  std::string value(ls_default);
  if (ls_mem != nullptr) {
    session.Execute(
        "INSERT INTO GY_XTCS (XTSB, CSMC, CSZ, BZ, MRZ, MEM) VALUES (?, ?, ?, "
        "?, ?, ?)",
        {li_xtsb, key, value, std::string(ls_bz), value, std::string(*ls_mem)});
  } else {
    session.Execute("INSERT INTO GY_XTCS (XTSB, CSMC, CSZ, BZ, MRZ) VALUES (?, ?, ?, ?, ?)",
                    {li_xtsb, key, value, std::string(ls_bz), value});
  }
  if (session.SQLCode == 0) {
    if (gf_commit_transaction(session) == 1 && request != nullptr) {
      request->keep_parameter(session, li_xtsb, key, value);
    }
  } else {
    gf_rollback_transaction(session);
  }
  return value;
}

std::string_view TrimBlanks(std::string_view text) {
  constexpr std::string_view kBlanks = " \t\r\n";
  size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  size_t last = text.find_last_not_of(kBlanks);
  return text.substr(first, last - first + 1);
}

// Invoice validity windows are kind 3 of CS_JCSJ.
constexpr int kInvoiceWindowKind = 3;

}  // namespace

std::string gf_getpara(Transaction &session, int li_xtsb, std::string_view ls_csmc,
                       std::string_view ls_default, std::string_view ls_bz) {
  return ReadOrSeed(session, li_xtsb, ls_csmc, ls_default, ls_bz, nullptr);
}

std::string gf_getpara_2(Transaction &session, int li_xtsb, std::string_view ls_csmc,
                         std::string_view ls_default, std::string_view ls_bz,
                         std::string_view ls_mem) {
  return ReadOrSeed(session, li_xtsb, ls_csmc, ls_default, ls_bz, &ls_mem);
}

long gf_get_zxnd(Transaction &session) {
  std::optional<std::string> csz;
  RequestReads *request = KeepingReads(session);
  std::optional<std::optional<std::string>> kept;
  if (request != nullptr) kept = request->parameter(session, kParameterSystem, Param::kZxndKey);
  if (kept) {
    AnswerFromRequestReads(session);
    csz = *kept;
  } else {
    session.SelectInto("SELECT CSZ FROM GY_XTCS WHERE CSMC = ? AND XTSB = ?",
                       {std::string(Param::kZxndKey), kParameterSystem}, {&csz});
    if (request != nullptr && session.SQLCode == 0) {
      request->keep_parameter(session, kParameterSystem, Param::kZxndKey, csz);
    }
  }
  if (csz) {
    std::string_view trimmed = TrimBlanks(*csz);
    if (!trimmed.empty()) {
      std::optional<Decimal> number = Decimal::Parse(trimmed);
      if (number) {
        std::optional<int64_t> year = number->ToInt64();
        if (year) return static_cast<long>(*year);
      }
    }
  }
  return gf_server_date(session).year();
}

int f_getfpsj(Transaction &session, const DateTime &ad_fprq, int ai_year) {
  std::optional<DateTime> qssj, jzsj;
  session.SelectInto("SELECT QSSJ, JZSJ FROM CS_JCSJ WHERE ND = ? AND SJSB = ?",
                     {ai_year, kInvoiceWindowKind}, {&qssj, &jzsj});
  if (session.SQLCode == 0) {
    // A NULL bound compares as unknown, which is not inside.
    if (!qssj || !jzsj) return -1;
    DateTime day = ad_fprq.Date();
    return day >= qssj->Date() && day <= jzsj->Date() ? 1 : -1;
  }

  std::optional<DateTime> start = DateTime::FromCivil({ai_year, 1, 1, 0, 0, 0});
  std::optional<DateTime> end = DateTime::FromCivil({ai_year, 12, 31, 23, 59, 59});
  if (!start || !end) return -2;
  gf_begin_transaction(session);
  session.Execute(
      "INSERT INTO CS_JCSJ (ND, SJSB, SJNR, QSSJ, JZSJ, BZ) VALUES "
      "(?, ?, ?, ?, ?, ?)",
      {ai_year, kInvoiceWindowKind, "有效发票时间", *start, *end, "报销时发票的有效时间"});
  if (session.SQLCode != 0) {
    gf_rollback_transaction(session);
    return -2;
  }
  gf_commit_transaction(session);
  return 1;
}

}  // namespace zanq
