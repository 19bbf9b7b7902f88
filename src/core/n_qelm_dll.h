#pragma once
// n_qelm_dll: the service object. The automation shell creates one per
// client object and forwards every property access and method call to it.
//
// The object keeps almost no state between calls: every business request
// connects at its start and disconnects at its end. What lives between calls
// is the fifteen public properties below, above all the can-work flag that
// the older direct-call methods test before touching the database.
//
// The object belongs to the application context of the thread that created
// it and uses that context's session `sqlca`; it must only be called on
// that thread, one call at a time.
//
// Methods are grouped by concern and implemented in one file each:
//   n_qelm_dll.cpp        state, lifecycle, the can-work gate
//   connection.cpp        f_connect, f_disconnect, probes, commit/rollback
//   operation_log.cpp     f_write_log, f_writelog
//   command_envelope.cpp  get_result, of_error (and the envelope services use)
//   dispatch.cpp          is_execute and its command table
//   data_services.cpp     get_data, get_sqldata, write_sqldata, of_getdata
// The business services are members too, implemented under settlement/ (one
// file per group, named in the sections below); each adds its entry to the
// command table of dispatch.cpp and to core/request_methods.cpp.

#include <cstddef>
#include <optional>
#include <string>
#include <utility>

#include "core/app_context.h"
#include "platform/text/decimal.h"
#include "platform/xml/xml_document.h"

namespace zanq {

struct s_hospital_fyjs;

class n_qelm_dll {
 public:
  // Result of a gated method while the object is not connected.
  static constexpr int kGateClosed = -8;
  static constexpr const char* kGateClosedText = "-8";

  // Creates the object in the calling thread's application context.
  n_qelm_dll();
  explicit n_qelm_dll(AppContext& context);
  ~n_qelm_dll();
  n_qelm_dll(const n_qelm_dll&) = delete;
  n_qelm_dll& operator=(const n_qelm_dll&) = delete;

  // --- Properties, in their automation order -----------------------------
  int ii_year = 0;             // account year for a person's age
  bool ib_logon = false;       // client only
  bool ib_canwork = false;     // connected: the gated methods may work
  std::string is_inifilename;  // INI path of the last f_connect
  std::string is_dbmsname;     // client only
  std::string is_blypbh;       // client only
  std::string is_blfygb;       // client only
  std::string is_blyplb;       // client only
  std::string is_yybh;         // client only
  std::string is_dwmc;         // user of f_write_log rows
  std::string is_czy;          // operator of the last f_connect
  std::string is_mkmc;         // client only
  std::string is_out;          // failure text of the stored-login switch
  long il_zxnd = 2006;         // current account year
  std::string is_icd10;        // client only

  // --- Lifecycle ------------------------------------------------------------
  // Client hooks: do nothing, return 0 in any state.
  int init();
  int dispose();
  // Raised by the shell on transaction-server activation and deactivation;
  // they touch neither the database nor any property.
  void activate();
  void deactivate();

  // --- Connection -----------------------------------------------------------
  // 1 connected; -1 not connected. as_yybh is accepted and not used.
  int f_connect(const std::string& as_inifilename, const std::string& as_sectionname,
                const std::string& as_yybh, const std::string& as_czy);
  // -8 (gate) or the session's SQLCode after disconnecting.
  int f_disconnect();
  bool f_get_dbstatus();
  bool f_check_dbstatus();
  bool f_db_reconnect();
  void f_commit();
  void f_rollback();

  // --- Operation log --------------------------------------------------------
  // 0 written or switched off; -1 insert failed; -8 gate.
  int f_write_log(const std::string& as_mkmc, const std::string& as_jlwb);
  // 1, or -8 from the gate.
  int f_writelog(long al_bxid);

  // --- Command messages -----------------------------------------------------
  long is_execute(std::string& as_in, std::string& as_out);
  int get_result(const std::string& as_in, std::string& as_out);
  // Always 1: replaces the error text in as_out by the error answer body.
  int of_error(std::string& as_out);
  // The reply is_execute gives a request text it cannot read (`reason` says
  // why): the error answer with code -1. Returns 0 as is_execute does. For
  // the edges that read requests as bytes and find them unreadable there.
  long UnreadableReply(const std::string& reason, std::string& as_out);

  // --- Data services (core/data_services.cpp) --------------------------------
  // "GetData_Zan": 1 with the rows of the request's query as comma-separated
  // text ("" for no rows); -1 with "" when the database cannot be connected;
  // -1 with "查询出错:" and the reason when the query is refused (not one
  // statement, not a query, a statement that writes) or fails.
  int get_data(const std::string& as_in, std::string& as_out);
  // "GetSQLData_Zan": 1 with one INSERT statement per row into the table
  // the request names ("" for no rows); -1 with "数据库连接不上"; -1 with
  // "查询出错:" and the reason (also for a table that is no plain name).
  int get_sqldata(std::string& as_in, std::string& as_out);
  // "ExecuteSQLData_Zan": runs the request's text in one unit of work. 1
  // with "" when it was committed; -1 with "保存出错:" and the statement when
  // it fails, "保存出错:" and the reason when the service is switched off
  // (system parameter SJFWYXXG) or the text cannot be logged; -1 with
  // "数据库连接不上".
  int write_sqldata(const std::string& as_in, std::string& as_out);
  // The rows of as_sql (a query built by the component) in the answer's
  // `result`; always answers (1), code -1 with the reason on failure.
  int of_getdata(std::string& as_in, std::string& as_out, const std::string& as_sql);

  // --- Catalog services (settlement/catalog_download.cpp, catalog_mapping.cpp,
  // reconciliation.cpp) ----------------------------------------------------
  // "GetYpml_Zan", "GetZlml_Zan": the drug / service item catalog with the
  // self-pay ratios that apply to the hospital (all rows, the first `row`
  // rows, or those newer than `version`). "GetJbcode_Zan": the disease
  // codes from row1 to row2. Always 1; code 1 with `result`, or -1.
  int f_getypml(std::string& as_in, std::string& as_out);
  int f_getfyml(std::string& as_in, std::string& as_out);
  int f_getjbcode(std::string& as_in, std::string& as_out);
  // "GetDzmlByItem_Zan": the hospital's mapping of one code (or "all") of
  // a kind, with the scheme's names and the ratios, under `MItem`.
  int f_getdzmlbyitem(std::string& as_in, std::string& as_out);
  // "UploadDzml_Zan": stores the hospital's mapping rows of `MLData`; an
  // unchanged row keeps its approval, a changed one waits for approval
  // again. code 1 "操作成功", or -1 naming every iCode that failed (the
  // others stay stored).
  int f_uploaddzml(std::string& as_in, std::string& as_out);
  // "MrdzMx_Zan": the hospital's settled claims of one day for
  // reconciliation, under `result`.
  int f_mrdzmx(std::string& as_in, std::string& as_out);

  // --- IC card data (settlement/ic_card.cpp) --------------------------------
  // Refreshes the card texts of the request's card (f_update_ick), then
  // answers the rows of the request's query as get_data does. 1 done; -2
  // the rows are answered but the card was not refreshed (no such person
  // or card, or the write failed); -1 with "" when the database cannot be
  // connected, with "查询出错:" and the reason when the query is refused or
  // fails.
  int getdata_ick_update(const std::string& as_in, std::string& as_out);

  // --- Validation services (settlement/validation.cpp) ----------------------
  // The card check: 1 valid (as_out "验证通过!"), -2 refused with the reason
  // in as_out. After the account check (also when it refuses) as_jtbh is the
  // family card number, as_grbh the card's person number and al_userictype
  // the card mode; a refusal before that leaves them as passed. Sets il_zxnd.
  int of_checkickh(const std::string& as_ickh, long al_zhnd, std::string& as_out,
                   std::string& as_jtbh, std::string& as_grbh, int& al_userictype);
  // True when the hospital has a settled claim (BXZT 4) with that invoice
  // number in the year il_zxnd; the second form also matches the inpatient
  // number. Cancelled claims and their negated copies count.
  bool of_checkfphm(const std::string& as_yybh, const std::string& as_fphm);
  bool of_checkfphm(const std::string& as_yybh, const std::string& as_fphm,
                    const std::string& as_zyh);
  // The code number of an ICD10 code in GY_JBBM; 0 when none.
  int of_checkjbbm(const std::string& as_jbbm);
  // "CheckGrzh_Zan": checks hospital and card and lists the card's persons.
  int f_checkgrzh(std::string& as_in, std::string& as_out);

  // --- Registration (settlement/registration.cpp) ---------------------------
  // "Zydj_Zan", "Mzdj_Zan", "CancleZydj_Zan". Always 1; the outcome is in
  // the answer (a registration adds djid, the new serial).
  int f_zydj(std::string& as_in, std::string& as_out);
  int f_mzdj(std::string& as_in, std::string& as_out);
  int f_canclezydj(std::string& as_in, std::string& as_out);
  // Brings an admission's diagnosis data up to date (al_jzlx 2; a visit is
  // left as it is). 1 success ("写表NB_ZYZLINFO成功"), -2 failure with the
  // reason in as_out. Runs its own unit of work.
  long of_update_zlbxdj(const std::string& as_djlsh, long al_jzlx, long al_zhnd,
                        const std::string& as_jbbm, const std::string& as_jbmc, long al_brzg,
                        const std::optional<DateTime>& adt_ryrq,
                        const std::optional<DateTime>& adt_cyrq, const std::string& as_ssmcdm,
                        const std::string& as_ssmc, const std::string& as_bfzdm,
                        const std::string& as_bfz, const std::string& as_ryks,
                        const std::string& as_cyks, const std::string& as_jzys,
                        const std::string& as_zzdh, const std::string& as_zwyy,
                        const std::string& as_zwyyjb, const std::string& as_mztzs,
                        const std::string& as_syzh, std::string& as_out);

  // --- Cost upload and re-pricing (settlement/cost_upload.cpp) ---------------
  // f_uploadfyxx ("UploadFyxx_Zan"): czlx 1 stores the request's cost lines
  // under registration djid (n_account::of_fymx), czlx 2 deletes the
  // registration's unsettled lines, any other czlx writes nothing and
  // answers with the text as_out held. Always 1; the answer's code is 1 on
  // success, otherwise negative with the reason in msg.
  int f_uploadfyxx(std::string& as_in, std::string& as_out);
  // of_checkxmmx (settlement/catalog_repricing.cpp): re-prices the
  // unsettled lines of inpatient registration as_djdsh whose hospital codes
  // were approved in the catalog mapping after the stay's first charge, and
  // refreshes KBC_YF / KBC_YLF of its header. 1 done or nothing to do; -1
  // missing data; -2 a write failed (the units of work committed for earlier
  // catalog rows stay); the message in as_out. Runs on the open session.
  int of_checkxmmx(const std::string& as_djdsh, const std::string& as_grbh, int ai_zhnd,
                   std::string& as_out);

  // --- Pre-settlement, settlement, refund (settlement/...) -------------------
  // "FybxYjs_Zan" (settlement/presettlement_service.cpp): computes and
  // stores the pre-settlement of a registration and answers the amounts.
  int f_fyyjs(std::string& as_in, std::string& as_out);
  // Writes a computed result into NB_BXJL_YJS: 1, or -1 with the reason.
  long of_updatebxjl(s_hospital_fyjs& lst_hospital_fyjs, int ai_jzlx, std::string& as_out);
  // "FybxJs_Zan" (settlement/settlement.cpp): turns the registration's last
  // pre-settlement into a settled claim under a new BXID and adds it to the
  // account totals. Always 1; the answer carries code (1 settled, -1 refused
  // or failed, -3 no XML component), msg and, on success, bxid. The claim
  // rows, the account totals and the markers are written in one unit of
  // work behind a row lock on the registration: a failure leaves nothing,
  // and of two settlements of one registration at once one is refused.
  int f_fyjs(std::string& as_in, std::string& as_out);
  // "ReSaveFybx_Zan" (settlement/refund.cpp): cancels a settled claim by
  // writing its negated copy under a new BXID, closes the
  // registration (DJZT 4), removes its unsettled cost lines and takes the
  // claim off the account totals, all in one unit of work behind a row lock
  // on the claim. Always 1; code 1 done, -1 refused or failed, -3 no XML.
  int f_resavefybx(std::string& as_in, std::string& as_out);
  // --- Case-group settlement (settlement/case_group_*.cpp) -------------------
  // The case-group twins of pre-settlement, settlement and refund, for
  // inpatient stays settled by disease group: direct members taking the
  // command message text. Always 1; the outcome is in the answer.
  // f_fyyjs_drgs (case_group_presettlement.cpp) computes in the mode of the
  // parameter DBZJSMODEL: 1 the ordinary computation under the case-group
  // policy (claim type 2), 2 against the group's standard price (claim type
  // 4, with the breakdown lines 18 to 27).
  int f_fyyjs_drgs(std::string& as_in, std::string& as_out);
  // f_fyjs_drgs (case_group_settlement.cpp): settles the stored case-group
  // pre-settlement in one unit of work behind the registration's lock; the
  // answer carries bxid ("-1" on failure). A claim of type 4 leaves the
  // account totals untouched.
  int f_fyjs_drgs(std::string& as_in, std::string& as_out);
  // f_resavefybx_drgs (case_group_refund.cpp): cancels such a claim once,
  // in one unit of work behind the claim's lock.
  int f_resavefybx_drgs(std::string& as_in, std::string& as_out);
  // The case-group computation (case_group_compute.cpp) of registration
  // as_djlsh for group code al_jbbm (and complication group al_jbbm2, 0 for
  // none) at institution class as_jglb: fills the case-group fields of the
  // record (sum18 to sum27, the fund share, assistance and bz). 1, or -1
  // with the reason in as_out when the group has no price for the class, a
  // cost sum cannot be read or a computation fails.
  // REQUIRES: no unit of work open (the computations commit on their own).
  long f_calabzjs_drgs(const std::string& as_djlsh, long al_jbbm, long al_jbbm2, int ai_nd,
                       long al_zhlx, const std::string& as_jglb, long al_mzfs, std::string& as_out,
                       s_hospital_fyjs& as_hospital_fyjs);
  // The case-group code of a disease: CODE of GY_JBBM with that ICD10 and
  // ABZJS 1; 0 when none, for an empty code or a failed read.
  int of_checkjbbm_drgs(const std::string& as_jbbm);
  // Replaces the computed special-amount lines of registration
  // lst_hospital_fyjs.bxid (all but the JECODE 50 lines, which no
  // computation writes) by the ten case-group lines 18 to 27, in one unit
  // of work: 1, or -1 with the reason in as_out after a rollback.
  long of_updatebxjl_drgs(s_hospital_fyjs& lst_hospital_fyjs, int ai_jzlx, std::string& as_out);
  // "GetJbcode_Drgs_Zan" (case_group_catalog.cpp): the case-group catalog,
  // in case-group mode only the rows of the hospital's class and class "0".
  int f_getjbcode_drgs(std::string& as_in, std::string& as_out);

  // Forwards a command to the bus service as_serverid (settlement/
  // forwarding.cpp) and leaves its reply body in as_out: the XML text of the
  // body when al_type is 1, the body as text otherwise. A send that fails is
  // a runtime error (TakeRuntimeError), which is_execute turns into its
  // error reply.
  void f_command_zf(const std::string& as_serverid, long al_type, const std::string& as_in,
                    std::string& as_out);

  // --- Family deposit (settlement/family_deposit.cpp) -----------------------
  // "Gdczdj_Zan": czlx "1" registers a rolling contribution payment of the
  // family for the next scheme year (NB_GDCZJFD), at most what the family
  // still owes; any other czlx cancels the requesting hospital's registered
  // payment jfdjid. Always 1 with an answer: code 1 done (also "nothing is
  // due any more", sum 0.00), -1 refused or failed, with msg, sum and, for a
  // registration, jfdjid.
  int f_gdczdj(std::string& as_in, std::string& as_out);

  // --- Amount and account queries (settlement/amount_queries.cpp) ----------
  // Direct calls with plain arguments and a plain result; they only read,
  // on sqlca() as f_connect left it. The gated ones answer kGateClosed (-8,
  // "-8" for f_getmhcx) at once while ib_canwork is false. A read that
  // fails answers kReadFailed (-1, "-1" for f_getmhcx), never a value that
  // reads as an empty claim or a first line.
  static constexpr int kReadFailed = -1;
  // The eligible amount of the claim's itemised pre-settlement lines:
  // drugs YPSL x YPDJ x HIS_ZFBL x (1 - ZFBL); service items the same with
  // the covered unit price limited to DJXE where DJXE > 0. 0 without lines.
  Decimal f_getshje(long al_bxid);
  // The total ZJE of the claim's itemised pre-settlement lines.
  Decimal f_getfyze(long al_bxid);
  // The claim's next line number: the largest JZXH of its drug lines
  // (ai_type 1) or service lines (2), plus 1; 1 without lines or for any
  // other type.
  long f_getjzxh(long al_bxid, int ai_type);
  // Quantity x price over the claim's staged lines NB_YPMX2 and NB_XMMX2;
  // f_mzgetshje counts only the covered part (1 - ZFBL) of each.
  Decimal f_mzgetfyze(long al_bxid);
  Decimal f_mzgetshje(long al_bxid);
  // The person's account type in the connection's year il_zxnd (ai_zhnd is
  // not used); -1 when the person has no account (or no type) that year.
  int get_zhlx2(int ai_zhnd, const std::string& as_grbh);
  // Fuzzy search over the insured persons of il_zxnd by name (ai_type 1)
  // or identity number (2): for each match, in the database's order, seven
  // comma-terminated fields: card, person, identity number, sex, age
  // (ii_year minus the birth year), and the name and the family address as
  // the digits of their GBK bytes. "" no match; "-1" another type or a
  // failed read.
  std::string f_getmhcx(int ai_type, const std::string& as_data);
  // Not gated. The compensable amount of settled claim ai_bxid within
  // compensation item class ai_fycslx against a cap of 99999999 of which
  // adc_ljfy is already used: the claim's eligible amounts (SHJE of
  // NB_XMMX) whose item (NB_YLSF) or charge category (NB_SFXM) belongs to
  // the class, S. adc_sjbcje receives what of S stays compensable; returns
  // the part above the cap (0 when S + adc_ljfy is within it). Never below
  // 0: with the cap used up, nothing is compensable and all of S is above
  // it. A failed read: kReadFailed, adc_sjbcje 0.
  Decimal computefylj_bybcxm(long ai_bxid, int ai_fycslx, const Decimal& adc_ljfy,
                             Decimal& adc_sjbcje);
  // Not gated: they run on sqlca() as it is (see engine/class_lookups.h,
  // where the engine and the services call them on a session of their own).
  // The ordinary outpatient ratio of a class of persons, or the number of
  // rows in force when several match (a value above 1).
  Decimal get_mzbxbl(int ai_nd, int ai_zhlx, const std::string& as_jglb);
  // The institution class of a hospital; "" when unknown (internal).
  std::string get_jglb(const std::string& as_yybh);

  Transaction& sqlca() { return context_->sqlca(); }
  AppContext& context() { return *context_; }

  // --- Runtime errors ---------------------------------------------------------
  // A request method that meets a runtime error (a request it cannot read,
  // an unexpected failure) stops, leaves as_out as the caller passed it and
  // records the error text here; is_execute and the automation shell take it.
  std::optional<std::string> TakeRuntimeError() { return std::exchange(runtime_error_, {}); }
  // Ends a request after a runtime error: what is pending is rolled back,
  // the session is disconnected, and the error text is recorded.
  void AbandonRequest(const std::string& error_text);

  // The largest request text accepted, in bytes: ZANQ_MAX_REQUEST_BYTES,
  // default 16 MiB.
  static size_t max_request_bytes();

  // The document of the request is_execute is serving, parsed once there,
  // when `as_in` is that request's text; nullptr otherwise (a method called
  // directly, another text). The service envelope reads its fields from it
  // instead of parsing the text again.
  const XmlDocument* ParsedRequest(const std::string& as_in) const;

 protected:
  // The can-work gate of the direct-call methods: `closed` while the object
  // is not connected, otherwise the result of `work`.
  template <typename R, typename Work>
  R gated(R closed, Work&& work) {
    if (!ib_canwork) return closed;
    return work();
  }

 private:
  // The reply of is_execute's error trap.
  long ErrorReply(int msg_type, std::string text, std::string& as_out);

  // Kept while is_execute dispatches the request.
  struct ParsedText {
    std::string text;
    XmlDocument document;
  };
  std::optional<ParsedText> parsed_request_;

  AppContext* context_;
  std::optional<std::string> runtime_error_;
};

}  // namespace zanq
