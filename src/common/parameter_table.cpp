/*
 * Turns a ParameterSpec entry into the value stored for its key in GY_XTCS. ReadParameter goes
 * through gf_getpara or gf_getpara_2, while PeekParameter runs its own SELECT and reuses what the
 * current RequestReads holds. The numeric readers pass the text through Decimal, so unusable text
 * becomes 0 and not an error.
 */
#include "common/parameter_table.h"

#include <array>

#include "common/request_reads.h"
#include "common/system_parameters.h"
#include "common/unit_of_work.h"

namespace zanq {

std::span<const ParameterSpec *const> AllParameters() {
  // Kept by hand: a new entry of Param must be added here and the size raised with it, since a
  // size larger than the list would leave null pointers at the end. Keys are not unique, as
  // HZYLSSYLJZ appears twice with different defaults.
  static constexpr std::array<const ParameterSpec *, 20> kAll = {
      &Param::kBcxgystsjl,
      &Param::kFybxkje,
      &Param::kSfqyyfdx,
      &Param::kHzylssyljzPresettle,
      &Param::kHzylssyljzCompensation,
      &Param::kHzylmzjslj,
      &Param::kMzyljzzhlx,
      &Param::kMzptzhlx,
      &Param::kMzbcanlj,
      &Param::kZybcanlj,
      &Param::kZybcxelx,
      &Param::kZfyjsyybcd,
      &Param::kKzms,
      &Param::kZysfyxztjs,
      &Param::kSsjssfqyshlc,
      &Param::kRzxx,
      &Param::kGdczsfqzzx,
      &Param::kDbzjsmodel,
      &Param::kFymlshbc,
      &Param::kSjfwyxxg,
  };
  return kAll;
}

std::string ReadParameter(Transaction &session, const ParameterSpec &parameter) {
  if (parameter.mem) {
    return gf_getpara_2(session, kParameterSystem, parameter.key, parameter.default_value,
                        parameter.bz, *parameter.mem);
  }
  return gf_getpara(session, kParameterSystem, parameter.key, parameter.default_value,
                    parameter.bz);
}

std::optional<std::string> PeekParameter(Transaction &session, const ParameterSpec &parameter) {
  // With a held unit of work this stays null, so the value is read from the database and not kept.
  RequestReads *request = HeldUnitOfWork::IsHeld(session) ? nullptr : RequestReads::Current();
  if (request != nullptr) {
    if (auto kept = request->parameter(session, kParameterSystem, parameter.key)) {
      AnswerFromRequestReads(session);
      return kept->value_or(std::string());
    }
  }
  std::optional<std::string> csz;
  session.SelectInto("SELECT CSZ FROM GY_XTCS WHERE XTSB = ? AND CSMC = ?",
                     {kParameterSystem, std::string(parameter.key)}, {&csz});
  // A missing row is not kept: the next gf_getpara of the key seeds it.
  if (session.SQLCode == 100) return std::string(parameter.default_value);
  if (session.SQLCode != 0) return std::nullopt;
  // A stored NULL is kept as NULL, distinct from a missing row.
  if (request != nullptr) request->keep_parameter(session, kParameterSystem, parameter.key, csz);
  return csz.value_or(std::string());
}

Decimal ParameterDecimal(std::string_view value) {
  return Decimal::Parse(value).value_or(Decimal());
}

int64_t ParameterInteger(std::string_view value) {
  // "2.7" gives 2; a number ToInt64 cannot convert gives 0.
  return ParameterDecimal(value).ToInt64().value_or(0);
}

Decimal ReadParameterDecimal(Transaction &session, const ParameterSpec &parameter) {
  return ParameterDecimal(ReadParameter(session, parameter));
}

int64_t ReadParameterInteger(Transaction &session, const ParameterSpec &parameter) {
  return ParameterInteger(ReadParameter(session, parameter));
}

}  // namespace zanq
