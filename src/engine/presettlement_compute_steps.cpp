#include "engine/presettlement_compute_steps.h"

#include "common/parameter_table.h"

namespace zanq {

// The per-category limit computation is not part of the engine yet: no
// excess, and the registration's per-category totals are left as they are.
Decimal presettlement_category_excess(Transaction& /*session*/, const s_hospital_fyjs& /*record*/) {
  return Decimal();
}

// The special-care group compensation is not part of the engine yet: the
// step adds nothing.
int presettlement_special_care(Transaction& /*session*/, s_hospital_fyjs& /*record*/,
                               int /*ai_jslx*/, DataSet& /*factors*/,
                               const FunctionRegistry* /*functions*/) {
  return 1;
}

// The medical assistance computation is not part of the engine yet: the
// step adds nothing.
int presettlement_medical_assistance(Transaction& /*session*/, s_hospital_fyjs& record,
                                     int /*policy*/, int /*ai_jslx*/, DataSet& /*factors*/,
                                     const FunctionRegistry* /*functions*/, Decimal& compensable) {
  record.yqjj = Decimal();
  compensable = Decimal();
  return 1;
}

}  // namespace zanq
