#pragma once
// The shared records that carry intermediate results between the services
// and the compensation engine: plain values, fields in their fixed order.
//
// A new record starts with every number 0, every text empty and every boolean
// false. Field types: int is 16-bit, long 32-bit (int16_t / int32_t, so a
// value that overflows there overflows here too), decimal is Decimal (exact;
// the scales the engine relies on, 4 or 8 places, survive), text a UTF-8
// std::string. A datetime field starts without a value (a row's NULL date
// also leaves it so).
// Thread rules: value types; no shared state.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/text/datetime.h"
#include "platform/text/decimal.h"

namespace zanq {

// s_hospital_fyjs: the complete result of one compensation computation,
// filled by gf_fyyjs and the compensation functions it calls, copied by the
// settlement services into NB_BXJL_YJS, NB_BXJL_QT_YJS and the answer.
struct s_hospital_fyjs {
  Decimal fyze;      // 1 total cost (ZJJE of the header), decimal(8)
  Decimal ztje;      // 2 the patient's part; starts as ZFJE, written to GRZF
  Decimal bxje;      // 3 total compensation: xzjj + yqjj + yfje
  Decimal zfje;      // 4 self-paid amount, written to ZFJE
  Decimal xzjj;      // 5 compensation of the best policy scheme
  Decimal yqjj;      // 6 medical assistance (also QTBXBC)
  std::string bz;    // 7 explanation text, written to BZ
  int32_t bxid = 0;  // 8 claim being computed; the registration serial
  int32_t zhnd = 0;  // 9 account year
  std::string ickh;  // 10 family IC card number
  std::string grbh;  // 11 person number
  Decimal xzshje;    // 12 eligible amount going with xzjj, decimal(4)
  Decimal yqshje;    // 13 eligible amount going with yqjj
  int16_t jslb = 0;  // 14 settlement category; 2 by registration / case group
  int16_t zhlx = 0;  // 15 account type of the person
  std::string jglb;  // 16 institution class
  Decimal zfdje;     // 17 deductible line of the best scheme
  Decimal tczh;      // 18 paid from the pooled fund
  // 19-28 the case-group breakdown: sumNN is the amount of JECODE NN.
  Decimal sum18, sum19, sum20, sum21, sum22, sum23, sum24, sum25, sum26, sum27;
  Decimal sum12;       // 29 assistance amount of a case-group computation
  Decimal sum04;       // 30 the compensable amount (kbcje)
  Decimal sum05;       // 31 sum of JE of the JECODE 50 lines
  Decimal sum06;       // 32 year's XZJJ of earlier claims, with this one
  Decimal sum07;       // 33 year's catalogue costs, with this one
  Decimal sum08;       // 34 year's number of visits, with this one
  Decimal sum10;       // 35 accumulated total cost, plus this fyze
  Decimal sum13;       // 36 year's outpatient YQJJ plus this yqjj
  Decimal sum14;       // 37 the same over inpatient claims
  Decimal sum33;       // 38 year's total cost with this claim
  std::string djlsh;   // 39 registration serial number
  Decimal kbcje;       // 40 compensable amount
  Decimal kbcje_old;   // 41 before the per-category recomputation
  Decimal bzjg;        // 42 approved price of the disease group
  Decimal jtzh;        // 43 paid from the family account
  int32_t bczhlb = 0;  // 44 compensation account category (TBCLB)
  bool fdbj = false;   // 45 cap marker, written to YDFDX as "1" / "0"
  Decimal cekbcje;     // 46 amount over the per-category limits
  std::string as_out;  // 47 message text of the computation
  Decimal shje_ff;     // 48 standard eligible amount (SHJE_FF)
  Decimal bxje_ff;     // 49 compensation on it (BXJE_FF)
  Decimal sfje_bc;     // 50 bxje_ff - bxje when positive (SFJE_BC)
  Decimal yfje;        // 51 special-care group compensation
  Decimal fydxdeje;    // 52 maternal and child insurance (FYBX_DEJE)
};

// s_fybx_fyjs: a claim's amounts for the account totals, and the in/out
// record of the fixed-table outpatient compensation.
struct s_fybx_fyjs {
  Decimal fyze;      // 1 total cost (ZJJE)
  Decimal ztje;      // 2 the patient's part (GRZF)
  Decimal zfje;      // 3 self-paid amount (ZFJE)
  Decimal zfdje;     // 4 amount below the deductible line
  Decimal bxje;      // 5 compensation (BXJE)
  Decimal zhye;      // 6 family account balance after the claim
  Decimal jtzh;      // 7 paid from the family account (JTZH)
  Decimal tczh;      // 8 paid from the pooled fund (TCZH)
  Decimal bxbl;      // 9 compensation ratio (input of f_getmzbx_2)
  Decimal xzjj;      // 10 compensation of the best scheme (XZJJ)
  Decimal yqjj;      // 11 medical assistance (YQJJ)
  bool ok = false;   // 12 the compensation function succeeded
  std::string bz;    // 13 explanation or error text
  int32_t zhlx = 0;  // 14 account type
  std::string jglb;  // 15 institution class
  Decimal xzshje;    // 16 eligible amount going with xzjj
  int32_t bxid = 0;  // 17 claim id
  int32_t zhnd = 0;  // 18 account year
  Decimal yqshje;    // 19 eligible amount going with yqjj
  int32_t jblb = 0;  // 20 disease category
};

// s_xgys_data: the context in which one policy factor is evaluated.
struct s_xgys_data {
  std::string xgys;   // 1 factor name (XGYS)
  int32_t zhnd = 0;   // 2 account year
  std::string grbh;   // 3 person number
  std::string ickh;   // 4 family IC card number
  int32_t bxid = 0;   // 5 claim id
  std::string djlsh;  // 6 registration serial number
};

// s_fybx_zccsz: the self-pay settings of one catalog item under one plan.
struct s_fybx_zccsz {
  Decimal zfbl;    // 1 self-pay ratio, decimal(8)
  Decimal xetype;  // 2 limit type
  Decimal xe;      // 3 limit amount, decimal(4)
  Decimal xebl;    // 4 ratio above the limit, decimal(8)
};

// s_fybx_fdje_bc: compensation per ratio band. Both arrays are indexed from
// 1 as the bands are numbered: band n lives at [n - 1]. They grow as bands
// are set (use BandElement); a skipped band keeps "" and 0.
struct s_fybx_fdje_bc {
  std::vector<std::string> fdjemc;  // 1 band names "lower - upper"
  std::vector<Decimal> bcje;        // 2 compensation in the band
  // zanq's own, for reading a computation back: the ratio each band used
  // (after its formula) and the amount placed in it.
  std::vector<Decimal> bcbl;
  std::vector<Decimal> fdje;
};

// Element n (from 1) of an unbounded record array, growing it as needed.
// REQUIRES: n >= 1.
template <typename T>
T& BandElement(std::vector<T>& array, size_t n) {
  if (array.size() < n) array.resize(n);
  return array[n - 1];
}

// str_icinformation: one insured person as the IC card holds the data.
struct str_icinformation {
  std::string towncode;           // 1 township code (NB_JTZH.SZXZ) or name
  std::string villagecode;        // 2 village code (last two of SZC) or name
  std::string account;            // 3 person number (GRBH)
  std::string name;               // 4 name (XM)
  int16_t sex = 0;                // 5 sex (XB)
  std::optional<DateTime> birth;  // 6 date of birth (CSRQ)
  std::string id;                 // 7 identity card number (SFZH)
  std::string job;                // 8 occupation (ZY)
  std::string duty;               // 9 position; always empty
  std::string phone;              // 10 family telephone (JTDH)
  std::string mainaccount;        // 11 family IC card number (ICKH)
  std::string address;            // 12 family address (JTDZ)
  std::string residence;          // 13 county (SZQX)
  int16_t totalyears = 0;         // 14 earlier active account years
  int16_t index = 0;              // 15 ICKXH of the valid card
  int16_t type1 = 0;              // 16 household registration type (HJLX)
  int16_t year = 0;               // 17 account year (ZHND)
  // 18-32 further card items.
  std::string sum01, sum02, sum03, sum04, sum05, sum06, sum07, sum08, sum09, sum10, sum11, sum12,
      sum13, sum14, sum15;
};

}  // namespace zanq
