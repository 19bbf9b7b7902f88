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
  // The person's own account balance LXZH when the run starts, by GRBH.
  std::map<std::string, Decimal> start_balance;
};

// Seeds the demo data of `year` and grows it to `hospitals` hospitals
// (alternating institution classes, each with the whole catalog mapping)
// and `families` families of four persons, all in one unit of work.
// REQUIRES: `session` connected to a fresh database with the schema.
Result<County> SeedCounty(Transaction& session, int year, int hospitals, int families);

}  // namespace zanq::county
