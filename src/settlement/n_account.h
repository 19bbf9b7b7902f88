#pragma once
// n_account: the second, internal service object. The service methods of
// n_qelm_dll create one for the length of a request to write registrations
// and cost lines, fill the pre-settlement header and compute the
// per-category limits. It holds no state of its own and works on the session
// of the thread's application context (the same `sqlca` as the service
// object that created it), inside whatever unit of work that session has.
//
// Methods are grouped by the services they serve, each group implemented
// in its own file under settlement/:
//   registration     of_zydj, of_mzdj                        (n_account_registration.cpp)
//   cost upload      of_fymx                                 (n_account_upload.cpp, with
//                                                              upload_line_reader.cpp and
//                                                              upload_line_writer.cpp)
//                    of_getzcfa_ypfy                         (n_account_schemes.cpp)
//                    f_getfyje                               (n_account_sums.cpp)
//   pre-settlement   f_setfyxx_bxjl_yjs                      (n_account_presettlement.cpp)
//   category limits  computefylj_bybcxm, compute_bcxm_lj     (n_account_limits.cpp, forwarding
//                                                             to engine/category_limits.h)
//   catalogs         of_getfymldata                          (catalog_download.cpp)
//   case groups      of_getjbcode_dbz                        (case_group_catalog.cpp)

#include <span>
#include <string>
#include <vector>

#include "core/app_context.h"
#include "platform/text/decimal.h"
#include "platform/xml/xml_document.h"
#include "schema/records.h"

namespace zanq {

struct ServiceAnswer;

class n_account {
 public:
  // On the calling thread's application context.
  n_account() : n_account(AppContext::ForThisThread()) {}
  explicit n_account(AppContext& context) : context_(&context) {}

  Transaction& sqlca() { return context_->sqlca(); }

  // --- Registration ---------------------------------------------------------
  // Write an admission (NB_ZYZLINFO) or a visit (NB_MZZLINFO) in state 0
  // with its empty pre-settlement header, in one unit of work. Return the
  // new serial (counter "NB_ZYZLINFO"), as_out "住院登记成功" / "门诊登记成功";
  // on failure 0 (admission) or -1 (visit) with the reason in as_out.
  // REQUIRES: no unit of work open on the session (the counter commits).
  long of_zydj(const std::string& as_operator, const std::string& as_icd10,
               const std::string& as_jbmc, const std::string& as_ryks, const std::string& as_jzys,
               const std::string& as_cardid, const std::string& as_jtbh, const std::string& as_grbh,
               const std::string& as_yybh, int ai_year, const DateTime& adt_ryrq,
               const std::string& as_ryzt, int ai_drgs, const std::string& as_zyh,
               std::string& as_out);
  long of_mzdj(const std::string& as_operator, const std::string& as_icd10,
               const std::string& as_jbmc, const std::string& as_ryks, const std::string& as_jzys,
               const std::string& as_cardid, const std::string& as_jtbh, const std::string& as_grbh,
               const std::string& as_yybh, int ai_year, const DateTime& adt_ryrq,
               const std::string& as_zwyy, const std::string& as_zwyyjb, const std::string& as_ryzt,
               std::string& as_out);

  // --- Cost upload ----------------------------------------------------------
  // Results of of_fymx.
  static constexpr long kFymxOk = 1;
  static constexpr long kFymxNoRegistration = -2;
  static constexpr long kFymxGroupMissing = -3;
  static constexpr long kFymxNoLines = -4;
  static constexpr long kFymxDatabaseError = -5;
  static constexpr long kFymxBadLine = -6;
  static constexpr long kFymxSettled = -7;

  // of_fymx: stores the cost lines of `ao_xmlobject` (the request's
  // `expenditure` element, children YPDATA and FYDATA with `item` lines)
  // under registration al_bxid of hospital as_yybh (al_jzlx 1 outpatient:
  // NB_MZZLINFO / NB_MZZLXMMX, otherwise inpatient: NB_ZYZLINFO /
  // NB_ZYZLXMMX), pricing each line for the patient's schemes, and then
  // recomputes ZJJE and ZFJE of the registration's NB_BXJL_YJS header from
  // all its unsettled lines. Returns 1 (as_out "数据上传成功"), or:
  //   -2 no registration with that serial for this hospital
  //   -3 YPDATA or FYDATA missing
  //   -4 no cost data
  //   -5 a write failed
  //   -6 a line that cannot be stored as sent (an amount that is not a
  //      number or does not fit its column, a negative unit price, a text
  //      longer than its column), named by its group and number
  //   -7 an inpatient stay settled meanwhile, without interim settlement
  // with the message in as_out. The lines and the header totals are one
  // unit of work behind the registration's lock: on any result but 1
  // nothing of the upload is stored. Call it while no unit of work of yours
  // is open.
  long of_fymx(long al_bxid, long al_jzlx, const std::string& as_yybh, std::string& as_out,
               const XmlNode& ao_xmlobject);

  // of_getzcfa_ypfy: the numbers (CSFABH) of the schemes of policy 1 for
  // year ls_xgys_data.zhnd whose condition CSFALJBD fits the person's
  // selection factors, in the schemes' row order. ls_xgys_data needs grbh,
  // zhnd and djlsh; its ickh is read from NB_GRZH. Always true (no scheme
  // for the year: an empty list).
  bool of_getzcfa_ypfy(s_xgys_data ls_xgys_data, std::vector<std::string>& as_csfabh);

  // f_getfyje: sum over the registration's unsettled lines (BXID NULL or 0)
  // of NB_MZZLXMMX (ai_jzlx 1) or NB_ZYZLXMMX (otherwise) of ZJE (al_fylx 1)
  // or SHJE (any other al_fylx); 0 when there is none or the read fails.
  Decimal f_getfyje(int ai_jzlx, const std::string& as_djlsh, long al_fylx);

  // --- Pre-settlement -------------------------------------------------------
  // Fills the charge columns of the pre-settlement header (DJLSH, BXLX) from
  // the unsettled cost lines per compensation item class. 0 done (also when
  // the header could not be saved: as_out then says why); -1 no cost lines;
  // -2 no header.
  long f_setfyxx_bxjl_yjs(const std::string& as_djlsh, long al_jzlx, std::string& as_out);

  // --- Catalog downloads ----------------------------------------------------
  // Where a column of a catalog download takes its value from.
  enum class CatalogValue {
    kColumn,  // the query's column of the same position
    kMzzfbl,  // the outpatient self-pay ratio of the item
    kZfbl,    // the inpatient self-pay ratio
    kXe,      // the limit
    kXetype,  // the limit's type
  };
  struct CatalogColumn {
    const char* element;  // element name in each row of the answer
    const char* source;   // the select's expression (kColumn only)
    CatalogValue value = CatalogValue::kColumn;
    int scale = -1;  // decimals written with this many places; -1: as read
  };

  // of_getfymldata: the rows of catalog query as_sql (its columns: those
  // of `columns` that are kColumn, in order, the item's scheme code first;
  // `args` bound to its '?'), for kind as_lx ("1" drugs, "2" service items),
  // with the self-pay ratios that apply to hospital as_yybh
  // (settlement/catalog_ratios.h). Sets `answer`: code 1 "执行成功" with a
  // `result` of one `row` per catalog row, each with one element per column
  // (attribute data; NULL as ""); code -1 with "创建数据窗口对象失败！" +
  // as_sql when the query or the ratios cannot be read, "数据窗口中无数据行！"
  // + as_sql when it has no row. Returns the code.
  // REQUIRES: sqlca() connected, no unit of work open.
  long of_getfymldata(const std::string& as_yybh, const std::string& as_lx,
                      const std::string& as_sql, const std::vector<Value>& args,
                      std::span<const CatalogColumn> columns, ServiceAnswer& answer);

  // --- Case-group catalog (case_group_catalog.cpp) ---------------------------
  // The rows of GY_JBBM_DRGS (CODE, ICD10, NAME, PYDM, JGLB, MZFS, BCJEFD)
  // for hospital as_yybh into `answer`: in case-group mode (DBZJSMODEL 2)
  // those of the hospital's class and of class "0", otherwise all. Code 1
  // "执行成功" with the rows as the answer's `result`, or -1 with the
  // message when the query cannot be run or finds no row. The caller has
  // connected and logged the request.
  void of_getjbcode_dbz(const std::string& as_yybh, ServiceAnswer& answer);

  // --- Per-category limits --------------------------------------------------
  // Policy 1 limits the compensable amount per charge category (FYGB): its
  // limit rows are the NB_SFMXZFBL rows of item kind 3 whose item code is
  // the category, for the schemes of policy 1 that the patient's selection
  // factors choose.

  // category_limit_excess (engine/category_limits.h) on sqlca(): the total
  // amount above the limits after replacing the registration's per-category
  // totals; 0 when the computation fails (the totals then stay as they
  // were). as_jglb is not used.
  // REQUIRES: sqlca() connected and no unit of work of the caller open.
  Decimal computefylj_bybcxm(int ai_zhnd, const std::string& as_djlsh, const std::string& as_jzlx,
                             const std::string& as_jglb, const std::string& as_grbh);

  // category_year_total on sqlca(); 0 when there is none or the select
  // fails.
  Decimal compute_bcxm_lj(const std::string& as_grbh, long al_zhnd, long al_jzlx,
                          const std::string& as_sfxm);

 private:
  AppContext* context_;
};

}  // namespace zanq
