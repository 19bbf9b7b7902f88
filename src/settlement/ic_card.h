#pragma once
// The texts a card writer puts on an insured person's IC card, kept in
// NB_ICK: the base record (ICKBASE1NR, an element `baseOne` of `item`
// children) and the extension record (ICKEXTENDNR, an element `updateCard`
// of `update` children), each with the attributes name and value in a
// fixed order. getdata_ick_update (n_qelm_dll) refreshes them for one card
// with f_update_ick and then runs the query its request carries.

#include <string>

#include "platform/db/transaction.h"
#include "schema/records.h"

namespace zanq {

// Results of f_update_ick.
inline constexpr int kCardRefreshed = 1;
// No person of that number in that year, or no card with that serial.
inline constexpr int kCardNotFound = 0;
// A read or the write failed (the unit of work was rolled back).
inline constexpr int kCardRefreshFailed = -1;

// Reads the card holder's data: the person as_grbh (NB_GRZH joined with
// NB_JTZH on ICKH and ZHND, for the year ai_year), the number of the
// person's earlier active years (totalyears) and the serial of the person's
// valid card (index; 1 when there is none). kCardNotFound when the person
// has no account in that year.
int ReadCardHolder(Transaction& session, const std::string& as_grbh, long ai_year,
                   str_icinformation& holder);

// The base record text: TownCode, VillageCode, Account, Name, Sex, Birth
// ("yyyymmdd", "" when unknown), ID, Job, Duty, Phone, MainAccount.
std::string CardBaseRecord(const str_icinformation& holder);
// The extension record text: Address, Residence, TotalYears, Index, Type,
// Year, SUM01 to SUM13 (0), Status (2), SUM14 (1).
std::string CardExtensionRecord(const str_icinformation& holder);

// f_update_ick: rewrites XM, ICKBASE1NR and ICKEXTENDNR of the card
// (ICKH = the person's number, ICKXH = al_ickxh) from the person's data of
// year ai_year, the card number as_ickh taken as the person's number, in
// one unit of work. Returns kCardRefreshed, kCardNotFound or
// kCardRefreshFailed.
// REQUIRES: session connected, no unit of work open.
int f_update_ick(Transaction& session, const std::string& as_ickh, long al_ickxh, long ai_year);

}  // namespace zanq
