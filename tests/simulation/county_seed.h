#pragma once
// The county of a simulation run: the demo county of one account year,
// grown to more hospitals and families by copying its rows under new keys.

#include <map>
#include <string>
#include <vector>

#include "platform/db/transaction.h"
#include "platform/status.h"
#include "platform/text/decimal.h"

namespace zanq::county {

struct CountyHospital {
  std::string yybh;
  std::string jglb;  // institution class: "1" township clinic, "2" county hospital
};

struct CountyPerson {
  std::string ickh;  // the family card (and family number)
  std::string grbh;
};

struct County {
  int year = 0;
  std::vector<CountyHospital> hospitals;
  std::vector<CountyPerson> persons;
  // The families whose valid card is a personal one: card -> the person it
  // names (registration takes the card's person, whoever the request names).
  // The other families hold a household card, which names no person.
  std::map<std::string, std::string> personal_cards;
  // Families whose account is frozen (NB_JTZH.ZHZT 2): with one card per
  // household the family's account decides, so none of them may register.
  std::vector<std::string> frozen_families;
  // Persons whose own account is frozen (NB_GRZH.ZHZT 2) in a family whose
  // account is normal: they may register while the family's account
  // decides (KZMS 2), not while their own does (KZMS 1).
  std::vector<std::string> frozen_persons;
  // The person's own account balance LXZH when the run starts, by GRBH.
  std::map<std::string, Decimal> start_balance;
};

// Seeds the demo data of `year` and grows it to `hospitals` hospitals
// (alternating institution classes, each with the whole catalog mapping)
// and `families` families of four persons, all in one unit of work. Every
// third family holds a personal card, one family's account and one personal
// card holder's own account are frozen; the
// family deposits of the next year are open (GDCZSFQZZX 1, dues per person
// in CS_CJBZ_GR) and the appendicitis is settled by case group (policy 5,
// group prices by institution class). Then it gives the database what one
// in service has: an operation log of earlier days and its statistics.
// REQUIRES: `session` connected to a fresh database with the schema.
Result<County> SeedCounty(Transaction& session, int year, int hospitals, int families);

// Sets the system parameter `name` (system 100) to `value`.
Status SetCountyParameter(Transaction& session, const std::string& name, const std::string& value);

// The contribution each person of the county owes for the next year
// (CS_CJBZ_GR.GRJN): a family of four owes four times this.
inline constexpr char kPersonalDues[] = "120.00";

}  // namespace zanq::county
