// The service object's direct-call queries: amounts of a claim's lines,
// the next line number, a person's account type, the outpatient ratio of a
// class of persons, the fuzzy person search and the compensable amount of
// a claim within one compensation item class. They only read, each
// statement on sqlca() in autocommit as f_connect left it.

#include "core/n_qelm_dll.h"
#include "engine/class_lookups.h"

namespace zanq {

Decimal n_qelm_dll::get_mzbxbl(int ai_nd, int ai_zhlx, const std::string& as_jglb) {
  return zanq::get_mzbxbl(sqlca(), ai_nd, ai_zhlx, as_jglb);
}

std::string n_qelm_dll::get_jglb(const std::string& as_yybh) {
  return zanq::get_jglb(sqlca(), as_yybh);
}

}  // namespace zanq
