/*
 * Fills a database with one consistent sample year: parameters, hospitals, a family, catalogs and
 * compensation rules. The data is held as plain tables of column names and rows, built for the
 * given year, then completed with the parameter defaults that the tables do not name. A single
 * insert text is made per table and executed once per row, inside one unit of work, so a failure
 * at any row takes back the earlier ones. A separate query tells whether the data is there by
 * looking for one hospital row.
 */
#include "demo/demo_data.h"

#include <cassert>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "common/parameter_table.h"
#include "common/unit_of_work.h"
#include "platform/text/datetime.h"
#include "platform/text/decimal.h"

namespace zanq::demo {
namespace {

// One table's rows, in the order of `columns`.
struct SeedTable {
  // Table and column names are kept as bare pointers, which is sound because DemoTables fills them
  // with string literals only. They go into the SQL text as they stand, while the row values are
  // bound to parameters.
  const char* table;
  std::vector<const char*> columns;
  // Values match columns by position alone. Adding a column means adding a value at the same place
  // in each row of that table; two values swapped within a row pass the length check in
  // SeedDemoData.
  std::vector<std::vector<Value>> rows;
};

// An amount or ratio written as its decimal text, so no binary floating
// point enters the data. REQUIRES: `text` is a decimal literal of this file.
Value M(std::string_view text) {
  // Parsing the text keeps an amount such as "0.1" exact, which a double could not. A mistyped
  // literal stops a build with assertions; with NDEBUG it becomes an empty Value instead, and the
  // length check in SeedDemoData does not notice, since an empty Value still counts as one.
  std::optional<Decimal> d = Decimal::Parse(text);
  assert(d.has_value() && "a decimal literal of the demo data");
  return d ? Value(*d) : Value();
}

// Builds a timestamp from civil parts, with midnight as the default time: for year 2024, Day(year
// - 1, 12, 20, 9, 30) is 2023-12-20 09:30:00. The end of a period must therefore spell out 23, 59,
// 59, or its last day would count only up to its first second. A date that FromCivil does not
// accept turns into an empty Value, here without an assertion, so check new dates by hand.
Value Day(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
  std::optional<DateTime> t = DateTime::FromCivil({year, month, day, hour, minute, second});
  return t ? Value(*t) : Value();
}

// The one empty Value shared by the rows below. It differs from "" and from M("0"), which are real
// values: the drug without an NBBH code, for example, holds an empty string and not this.
const Value kNull;

// Builds the tables in the order in which they are inserted. Most dates follow `year`, so the set
// stays coherent for any year asked for: the invoice window runs from its 1 January to its 31
// December, and the catalog mappings are dated in the December before. CHRQ is a number and not a
// date, put together as (year - 1) * 10000 + 1215, which gives 20231215 for 2024. Birth dates are
// fixed, so the persons' ages change with the year.
std::vector<SeedTable> DemoTables(int year) {
  // The text form is needed because parameter values are stored as strings. It fills both the
  // value and the default of ZXND, while the year columns of the other tables take the number
  // itself.
  const std::string y = std::to_string(year);
  // For 2024 this gives "V202401". The drug and the service item catalogs share it, so both carry
  // the same version in one seeding.
  const std::string version = "V" + y + "01";
  // Rows refer to each other by code across tables, so a code must be changed everywhere at once.
  // Hospital item "J2103" has OCODE "3008", which is the FYXH of the abdominal CT in NB_YLSF and
  // the XMXH of its ratio row in NB_SFMXZFBL. The limit of 200.00 stands in both of these tables
  // and again in the text of scheme "101". Likewise the clinic's JGLB "1" corresponds to
  // "MZJGLB:1;" of scheme "201", whose number recurs in the deductible, ratio and cap tables.
  return {
      // System parameters (system 100) with the values the demo runs with.
      // Descriptions and defaults are those the services seed themselves.
      {"GY_XTCS",
       {"XTSB", "CSMC", "CSZ", "BZ", "MRZ", "MEM"},
       {
           {100, "ZXND", y, "当前帐户年度", y, kNull},
           {100, "KZMS", "2", "卡证模式", "1", "1-一人一卡 2-一户一卡"},
           {100, "BCXGYSTSJL", "1", "保存相关因素调试记录", "2", kNull},
           {100, "FYBXKJE", "0", "妇幼保险扣金额，维护0表示不使用妇幼保险功能", "0", kNull},
           {100, "SFQYYFDX", "0", "是否启用优抚对象的补偿", "0", kNull},
           {100, "HZYLSSYLJZ", "2", "实时医疗救助", "2", kNull},
           {100, "MZBCANLJ", "0", "住院补偿按年分段累计,1 按年累计 0 按次累计", "0", kNull},
           {100, "ZYBCANLJ", "0", "住院补偿按年分段累计,1 按年累计 0 按次累计", "0", kNull},
           {100, "ZYBCXELX", "2", "封顶类型不同，累计补偿金额不同", "2", kNull},
           {100, "ZFYJSYYBCD", "2", "医院作废已结算的住院补偿单需要合管办审核", "2", "1-是 2-否"},
           {100, "ZYSFYXZTJS", "0", "住院是否允许中途结算", "0", "1 允许 0 不允许"},
           {100, "SSJSSFQYSHLC", "2", "1 启用 2 不启用", "2", "时时结算是否启用审核控制流程"},
           {100, "FYMLSHBC", "2", "医院上传的药品和收费目录是否需要审核(未审核的作自费)", "2",
            "1-是 2-否"},
           {100, "RZXX", "1111111111", "日志选项", "1111111111",
            "0-不写日志，1-写日志。从左到右分别表示为：登记，初审，初审修改，复审，复审修改，"
            "支付，作废，恢复初始状态，接口，系统参数修改"},
       }},
      // Time windows of the year: invoices (3) and the period start (4).
      {"CS_JCSJ",
       {"ND", "SJSB", "SJNR", "QSSJ", "JZSJ", "BZ"},
       {
           {year, 3, "有效发票时间", Day(year, 1, 1), Day(year, 12, 31, 23, 59, 59),
            "报销时发票的有效时间"},
           {year, 4, "年度补偿起始时间", Day(year, 1, 1), Day(year, 12, 31, 23, 59, 59),
            "年度累计补偿的起始时间"},
       }},
      // Hospitals. Institution class JGLB: "1" township clinic, "2" county
      // hospital.
      {"NB_YYZD",
       {"YYBH", "YYMC", "JGLB", "YYDJ"},
       {
           {kCountyHospital, "清河县人民医院", "2", "二级甲等"},
           {kTownshipClinic, "清河县城关镇卫生院", "1", "一级甲等"},
       }},
      {"SS_SYDW", {"DWBH", "SSBX"}, {{kCountyHospital, 1}, {kTownshipClinic, 1}}},
      {"NB_DZZD", {"DZDM", "DMMC"}, {{"130534100", "城关镇"}, {"130534100201", "东关村"}}},
      // Household type to account type: 1 rural household, ordinary account.
      {"NB_HJLXDZ", {"HJLX", "ZHLX"}, {{1, 1}, {2, 2}}},
      // The family and its account of the year.
      {"NB_JTZH",
       {"ICKH", "ZHND", "JTDH", "JTDZ", "SZQX", "SZXZ", "SZC", "JTZHYE", "ZHZT", "MZFYZE",
        "MLMZFYZE", "MZBXJE", "ZYFYZE", "MLZYFYZE", "ZYBXJE", "LJZYCS", "QTFYZE", "QTBXJE"},
       {
           {kFamilyCard, year, "13831900123", "清河县城关镇东关村三组12号", "清河县", "130534100",
            "130534100201", M("480.00"), 1, M("0"), M("0"), M("0"), M("0"), M("0"), M("0"), 0,
            M("0"), M("0")},
       }},
      // The persons: participation effective from 1 January, normal state,
      // open accounts; LXZH is each person's own account balance.
      {"NB_GRZH",
       {"ICKH",   "GRBH",     "ZHND",   "XM",       "XB",       "CSRQ",   "SFZH",
        "ZY",     "LXDH",     "HJLX",   "ZHLX",     "ZHZT",     "DQZT",   "SXRQ",
        "CHRQ",   "LXZH",     "MZFYZE", "MLMZFYZE", "MZBXJE",   "MZZLCS", "MZMZBCJE",
        "ZYFYZE", "MLZYFYZE", "ZYBXJE", "ZYZLCS",   "MZZYBCJE", "LJZYTS", "HSX"},
       {
           {kFamilyCard,
            kFather,
            year,
            "王建国",
            "1",
            Day(1968, 3, 12),
            "130534196803121234",
            "01",
            "13831900123",
            1,
            1,
            1,
            "1",
            Day(year, 1, 1),
            (year - 1) * 10000 + 1215,
            M("60.00"),
            M("0"),
            M("0"),
            M("0"),
            0,
            M("0"),
            M("0"),
            M("0"),
            M("0"),
            0,
            M("0"),
            0,
            "1"},
           {kFamilyCard,
            kMother,
            year,
            "李秀兰",
            "2",
            Day(1970, 8, 5),
            "130534197008051243",
            "01",
            "13931900456",
            1,
            1,
            1,
            "1",
            Day(year, 1, 1),
            (year - 1) * 10000 + 1215,
            M("40.00"),
            M("0"),
            M("0"),
            M("0"),
            0,
            M("0"),
            M("0"),
            M("0"),
            M("0"),
            0,
            M("0"),
            0,
            "1"},
           {kFamilyCard,
            kSon,
            year,
            "王磊",
            "1",
            Day(1994, 11, 20),
            "130534199411201212",
            "02",
            "15031900789",
            1,
            1,
            1,
            "1",
            Day(year, 1, 1),
            (year - 1) * 10000 + 1215,
            M("120.00"),
            M("0"),
            M("0"),
            M("0"),
            0,
            M("0"),
            M("0"),
            M("0"),
            M("0"),
            0,
            M("0"),
            0,
            "1"},
           {kFamilyCard,
            kDaughter,
            year,
            "王静",
            "2",
            Day(2001, 6, 2),
            "130534200106021229",
            "03",
            "",
            1,
            1,
            1,
            "1",
            Day(year, 1, 1),
            (year - 1) * 10000 + 1215,
            M("80.00"),
            M("0"),
            M("0"),
            M("0"),
            0,
            M("0"),
            M("0"),
            M("0"),
            M("0"),
            0,
            M("0"),
            0,
            "1"},
       }},
      // The family card: the first issue was reported lost (YXBJ 1), the
      // reissue is valid (YXBJ 2). A household card names no single person.
      {"NB_ICK",
       {"ICKH", "ICKXH", "YXBJ", "JTBH", "GRBH", "XM"},
       {
           {kFamilyCard, 1, 1, kFamilyCard, kNull, "王建国"},
           {kFamilyCard, 2, 2, kFamilyCard, kNull, "王建国"},
       }},
      // Diseases. DMLB 1 marks maternal care.
      {"GY_JBBM",
       {"CODE", "ICD10", "NAME", "PYDM", "DMLB", "ABZJS"},
       {
           {1001, "J20.9", "急性支气管炎", "JXZQGY", 0, 0},
           {1002, "J18.9", "肺炎", "FY", 0, 0},
           {1003, "K35.9", "急性阑尾炎", "JXLWY", 0, 0},
           {1004, "I10", "原发性高血压", "YFXGXY", 0, 0},
           {1005, "E11.9", "2型糖尿病", "XTNB", 0, 0},
           {1006, "O80.0", "单胎顺产", "DTSC", 1, 1},
       }},
      // Charge categories (the FYGB of catalog items) and the header column
      // each compensation item class is summed into.
      {"NB_SFXM",
       {"SFXM", "BCXMDL"},
       {
           {"01", "01"},  // 西药费
           {"02", "02"},  // 中成药费
           {"03", "03"},  // 检查费
           {"04", "04"},  // 化验费
           {"05", "05"},  // 治疗费
           {"06", "06"},  // 手术费
           {"07", "07"},  // 床位费
           {"08", "08"},  // 护理费
       }},
      {"NB_BCSFXM",
       {"SFXM", "COLUMNNAME"},
       {
           {"01", "XYF"},
           {"02", "ZYF"},
           {"03", "JCF"},
           {"04", "ZYHYF"},
           {"05", "ZLF"},
           {"06", "ZYSSF"},
           {"07", "ZYCWF"},
           {"08", "ZYHLF"},
       }},
      // Drug catalog. ZFBL is the catalog's own ratio; the ratios the upload
      // applies are those of NB_SFMXZFBL below.
      {"NB_YPML",
       {"YPXH", "YPMC", "TYMC", "YPLX", "YPDW", "YPGG", "YPJX", "ZFPB", "NBBH", "PYDM", "FYGB",
        "ZFBL", "BCXMDL", "ABZJS", "VERSION"},
       {
           {"1001", "阿莫西林胶囊", "阿莫西林", "1", "盒", "0.25g*24粒", "胶囊剂", "0", "A0101",
            "AMXLJN", "01", M("0"), "01", 0, version},
           {"1003", "盐酸氨溴索口服溶液", "氨溴索", "1", "瓶", "100ml:0.6g", "口服溶液剂", "0",
            "B0207", "YSAXSKFRY", "01", M("0.1"), "01", 0, version},
           {"1101", "注射用头孢曲松钠", "头孢曲松", "1", "支", "1.0g", "注射剂", "0", "B0114",
            "ZSYTBQSN", "01", M("0.1"), "01", 0, version},
           {"1102", "氯化钠注射液", "氯化钠", "1", "袋", "0.9%:250ml", "注射剂", "0", "A0901",
            "LHNZSY", "01", M("0"), "01", 0, version},
           {"1103", "甲硝唑氯化钠注射液", "甲硝唑", "1", "瓶", "100ml:0.5g", "注射剂", "0", "A0125",
            "JXZLHNZSY", "01", M("0"), "01", 0, version},
           {"1104", "注射用胸腺五肽", "胸腺五肽", "1", "支", "10mg", "注射剂", "1", "", "ZSYXXWT",
            "01", M("1"), "01", 0, version},
           {"1201", "板蓝根颗粒", "板蓝根", "2", "袋", "10g*20袋", "颗粒剂", "0", "A1003", "BLGKL",
            "02", M("0"), "02", 0, version},
       }},
      // Service item catalog; the abdominal CT carries a unit price limit.
      {"NB_YLSF",
       {"FYXH", "FYMC", "FYDW", "PYDM", "JG", "NBBH", "FYGB", "ZFBL", "DJXE", "BXBL", "ABZJS",
        "BCXMDL", "VERSION"},
       {
           {"3001", "一般诊疗费", "次", "YBZLF", M("10.00"), "110200001", "05", M("0"), M("0"),
            kNull, 0, "05", version},
           {"3002", "静脉输液", "组", "JMSY", M("8.00"), "120400006", "05", M("0"), M("0"), kNull,
            0, "05", version},
           {"3003", "血常规检查", "次", "XCGJC", M("15.00"), "250101015", "04", M("0"), M("0"),
            kNull, 0, "04", version},
           {"3004", "床位费(三人间)", "日", "CWF", M("25.00"), "110900001", "07", M("0"), M("0"),
            kNull, 0, "07", version},
           {"3005", "二级护理", "日", "EJHL", M("12.00"), "120100003", "08", M("0"), M("0"), kNull,
            0, "08", version},
           {"3006", "阑尾切除术", "次", "LWQCS", M("680.00"), "331003001", "06", M("0"), M("0"),
            kNull, 1, "06", version},
           {"3007", "全身麻醉", "次", "QSMZ", M("420.00"), "330100005", "06", M("0"), M("0"), kNull,
            0, "06", version},
           {"3008", "腹部CT平扫", "部位", "FBCTPS", M("260.00"), "210300001", "03", M("0"),
            M("200.00"), kNull, 0, "03", version},
           {"3009", "腹部B超", "次", "FBBC", M("120.00"), "220201001", "03", M("0"), M("0"), kNull,
            0, "03", version},
       }},
      // The hospitals' catalog mapping, approved before the year began.
      {"NB_YYMLDATA",
       {"YYBH", "MLTYPE", "ICODE", "INAME", "INAMETY", "SPEC", "PRICE", "OCODE", "SHZT", "SHSJ",
        "SHR", "SCSJ"},
       {
           {kTownshipClinic, 1, "XY0012", "阿莫西林胶囊", "阿莫西林", "0.25g*24粒", M("12.50"),
            "1001", 1, Day(year - 1, 12, 20, 9, 30), "赵敏", Day(year - 1, 12, 15, 16, 0)},
           {kTownshipClinic, 1, "XY0047", "氨溴索口服液", "氨溴索", "100ml", M("18.60"), "1003", 1,
            Day(year - 1, 12, 20, 9, 30), "赵敏", Day(year - 1, 12, 15, 16, 0)},
           {kTownshipClinic, 1, "ZY0005", "板蓝根颗粒", "板蓝根", "10g*20袋", M("9.80"), "1201", 1,
            Day(year - 1, 12, 20, 9, 30), "赵敏", Day(year - 1, 12, 15, 16, 0)},
           {kTownshipClinic, 2, "ZL001", "诊查费", "一般诊疗费", "", M("10.00"), "3001", 1,
            Day(year - 1, 12, 20, 9, 30), "赵敏", Day(year - 1, 12, 15, 16, 0)},
           {kTownshipClinic, 2, "ZL014", "静脉输液", "静脉输液", "", M("8.00"), "3002", 1,
            Day(year - 1, 12, 20, 9, 30), "赵敏", Day(year - 1, 12, 15, 16, 0)},
           {kTownshipClinic, 2, "HY003", "血常规", "血常规检查", "", M("15.00"), "3003", 1,
            Day(year - 1, 12, 20, 9, 30), "赵敏", Day(year - 1, 12, 15, 16, 0)},
           {kCountyHospital, 1, "Y10231", "头孢曲松钠(罗氏芬)", "头孢曲松", "1.0g", M("8.50"),
            "1101", 1, Day(year - 1, 12, 22, 10, 0), "赵敏", Day(year - 1, 12, 18, 11, 0)},
           {kCountyHospital, 1, "Y10002", "0.9%氯化钠注射液", "氯化钠", "250ml", M("2.80"), "1102",
            1, Day(year - 1, 12, 22, 10, 0), "赵敏", Day(year - 1, 12, 18, 11, 0)},
           {kCountyHospital, 1, "Y10119", "甲硝唑氯化钠注射液", "甲硝唑", "100ml", M("4.60"),
            "1103", 1, Day(year - 1, 12, 22, 10, 0), "赵敏", Day(year - 1, 12, 18, 11, 0)},
           {kCountyHospital, 1, "Y20467", "胸腺五肽注射液", "胸腺五肽", "10mg", M("45.00"), "1104",
            1, Day(year - 1, 12, 22, 10, 0), "赵敏", Day(year - 1, 12, 18, 11, 0)},
           {kCountyHospital, 2, "F0101", "床位费", "床位费(三人间)", "", M("25.00"), "3004", 1,
            Day(year - 1, 12, 22, 10, 0), "赵敏", Day(year - 1, 12, 18, 11, 0)},
           {kCountyHospital, 2, "F0203", "二级护理", "二级护理", "", M("12.00"), "3005", 1,
            Day(year - 1, 12, 22, 10, 0), "赵敏", Day(year - 1, 12, 18, 11, 0)},
           {kCountyHospital, 2, "S3310", "阑尾切除术", "阑尾切除术", "", M("680.00"), "3006", 1,
            Day(year - 1, 12, 22, 10, 0), "赵敏", Day(year - 1, 12, 18, 11, 0)},
           {kCountyHospital, 2, "S3301", "全麻", "全身麻醉", "", M("420.00"), "3007", 1,
            Day(year - 1, 12, 22, 10, 0), "赵敏", Day(year - 1, 12, 18, 11, 0)},
           {kCountyHospital, 2, "J2103", "CT平扫(腹部)", "腹部CT平扫", "", M("260.00"), "3008", 1,
            Day(year - 1, 12, 22, 10, 0), "赵敏", Day(year - 1, 12, 18, 11, 0)},
           {kCountyHospital, 2, "J2202", "B超(腹部)", "腹部B超", "", M("120.00"), "3009", 1,
            Day(year - 1, 12, 22, 10, 0), "赵敏", Day(year - 1, 12, 18, 11, 0)},
           {kCountyHospital, 2, "H0015", "血常规", "血常规检查", "", M("15.00"), "3003", 1,
            Day(year - 1, 12, 22, 10, 0), "赵敏", Day(year - 1, 12, 18, 11, 0)},
       }},
      // Compensation categories: outpatient (1) is policy 2, inpatient (4)
      // policy 3.
      {"NB_BCLBDMDZ", {"BCDMLB", "ZCBH", "BZBCDMLB"}, {{"1", 2, "11"}, {"4", 3, "21"}}},
      {"NB_BCFAZCCSBHB", {"ZCCSBH", "ZCJSGS"}, {{1, kNull}, {2, kNull}, {3, kNull}}},
      // Factors: the institution class of the registration (selects the
      // scheme) and the person's account type (evaluated, not selecting).
      {"NB_BCFAXGYSB",
       {"XGYS", "YSLX", "XGYS_QZSQL1", "XGYS_QZSQL2", "XSKZ"},
       {
           {"MZJGLB", 2, "SELECT JGLB FROM NB_MZZLINFO WHERE DJLSH = '@djlsh'",
            "SELECT JGLB FROM NB_MZZLINFO WHERE DJLSH = '@djlsh'", 1},
           {"ZYJGLB", 2, "SELECT JGLB FROM NB_ZYZLINFO WHERE DJLSH = '@djlsh'",
            "SELECT JGLB FROM NB_ZYZLINFO WHERE DJLSH = '@djlsh'", 1},
           {"ZHLX", 2, "SELECT ZHLX FROM NB_GRZH WHERE GRBH = '@grbh' AND ZHND = @zhnd",
            "SELECT ZHLX FROM NB_GRZH WHERE GRBH = '@grbh' AND ZHND = @zhnd", 0},
       }},
      {"NB_BCFAZCCSSJ",
       {"ZCCSBH", "XGYS"},
       {{2, "MZJGLB"}, {2, "ZHLX"}, {3, "ZYJGLB"}, {3, "ZHLX"}}},
      // Schemes of the year.
      {"NB_BCFASJDETAIL",
       {"ZCCSBH", "ND", "CSFABH", "FAMC", "CSFAMC", "CSFALJBD", "JSGS_BZSHJE", "SFQY_BZSHJE"},
       {
           {1, year, "101", "目录内自付比例及分类限额",
            "药品、诊疗项目自付比例；CT单价限额200元；检查费单次限额250元，超出部分补偿50%", kNull,
            kNull, 0},
           {2, year, "201", "乡镇卫生院门诊统筹", "不设起付线，补偿60%，单次封顶50元", "MZJGLB:1;",
            kNull, 0},
           {2, year, "202", "县级医院门诊统筹", "起付线10元，补偿40%，单次封顶40元", "MZJGLB:2;",
            kNull, 0},
           {3, year, "301", "乡镇卫生院住院", "起付线100元，5000元以下补偿80%，以上85%",
            "ZYJGLB:1;", kNull, 0},
           {3, year, "302", "县级医院住院",
            "起付线300元，5000元以下补偿70%，5000-20000元75%，20000元以上80%，单次封顶80000元",
            "ZYJGLB:2;", kNull, 0},
       }},
      // Deductible lines (no accumulation over the year).
      {"CS_BCQFX_FDLJ",
       {"ZHND", "ZCCSBH", "CSFABH", "SCFX", "QFXJSGS", "LJQFX", "FDLJBL", "BCFWJELJGS"},
       {
           {year, 2, "201", 0, kNull, 0, 0, kNull},
           {year, 2, "202", 1, "10", 0, 0, kNull},
           {year, 3, "301", 1, "100", 0, 0, kNull},
           {year, 3, "302", 1, "300", 0, 0, kNull},
       }},
      // Ratio bands.
      {"CS_BCBL",
       {"ND", "ZCCSBH", "CSFABH", "JEXX", "JESX", "BXBL", "JSGS", "YXBJ"},
       {
           {year, 2, "201", M("0"), M("3000"), M("0.600"), kNull, 1},
           {year, 2, "202", M("0"), M("3000"), M("0.400"), kNull, 1},
           {year, 3, "301", M("0"), M("5000"), M("0.800"), kNull, 1},
           {year, 3, "301", M("5000"), M("150000"), M("0.850"), kNull, 1},
           {year, 3, "302", M("0"), M("5000"), M("0.700"), kNull, 1},
           {year, 3, "302", M("5000"), M("20000"), M("0.750"), kNull, 1},
           {year, 3, "302", M("20000"), M("150000"), M("0.800"), kNull, 1},
       }},
      // Caps (XETYPE 1: upper cap of the claim's compensation).
      {"CS_BCXE",
       {"ZHND", "ZCCSBH", "CSFABH", "ZYFDJE", "JSGS", "YXBJ", "XETYPE", "BZ"},
       {
           {year, 2, "201", M("50.00"), kNull, 1, 1, "乡镇卫生院门诊单次补偿封顶50元"},
           {year, 2, "202", M("40.00"), kNull, 1, 1, "县级医院门诊单次补偿封顶40元"},
           {year, 3, "301", M("80000.00"), kNull, 1, 1, "住院单次补偿封顶80000元"},
           {year, 3, "302", M("80000.00"), kNull, 1, 1, "住院单次补偿封顶80000元"},
       }},
      // Self-pay ratios of policy 1's scheme: per drug (XMLX 1), per service
      // item (2) with the CT's unit price limit (XETYPE 1, nothing above
      // it compensable), and the per-claim limit of the examination charges
      // (category "03", XMLX 3, XETYPE 2: half of the excess stays
      // compensable).
      {"NB_SFMXZFBL",
       {"XMXH", "XMLX", "CSFABH", "ZFBL", "XETYPE", "XE", "XEBL"},
       {
           {"1001", 1, "101", M("0"), 0, M("0"), M("0")},
           {"1003", 1, "101", M("0.1"), 0, M("0"), M("0")},
           {"1101", 1, "101", M("0.1"), 0, M("0"), M("0")},
           {"1102", 1, "101", M("0"), 0, M("0"), M("0")},
           {"1103", 1, "101", M("0"), 0, M("0"), M("0")},
           {"1104", 1, "101", M("1"), 0, M("0"), M("0")},
           {"1201", 1, "101", M("0"), 0, M("0"), M("0")},
           {"3001", 2, "101", M("0"), 0, M("0"), M("0")},
           {"3002", 2, "101", M("0"), 0, M("0"), M("0")},
           {"3003", 2, "101", M("0"), 0, M("0"), M("0")},
           {"3004", 2, "101", M("0"), 0, M("0"), M("0")},
           {"3005", 2, "101", M("0"), 0, M("0"), M("0")},
           {"3006", 2, "101", M("0"), 0, M("0"), M("0")},
           {"3007", 2, "101", M("0"), 0, M("0"), M("0")},
           {"3008", 2, "101", M("0"), 1, M("200.00"), M("0")},
           {"3009", 2, "101", M("0"), 0, M("0"), M("0")},
           {"03", 3, "101", M("0"), 2, M("250.00"), M("0.5")},
       }},
  };
}

// Makes the parameterised insert for a table, with one question mark per column. For NB_BCFAZCCSSJ
// the result is "INSERT INTO NB_BCFAZCCSSJ (ZCCSBH, XGYS) VALUES (?, ?)". The text depends on the
// columns alone, so one statement serves all rows of the table.
std::string InsertStatement(const SeedTable& t) {
  std::string columns, marks;
  for (const char* c : t.columns) {
    // `columns` is empty only before the first name, so the separator goes between entries and
    // never in front. Both strings grow in the same pass, which keeps the count of marks equal to
    // the count of names.
    if (!columns.empty()) {
      columns += ", ";
      marks += ", ";
    }
    columns += c;
    marks += "?";
  }
  return std::string("INSERT INTO ") + t.table + " (" + columns + ") VALUES (" + marks + ")";
}

// Every other parameter the services read is set to the default they would
// seed themselves, so that the demo database is complete as it stands.
void AddDefaultParameters(std::vector<SeedTable>& tables) {
  for (SeedTable& t : tables) {
    // Only the parameter table is extended. It is found by its name, so renaming it in DemoTables
    // without changing this line would silently leave the defaults out.
    if (std::string_view(t.table) != "GY_XTCS") continue;
    std::set<std::string> present;
    // Index 1 is CSMC, the parameter's key, in the column order that DemoTables gives for GY_XTCS.
    // Reordering those columns means changing this index and the row pushed below.
    for (const std::vector<Value>& row : t.rows) present.insert(row[1].as_text());
    for (const ParameterSpec* p : AllParameters()) {
      // The set's insert does two jobs: it reports whether the key is already there and records it
      // if not. A value written out in DemoTables therefore wins over the default, as with KZMS,
      // which stays "2" although its row names "1" as the default. A key that AllParameters gave
      // twice would also be added just once.
      if (!present.insert(std::string(p->key)).second) continue;
      // The order is that of the GY_XTCS columns: system, key, value, description, default,
      // remark. The default appears twice because it serves as the current value too. A parameter
      // without a remark gets the empty Value, not an empty string.
      t.rows.push_back({kParameterSystem, std::string(p->key), std::string(p->default_value),
                        std::string(p->bz), std::string(p->default_value),
                        p->mem ? Value(std::string(*p->mem)) : kNull});
    }
  }
}

}  // namespace

// Writes the whole set in one unit of work and returns the number of rows inserted, or an error
// text. It neither looks for earlier demo rows nor deletes them; a caller that must not seed twice
// has to ask HasDemoData first. Each error return after a successful begin rolls back beforehand,
// so the session is not left inside the open unit, and a new early return must do the same.
Result<int> SeedDemoData(Transaction& session, int year) {
  if (gf_begin_transaction(session) != 1) {
    return Result<int>::Error("cannot begin a unit of work: " + session.SQLErrText);
  }
  int rows = 0;
  // A modifiable copy is needed, since the defaults are appended to it. This has to happen before
  // the insert loop, which takes the rows as they then stand.
  std::vector<SeedTable> tables = DemoTables(year);
  AddDefaultParameters(tables);
  for (const SeedTable& t : tables) {
    const std::string sql = InsertStatement(t);
    // The length is checked before the row is executed, because the statement has exactly one mark
    // per column. A person row of NB_GRZH, for instance, needs 28 values; with 27 the error names
    // the table and both counts, which is easier to trace than a complaint from the database.
    for (const std::vector<Value>& row : t.rows) {
      // Every row of the table above names every column, in order.
      if (row.size() != t.columns.size()) {
        (void)gf_rollback_transaction(session);
        // This message is built from the row and the table, not from the session, so the rollback
        // before it cannot affect the text.
        return Result<int>::Error(std::string("demo row of ") + t.table + " has " +
                                  std::to_string(row.size()) + " values for " +
                                  std::to_string(t.columns.size()) + " columns");
      }
      session.Execute(sql, row);
      // SQLCode belongs to the session and describes its latest statement, so it is tested after
      // each insert, before the next one can replace it.
      if (session.SQLCode != 0) {
        // The text is copied before the rollback, which runs on the same session and may replace
        // SQLErrText. Swapping the two steps could lose the reason for the failure.
        std::string error = std::string("writing ") + t.table + " failed: " + session.SQLErrText;
        (void)gf_rollback_transaction(session);
        return Result<int>::Error(error);
      }
      ++rows;
    }
  }
  // Nothing counts as written until this succeeds. If it fails, the message is saved first and the
  // unit is then rolled back, as for a failed insert, and the row count is dropped.
  if (gf_commit_transaction(session) != 1) {
    std::string error = "committing the demo data failed: " + session.SQLErrText;
    (void)gf_rollback_transaction(session);
    return Result<int>::Error(error);
  }
  // The count includes the parameter defaults added at run time, so it grows when AllParameters
  // gains a key that DemoTables does not list.
  return rows;
}

// Takes the county hospital's row as the sign of the whole set. That suffices after SeedDemoData,
// which commits its rows together or not at all, but it does not show that the other tables are
// still unchanged, nor for which year they were seeded.
bool HasDemoData(Transaction& session) {
  Value count;
  session.SelectInto("SELECT COUNT(*) FROM NB_YYZD WHERE YYBH = ?", {kCountyHospital}, {&count});
  // A count that holds no integer is read as 0. SQLCode is not looked at, so false means that no
  // such row was seen, which is not proof that the query itself succeeded.
  return count.as_integer().value_or(0) > 0;
}

}  // namespace zanq::demo
