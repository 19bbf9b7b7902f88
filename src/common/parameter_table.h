#pragma once
// Every system parameter the services read, in one place: its key as
// stored (upper case), the default a first read seeds, and the description
// (BZ) and remark (MEM) stored with it. Callers name the parameter only:
//
//   if (ReadParameter(sqlca, Param::kZysfyxztjs) == "0") ...
//   int64_t mode = ReadParameterInteger(sqlca, Param::kDbzjsmodel);
//
// A parameter with a remark is read (and seeded) by gf_getpara_2, one without
// by gf_getpara. The texts are stored exactly as written here.
//
// HZYLSSYLJZ is read with two defaults and two sets of texts: the
// pre-settlement reads it with "2", the case-group computation and the
// outpatient compensation functions with "1". Whichever reads a database
// first seeds the row; from then on both see the stored value. The two
// entries keep that behaviour and must not be merged.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/db/transaction.h"
#include "platform/text/decimal.h"

namespace zanq {

// The system number of this component in GY_XTCS.
inline constexpr int kParameterSystem = 100;

struct ParameterSpec {
  std::string_view key;                 // CSMC, upper case
  std::string_view default_value;       // CSZ and MRZ of a seeded row
  std::string_view bz;                  // description
  std::optional<std::string_view> mem;  // remark; none: read with gf_getpara
};

struct Param {
  // 1: write the trace of policy factor values.
  static constexpr ParameterSpec kBcxgystsjl{"BCXGYSTSJL", "2", "保存相关因素调试记录", {}};
  // Maternal and child insurance deduction amount; 0 turns the feature off.
  static constexpr ParameterSpec kFybxkje{
      "FYBXKJE", "0", "妇幼保险扣金额，维护0表示不使用妇幼保险功能", {}};
  // 1: compute the special-care group compensation.
  static constexpr ParameterSpec kSfqyyfdx{"SFQYYFDX", "0", "是否启用优抚对象的补偿", {}};
  // Real-time medical assistance as the pre-settlement reads it: 1 on, 2 off.
  static constexpr ParameterSpec kHzylssyljzPresettle{"HZYLSSYLJZ", "2", "实时医疗救助", {}};
  // The same key as the case-group computation and the outpatient
  // compensation functions read it.
  static constexpr ParameterSpec kHzylssyljzCompensation{"HZYLSSYLJZ", "1", "实施医疗救助",
                                                         "1-是 2-否"};
  // 1: the outpatient bands apply on top of the accumulated amount.
  static constexpr ParameterSpec kHzylmzjslj{"HZYLMZJSLJ", "1", "门诊补偿分段累计计算",
                                             "1-是 2-否"};
  // Account types entitled to medical assistance, comma-separated.
  static constexpr ParameterSpec kMzyljzzhlx{"MZYLJZZHLX", "2", "医疗救助帐户类型",
                                             "医疗救助帐户类型"};
  // The ordinary account type.
  static constexpr ParameterSpec kMzptzhlx{"MZPTZHLX", "1", "普通帐户类型", "普通帐户类型"};
  // Outpatient accumulation: 1 by year, 0 by visit.
  static constexpr ParameterSpec kMzbcanlj{
      "MZBCANLJ", "0", "住院补偿按年分段累计,1 按年累计 0 按次累计", {}};
  // Inpatient accumulation: 1 by year, 0 by visit.
  static constexpr ParameterSpec kZybcanlj{
      "ZYBCANLJ", "0", "住院补偿按年分段累计,1 按年累计 0 按次累计", {}};
  // 3: the inpatient accumulation also counts claims with KSMC = 2.
  static constexpr ParameterSpec kZybcxelx{"ZYBCXELX", "2", "封顶类型不同，累计补偿金额不同", {}};
  // 1: a hospital's cancellation of a settled inpatient claim needs approval.
  static constexpr ParameterSpec kZfyjsyybcd{
      "ZFYJSYYBCD", "2", "医院作废已结算的住院补偿单需要合管办审核", "1-是 2-否"};
  // Card mode: 1 one card per person, 2 one card per household.
  static constexpr ParameterSpec kKzms{"KZMS", "1", "卡证模式", "1-一人一卡 2-一户一卡"};
  // 1: interim settlement of an inpatient stay allowed.
  static constexpr ParameterSpec kZysfyxztjs{"ZYSFYXZTJS", "0", "住院是否允许中途结算",
                                             "1 允许 0 不允许"};
  // 1: the review rules apply to a pre-settlement; 2: they do not.
  static constexpr ParameterSpec kSsjssfqyshlc{"SSJSSFQYSHLC", "2", "1 启用 2 不启用",
                                               "时时结算是否启用审核控制流程"};
  // Ten log switches, one character each.
  static constexpr ParameterSpec kRzxx{
      "RZXX", "1111111111", "日志选项",
      "0-不写日志，1-写日志。从左到右分别表示为：登记，初审，初审修改，复审，复审修改，支付，"
      "作废，恢复初始状态，接口，系统参数修改"};
  // Rolling family funding: 0 off, 1 outpatient, 2 inpatient, 3 both.
  static constexpr ParameterSpec kGdczsfqzzx{
      "GDCZSFQZZX", "1", "滚动筹资启用类型",
      "0 不启用 1 门诊滚动筹资  2 住院滚动筹资 3 门诊和住院滚动筹资"};
  // Case-group computation: 1 quota subsidy, 2 case-group settlement.
  static constexpr ParameterSpec kDbzjsmodel{"DBZJSMODEL", "1", "单病种计算的模式",
                                             "1-按定额补助方法计算，2-按病种DRGs结算方法计算"};
  // 1: uploaded catalog items not yet approved are treated as self-paid.
  static constexpr ParameterSpec kFymlshbc{
      "FYMLSHBC", "2", "医院上传的药品和收费目录是否需要审核(未审核的作自费)", "1-是 2-否"};

  // 1: the data service ExecuteSQLData runs the statements its callers
  // send; 0 (the default): it refuses them. Only the administration turns
  // it on; every statement it runs then goes to the operation log.
  static constexpr ParameterSpec kSjfwyxxg{"SJFWYXXG", "0", "数据服务是否允许执行修改语句",
                                           "0 不允许 1 允许"};

  // The current account year (gf_get_zxnd); read only, never seeded.
  static constexpr std::string_view kZxndKey = "ZXND";
};

// Every entry of Param that is read through gf_getpara / gf_getpara_2.
std::span<const ParameterSpec* const> AllParameters();

// The parameter's value as gf_getpara (no remark) or gf_getpara_2 gives it,
// for system kParameterSystem.
std::string ReadParameter(Transaction& session, const ParameterSpec& parameter);

// The value as a number, as the callers convert it: blanks around it are
// allowed; a text that is not a number (and the empty text of a NULL value)
// gives 0. The integer form drops a fraction.
Decimal ParameterDecimal(std::string_view value);
int64_t ParameterInteger(std::string_view value);
Decimal ReadParameterDecimal(Transaction& session, const ParameterSpec& parameter);
int64_t ReadParameterInteger(Transaction& session, const ParameterSpec& parameter);

// The value as stored, without seeding a missing row: the default of the
// entry when there is no row, "" for a stored NULL, nullopt when the read
// fails. For the code that must not write while it reads (functions a
// formula may call, which run in the middle of a computation), and where a
// seeded default would change what other readers of the key see.
std::optional<std::string> PeekParameter(Transaction& session, const ParameterSpec& parameter);

}  // namespace zanq
