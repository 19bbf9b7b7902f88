/*
 * Describes the services' named queries as data and hands out data sets built from them. One
 * builder function per query fills a DataSetDefinition with its name, arguments and column layout
 * and, except for two in-memory layouts, a select text; sort, key and update columns are set where
 * needed. BuildAll gathers the definitions, StoredQueries keeps them in one static list,
 * FindStoredQuery searches it by name, and CreateDataSet turns a match into a DataSet or returns
 * an error. Layout and select text describe the same row, so a column changed in one must be
 * changed in the other; SelectColumns derives the select list from the layout where it is used.
 */
#include "schema/stored_queries.h"

#include <cctype>
#include <initializer_list>
#include <string>

// How the selects are written: one text for every database. Arguments that
// are compared with a literal rather than with a column ("'all'", "3") are
// cast to an explicit type, so that no database has to guess the type of a
// bare placeholder. Sums wrap their amounts in coalesce so that a NULL
// amount counts as 0. Row orders the services rely on are the definitions'
// sorts, applied in memory after every retrieval.

namespace zanq {
namespace {

constexpr ArgumentType kString = ArgumentType::kString;
constexpr ArgumentType kNumber = ArgumentType::kNumber;
constexpr ArgumentType kDateTimeArg = ArgumentType::kDateTime;

// The cast to unsigned char is required: toupper is undefined for negative values, which a plain
// char holding a non-ASCII byte can have.
std::string Upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// Column builders: the database name is TABLE.COLUMN, or the alias of a
// computed column when `table` is empty (the alias is the upper-cased name
// unless given).
DataSetColumn Col(std::string name, ColumnType type, int size, std::string_view table,
                  std::string_view db_column = {}) {
  // The database name is worked out before name is moved from below. For example, "xh" with table
  // NB_YYMLDATA gives NB_YYMLDATA.XH, "zje" with no table gives ZJE, and "index" with db_column
  // CARDINDEX and no table gives CARDINDEX.
  std::string column = db_column.empty() ? Upper(name) : std::string(db_column);
  std::string db = table.empty() ? column : std::string(table) + "." + column;
  return DataSetColumn{std::move(name), type, size, std::move(db)};
}
DataSetColumn Char(std::string name, int n, std::string_view table,
                   std::string_view db_column = {}) {
  return Col(std::move(name), ColumnType::kChar, n, table, db_column);
}
// p goes into the same size slot that Char uses for its width; money amounts here pass 2, codes
// and serials 0.
DataSetColumn Dec(std::string name, int p, std::string_view table,
                  std::string_view db_column = {}) {
  return Col(std::move(name), ColumnType::kDecimal, p, table, db_column);
}
// Long and Stamp columns have no width to give, so their size is 0.
DataSetColumn Long(std::string name, std::string_view table, std::string_view db_column = {}) {
  return Col(std::move(name), ColumnType::kLong, 0, table, db_column);
}
DataSetColumn Stamp(std::string name, std::string_view table, std::string_view db_column = {}) {
  return Col(std::move(name), ColumnType::kDateTime, 0, table, db_column);
}

// Used for an update list that covers the whole layout, key columns included.
std::vector<std::string> NamesOf(const std::vector<DataSetColumn>& columns) {
  std::vector<std::string> out;
  for (const DataSetColumn& c : columns) out.push_back(c.name);
  return out;
}

// The comparison is exact and case-sensitive, so excluded names must be spelled as in the layout,
// in lower case. A name that matches nothing is ignored without an error.
std::vector<std::string> NamesExcept(const std::vector<DataSetColumn>& columns,
                                     std::initializer_list<std::string_view> excluded) {
  std::vector<std::string> out;
  for (const DataSetColumn& c : columns) {
    bool skip = false;
    for (std::string_view e : excluded) skip |= c.name == e;
    if (!skip) out.push_back(c.name);
  }
  return out;
}

// A select naming every layout column from one table, in layout order.
std::string SelectColumns(const std::vector<DataSetColumn>& columns) {
  // Copies each db_name as it stands, so it suits only layouts whose columns all name a real
  // TABLE.COLUMN. A computed column has just its alias there, which the database could not
  // resolve; definitions with such columns write their select by hand.
  std::string out = "SELECT ";
  for (size_t i = 0; i < columns.size(); ++i) {
    if (i > 0) out += ", ";
    out += columns[i].db_name;
  }
  return out;
}

// ---------------------------------------------------------------------------
// Policy and compensation engine

DataSetDefinition DFybxBcfasj() {
  // The join is an inner one: a factor of the scheme that has no row in NB_BCFAXGYSB is not
  // returned. xskz is handed back as a column here, whereas d_nb_bcfazccssj_list filters on it.
  DataSetDefinition d;
  d.name = "d_fybx_bcfasj";
  d.arguments = {{"ai_zcbh", kNumber}};
  // ysz and faz have no table, so their database names are the aliases YSZ and FAZ that the select
  // gives to its blank texts. The blanks, the VARCHAR(34) casts and the layout width of 34 belong
  // together and should change together.
  d.columns = {Dec("zccsbh", 0, "NB_BCFAZCCSSJ"), Char("xgys", 20, "NB_BCFAZCCSSJ"),
               Char("ysz", 34, ""), Char("faz", 34, ""), Dec("xskz", 0, "NB_BCFAXGYSB")};
  // ysz and faz are room for the values the engine fills in memory.
  d.select =
      "SELECT NB_BCFAZCCSSJ.ZCCSBH, NB_BCFAZCCSSJ.XGYS, "
      "CAST('                                  ' AS VARCHAR(34)) AS YSZ, "
      "CAST('                                  ' AS VARCHAR(34)) AS FAZ, "
      "NB_BCFAXGYSB.XSKZ "
      "FROM NB_BCFAZCCSSJ JOIN NB_BCFAXGYSB ON NB_BCFAXGYSB.XGYS = NB_BCFAZCCSSJ.XGYS "
      "WHERE NB_BCFAZCCSSJ.ZCCSBH = :ai_zcbh";
  return d;
}

// Same join as d_fybx_bcfasj, narrowed to factors whose XSKZ is 1; a NULL XSKZ fails the test and
// drops the row.
DataSetDefinition DNbBcfazccssjList() {
  DataSetDefinition d;
  d.name = "d_nb_bcfazccssj_list";
  d.arguments = {{"al_zccsbh", kNumber}};
  d.columns = {Dec("zccsbh", 0, "NB_BCFAZCCSSJ"), Char("xgys", 20, "NB_BCFAZCCSSJ")};
  d.select =
      "SELECT NB_BCFAZCCSSJ.ZCCSBH, NB_BCFAZCCSSJ.XGYS "
      "FROM NB_BCFAZCCSSJ JOIN NB_BCFAXGYSB ON NB_BCFAXGYSB.XGYS = NB_BCFAZCCSSJ.XGYS "
      "WHERE NB_BCFAZCCSSJ.ZCCSBH = :al_zccsbh AND NB_BCFAXGYSB.XSKZ = 1";
  return d;
}

DataSetDefinition DFybxBcfaDetail() {
  DataSetDefinition d;
  d.name = "d_fybx_bcfa_detail";
  d.arguments = {{"ai_zccsbh", kNumber}, {"ai_zhnd", kNumber}};
  // t only prefixes the layout columns. The FROM and WHERE texts spell the table name out again,
  // so a table change has to be made in both places.
  const char* t = "NB_BCFASJDETAIL";
  d.columns = {Dec("zccsbh", 0, t), Char("csfabh", 100, t), Char("famc", 100, t),
               Char("csfamc", 200, t), Char("csfaljbd", 200, t)};
  d.select = SelectColumns(d.columns) +
             " FROM NB_BCFASJDETAIL"
             " WHERE NB_BCFASJDETAIL.ZCCSBH = :ai_zccsbh AND NB_BCFASJDETAIL.ND = :ai_zhnd";
  return d;
}

// Passing 'all' as as_zcfabh returns the rows of every ZCFABH under the given ZCBH and year;
// another value returns only its own. The word is lower case here but 'ALL' in d_nb_yymldata and
// d_bxjl_dzmx2, and a database that compares texts by case will not accept one for the other.
DataSetDefinition DFybxTsbclckz() {
  DataSetDefinition d;
  d.name = "d_fybx_tsbclckz";
  d.arguments = {{"ai_zcbh", kNumber}, {"as_zcfabh", kString}, {"ai_zhnd", kNumber}};
  const char* t = "NB_TSBCLCKZ";
  d.columns = {Dec("xh", 0, t),    Dec("kbcorbc", 0, t), Dec("orderby", 0, t),
               Dec("zhnd", 0, t),  Dec("zcbh", 0, t),    Char("zcfabh", 100, t),
               Dec("zjbz", 0, t),  Char("jsgs", 255, t), Dec("jecode", 0, t),
               Char("jemc", 20, t)};
  d.select = SelectColumns(d.columns) +
             " FROM NB_TSBCLCKZ"
             " WHERE NB_TSBCLCKZ.ZHND = :ai_zhnd"
             " AND ((NB_TSBCLCKZ.ZCBH = :ai_zcbh AND CAST(:as_zcfabh AS VARCHAR(255)) = 'all')"
             " OR (NB_TSBCLCKZ.ZCBH = :ai_zcbh AND NB_TSBCLCKZ.ZCFABH = :as_zcfabh))";
  d.sort = "orderby A";
  return d;
}

// Only rows with YXBJ = 1 come back, so a row with another mark, or NULL, never reaches the caller
// although yxbj is in the layout.
DataSetDefinition DFybxBcblNew() {
  DataSetDefinition d;
  d.name = "d_fybx_bcbl_new";
  d.arguments = {{"ai_nd", kNumber}, {"al_zccsbh", kNumber}, {"as_csfabh", kString}};
  const char* t = "CS_BCBL";
  d.columns = {Dec("zccsbh", 0, t), Char("csfabh", 100, t), Dec("jesx", 2, t), Dec("jexx", 2, t),
               Dec("bxbl", 3, t),   Char("jsgs", 255, t),   Dec("yxbj", 0, t)};
  d.select = SelectColumns(d.columns) +
             " FROM CS_BCBL"
             " WHERE CS_BCBL.ND = :ai_nd AND CS_BCBL.ZCCSBH = :al_zccsbh"
             " AND CS_BCBL.CSFABH = :as_csfabh AND CS_BCBL.YXBJ = 1";
  // Ascending by jesx: rows stored as 5000, 1000, 3000 are delivered as 1000, 3000, 5000.
  d.sort = "jesx A";
  return d;
}

// Unlike d_fybx_bcbl_new this does not filter on YXBJ; the mark is returned and the caller has to
// look at it. The year column is also named ZHND here, not ND.
DataSetDefinition DFybxBcxeNew() {
  DataSetDefinition d;
  d.name = "d_fybx_bcxe_new";
  d.arguments = {{"ai_nd", kNumber}, {"al_zccsbh", kNumber}, {"as_csfabh", kString}};
  const char* t = "CS_BCXE";
  d.columns = {Dec("zhnd", 0, t),   Dec("zccsbh", 0, t),   Char("csfabh", 100, t),
               Dec("zyfdje", 2, t), Char("jsgs", 4099, t), Dec("yxbj", 0, t),
               Dec("xetype", 0, t), Char("bz", 200, t)};
  d.select = SelectColumns(d.columns) +
             " FROM CS_BCXE"
             " WHERE CS_BCXE.ZHND = :ai_nd AND CS_BCXE.ZCCSBH = :al_zccsbh"
             " AND CS_BCXE.CSFABH = :as_csfabh";
  // The arguments fix the first three key columns, so xetype is what tells apart several rows
  // returned for one plan.
  d.key = {"zhnd", "zccsbh", "csfabh", "xetype"};
  return d;
}

// The select is written by hand because the four numeric settings are wrapped in COALESCE: a NULL
// ratio, limit type, limit or over-limit ratio is read as 0. The aliases keep the plain column
// names.
DataSetDefinition DFybxSfmxzfbl() {
  DataSetDefinition d;
  d.name = "d_fybx_sfmxzfbl";
  d.arguments = {{"as_xmxh", kString}, {"ai_xmlx", kNumber}};
  const char* t = "NB_SFMXZFBL";
  d.columns = {Char("xmxh", 30, t), Dec("xmlx", 0, t), Char("csfabh", 100, t), Dec("zfbl", 4, t),
               Dec("xetype", 0, t), Dec("xe", 2, t),   Dec("xebl", 4, t)};
  d.select =
      "SELECT NB_SFMXZFBL.XMXH, NB_SFMXZFBL.XMLX, NB_SFMXZFBL.CSFABH,"
      " COALESCE(NB_SFMXZFBL.ZFBL, 0) AS ZFBL, COALESCE(NB_SFMXZFBL.XETYPE, 0) AS XETYPE,"
      " COALESCE(NB_SFMXZFBL.XE, 0) AS XE, COALESCE(NB_SFMXZFBL.XEBL, 0) AS XEBL"
      " FROM NB_SFMXZFBL"
      " WHERE NB_SFMXZFBL.XMXH = :as_xmxh AND NB_SFMXZFBL.XMLX = :ai_xmlx";
  // Sorting sees the coalesced value, so a row with a NULL ratio comes first: 0.3, NULL, 0.1
  // becomes 0, 0.1, 0.3.
  d.sort = "zfbl A";
  d.key = {"xmxh", "xmlx", "csfabh"};
  return d;
}

// Lists an item's settings over all its XMLX values, with csfaljbd taken from the plan's detail
// row. The scheme number is fixed at 1 in the select, and a setting whose CSFABH has no detail row
// under that scheme is left out.
DataSetDefinition DSnbSfmxzfblList() {
  DataSetDefinition d;
  d.name = "d_snb_sfmxzfbl_list";
  d.arguments = {{"as_xmxh", kString}};
  const char* t = "NB_SFMXZFBL";
  d.columns = {Char("csfabh", 100, t),
               Dec("zfbl", 4, t),
               Dec("xetype", 0, t),
               Dec("xe", 2, t),
               Char("csfaljbd", 200, "NB_BCFASJDETAIL"),
               Dec("xmlx", 0, t)};
  d.select = SelectColumns(d.columns) +
             " FROM NB_SFMXZFBL JOIN NB_BCFASJDETAIL"
             " ON NB_BCFASJDETAIL.CSFABH = NB_SFMXZFBL.CSFABH"
             " WHERE NB_SFMXZFBL.XMXH = :as_xmxh AND NB_BCFASJDETAIL.ZCCSBH = 1";
  return d;
}

// There are no arguments and no WHERE, so a retrieval reads the whole table.
DataSetDefinition DSsBcfatsYsjk() {
  DataSetDefinition d;
  d.name = "d_ss_bcfats_ysjk";
  const char* t = "SS_BCFATS_YSJK";
  d.columns = {Dec("xh", 0, t),     Long("bxfs", t),    Char("bxlsh", 20, t),
               Char("ysmc", 20, t), Char("ysz", 20, t), Char("faz", 20, t)};
  d.select = SelectColumns(d.columns) + " FROM SS_BCFATS_YSJK";
  d.update_table = "SS_BCFATS_YSJK";
  d.key = {"xh"};
  // xh is the key and is kept out of the updatable list: it serves to find the row, not as a value
  // to change.
  d.updatable = NamesExcept(d.columns, {"xh"});
  return d;
}

// Has neither a select nor a table. It offers one text column and a computed entry, com_1, whose
// second part is left empty here.
DataSetDefinition DCompute() {
  DataSetDefinition d;
  d.name = "d_compute";
  d.columns = {Char("col_1", 10, "")};
  d.computed = {{"com_1", ""}};
  return d;
}

// ---------------------------------------------------------------------------
// Registrations, cost upload and settlement

DataSetDefinition DBxjlUpload() {
  // al_bxid is compared with DJLSH, not with BXID, which is why it is declared as a string;
  // ai_jzlx is compared with BXLX. Binding a numeric claim id here would look in the wrong column.
  DataSetDefinition d;
  d.name = "d_bxjl_upload";
  d.arguments = {{"al_bxid", kString}, {"ai_jzlx", kNumber}};
  const char* t = "NB_BXJL_YJS";
  d.columns = {
      Char("djlsh", 18, t), Dec("bxlx", 0, t),    Dec("bxid", 0, t),    Char("ickh", 20, t),
      Char("grbh", 20, t),  Dec("zhnd", 0, t),    Dec("zjje", 2, t),    Dec("zycwf", 2, t),
      Dec("zyhlf", 2, t),   Dec("xyf", 2, t),     Dec("zyf", 2, t),     Dec("zyhyf", 2, t),
      Dec("zlf", 2, t),     Dec("zyssf", 2, t),   Dec("jcf", 2, t),     Dec("zyqtf", 2, t),
      Dec("kbc_yf", 2, t),  Dec("kbc_ylf", 2, t), Char("bczhlb", 1, t), Char("bclb", 2, t),
      Char("bxd", 50, t),   Char("czy", 10, t),   Stamp("czrq", t),     Char("djr", 12, t),
      Stamp("djrq", t),     Dec("bxje", 2, t),    Char("ydfdx", 1, t),  Dec("qtbxbc", 2, t),
      Dec("zfje", 2, t),    Dec("zfdje", 2, t),   Dec("grzf", 2, t),    Dec("jtzh", 2, t),
      Dec("tczh", 2, t),    Dec("xzjj", 2, t),    Dec("yqjj", 2, t),    Dec("xzshje", 2, t),
      Dec("yqshje", 2, t),  Char("kh", 18, t),    Char("bz", 200, t),   Char("gxfy", 4099, t),
      Dec("tbclb", 0, t)};
  d.select = SelectColumns(d.columns) +
             " FROM NB_BXJL_YJS"
             " WHERE NB_BXJL_YJS.DJLSH = :al_bxid AND NB_BXJL_YJS.BXLX = :ai_jzlx";
  d.update_table = "NB_BXJL_YJS";
  // The key is the same pair the WHERE clause selects on. All columns are updatable, so unlike the
  // tables keyed by xh, the key values themselves are among the columns written.
  d.key = {"djlsh", "bxlx"};
  d.updatable = NamesOf(d.columns);
  return d;
}

// One grouped sum per cost-detail table; `jzlx` selects which one returns
// rows.
std::string BcxmdlBranch(std::string_view details, int jzlx) {
  // The table name is pasted into the SQL text, so callers must pass fixed names only. A line's
  // FYGB leads to NB_SFXM, whose BCXMDL leads to the NB_BCSFXM row it is summed under; a line
  // missing either link is not counted. Only lines not yet tied to a claim (BXID NULL or 0) take
  // part. With al_jzlx = 2 the branch built for 1 tests 2 = 1 and, being grouped, yields no rows
  // at all instead of one NULL sum.
  std::string m(details);
  return "SELECT SUM(COALESCE(" + m + ".ZJE, 0)) AS ZJE, SUM(COALESCE(" + m +
         ".SHJE, 0)) AS SHJE, NB_BCSFXM.COLUMNNAME, NB_BCSFXM.SFXM AS DMLB FROM " + m +
         " JOIN NB_SFXM ON NB_SFXM.SFXM = " + m +
         ".FYGB JOIN NB_BCSFXM ON NB_BCSFXM.SFXM = NB_SFXM.BCXMDL"
         " WHERE CAST(:al_jzlx AS INTEGER) = " +
         std::to_string(jzlx) + " AND " + m + ".DJLSH = :as_djlsh AND (" + m + ".BXID IS NULL OR " +
         m + ".BXID = 0) GROUP BY NB_BCSFXM.SFXM, NB_BCSFXM.COLUMNNAME";
}

DataSetDefinition DBcxmdlSetinfo() {
  DataSetDefinition d;
  d.name = "d_bcxmdl_setinfo";
  d.arguments = {{"as_djlsh", kString}, {"al_jzlx", kNumber}};
  d.columns = {Dec("zje", 2, ""), Dec("shje", 2, ""), Char("columnname", 10, "NB_BCSFXM"),
               Char("dmlb", 10, "")};
  // At most one branch returns rows, and its groups differ in SFXM or COLUMNNAME, so the duplicate
  // removal of UNION drops nothing. An al_jzlx other than 1 or 2 gives an empty result.
  d.select = BcxmdlBranch("NB_MZZLXMMX", 1) + " UNION " + BcxmdlBranch("NB_ZYZLXMMX", 2);
  return d;
}

// Totals the unclaimed inpatient lines by their own FYGB, without the mapping through NB_SFXM, so
// a line whose FYGB is unknown there still counts.
DataSetDefinition DJcxxBcxm() {
  DataSetDefinition d;
  d.name = "d_jcxx_bcxm";
  d.arguments = {{"as_djlsh", kString}};
  d.columns = {Char("fygb", 10, "NB_ZYZLXMMX"), Dec("zje", 2, ""), Dec("shje", 2, "")};
  d.select =
      "SELECT NB_ZYZLXMMX.FYGB, SUM(COALESCE(NB_ZYZLXMMX.ZJE, 0)) AS ZJE,"
      " SUM(COALESCE(NB_ZYZLXMMX.SHJE, 0)) AS SHJE"
      " FROM NB_ZYZLXMMX"
      " WHERE NB_ZYZLXMMX.DJLSH = :as_djlsh"
      " AND (NB_ZYZLXMMX.BXID IS NULL OR NB_ZYZLXMMX.BXID = 0)"
      " GROUP BY NB_ZYZLXMMX.FYGB";
  return d;
}

// Returns the single lines behind the totals of d_jcxx_bcxm, under the same DJLSH and BXID
// conditions; if one filter changes, the other must follow or lines and totals stop matching.
DataSetDefinition DXmmxCheckZlinfo() {
  DataSetDefinition d;
  d.name = "d_xmmx_check_zlinfo";
  d.arguments = {{"as_djlsh", kString}};
  const char* t = "NB_ZYZLXMMX";
  d.columns = {Char("djlsh", 18, t), Char("fyxh", 20, t),   Dec("xmlx", 0, t), Dec("xmdj", 4, t),
               Dec("djxe", 2, t),    Dec("zfbl", 2, t),     Dec("xmsl", 2, t), Dec("zje", 2, t),
               Dec("shje", 2, t),    Char("yyxmbh", 20, t), Stamp("jzsj", t),  Dec("jzxh", 0, t)};
  d.select = SelectColumns(d.columns) +
             " FROM NB_ZYZLXMMX"
             " WHERE NB_ZYZLXMMX.DJLSH = :as_djlsh"
             " AND (NB_ZYZLXMMX.BXID IS NULL OR NB_ZYZLXMMX.BXID = 0)";
  // One registration can hold the same fyxh several times, so jzxh is part of the key.
  d.key = {"djlsh", "fyxh", "jzxh"};
  return d;
}

// Returns all rows of one YYBH, whatever their type or review state, and in no fixed order since
// no sort is set.
DataSetDefinition DXmmxChedkYyml() {
  DataSetDefinition d;
  d.name = "d_xmmx_chedk_yyml";
  d.arguments = {{"as_yybh", kString}};
  const char* t = "NB_YYMLDATA";
  d.columns = {Char("yybh", 20, t), Dec("mltype", 0, t), Char("icode", 30, t), Char("ocode", 30, t),
               Dec("shzt", 0, t),   Stamp("shsj", t),    Stamp("scsj", t)};
  d.select = SelectColumns(d.columns) + " FROM NB_YYMLDATA WHERE NB_YYMLDATA.YYBH = :as_yybh";
  return d;
}

// as_code = 'ALL' lifts only the ICODE condition; YYBH and MLTYPE must still match. The argument
// is used twice, once against the column and once, cast, against the literal.
DataSetDefinition DNbYymldata() {
  DataSetDefinition d;
  d.name = "d_nb_yymldata";
  d.arguments = {{"as_yybh", kString}, {"al_type", kNumber}, {"as_code", kString}};
  const char* t = "NB_YYMLDATA";
  d.columns = {Dec("xh", 0, t),      Char("yybh", 20, t),  Dec("mltype", 0, t),
               Char("icode", 30, t), Char("iname", 80, t), Char("spec", 20, t),
               Char("ocode", 30, t), Dec("shzt", 0, t),    Stamp("shsj", t),
               Char("shr", 10, t),   Stamp("scsj", t)};
  d.select = SelectColumns(d.columns) +
             " FROM NB_YYMLDATA"
             " WHERE NB_YYMLDATA.YYBH = :as_yybh AND NB_YYMLDATA.MLTYPE = :al_type"
             " AND (NB_YYMLDATA.ICODE = :as_code OR CAST(:as_code AS VARCHAR(255)) = 'ALL')";
  d.update_table = "NB_YYMLDATA";
  d.key = {"xh"};
  d.updatable = NamesExcept(d.columns, {"xh"});
  return d;
}

// Suppose a family has member rows for years 1, 2 and 3, and standards exist for years 1 and 2
// only. The subquery gives 2, so the members of year 2 are returned. If no year has a standard,
// MAX is NULL, the comparison is not true and the result is empty. The aliases m and s keep the
// inner tables apart from the outer ones.
DataSetDefinition DFybxFdczJtry() {
  DataSetDefinition d;
  d.name = "d_fybx_fdcz_jtry";
  d.arguments = {{"as_ickh", kString}};
  d.columns = {
      Char("ickh", 20, "NB_GRZH"),   Char("grbh", 20, "NB_GRZH"), Char("xm", 20, "NB_GRZH"),
      Char("hsx", 10, "CS_CJBZ_GR"), Dec("grjn", 2, ""),          Dec("bzjn", 2, ""),
      Char("bzbm", 50, "CS_CJBZ_GR")};
  d.select =
      "SELECT NB_GRZH.ICKH, NB_GRZH.GRBH, NB_GRZH.XM, CS_CJBZ_GR.HSX,"
      " COALESCE(CS_CJBZ_GR.GRJN, 0) AS GRJN, COALESCE(CS_CJBZ_GR.BZJN, 0) AS BZJN,"
      " CS_CJBZ_GR.BZBM"
      " FROM NB_GRZH JOIN CS_CJBZ_GR"
      " ON CS_CJBZ_GR.HSX = NB_GRZH.HSX AND CS_CJBZ_GR.ND = NB_GRZH.ZHND"
      " WHERE NB_GRZH.ICKH = :as_ickh"
      // A family keeps its member rows of every year: the members are those
      // of its latest year with a contribution standard, each once.
      " AND NB_GRZH.ZHND = (SELECT MAX(m.ZHND) FROM NB_GRZH m JOIN CS_CJBZ_GR s"
      " ON s.HSX = m.HSX AND s.ND = m.ZHND WHERE m.ICKH = :as_ickh)";
  return d;
}

// as_grbh is matched with LIKE, so a full person number selects one member and '%' the whole
// family. Both tables must have a row for ai_year, because they are joined on card number and
// account year.
DataSetDefinition DPatinetInformation() {
  DataSetDefinition d;
  d.name = "d_patinet_information";
  d.arguments = {{"ai_year", kNumber}, {"as_ickh", kString}, {"as_grbh", kString}};
  d.columns = {
      Char("szxz", 40, ""),           Char("szc", 40, ""),         Char("grbh", 20, "NB_GRZH"),
      Char("xm", 20, "NB_GRZH"),      Char("xb", 1, "NB_GRZH"),    Stamp("csrq", "NB_GRZH"),
      Char("sfzh", 18, "NB_GRZH"),    Char("zy", 3, "NB_GRZH"),    Char("zw", 1, ""),
      Char("jtdh", 20, "NB_JTZH"),    Char("lxdh", 20, "NB_GRZH"), Char("ickh", 20, "NB_GRZH"),
      Char("jtdz", 100, "NB_JTZH"),   Char("szqx", 20, "NB_JTZH"), Long("totalyears", ""),
      Long("index", "", "CARDINDEX"), Dec("zhlx", 0, "NB_GRZH"),   Dec("zhnd", 0, "NB_JTZH")};
  // The two address names come from scalar subqueries, so a person whose code is not in NB_DZZD is
  // still returned, with a NULL name. DZDM has to be unique: SQL Server and PostgreSQL raise an
  // error when such a subquery finds two rows. totalyears and index are constants of 1, and the
  // latter is selected as CARDINDEX because INDEX is a reserved word in SQL.
  d.select =
      "SELECT (SELECT NB_DZZD.DMMC FROM NB_DZZD WHERE NB_DZZD.DZDM = NB_JTZH.SZXZ) AS SZXZ,"
      " (SELECT NB_DZZD.DMMC FROM NB_DZZD WHERE NB_DZZD.DZDM = NB_JTZH.SZC) AS SZC,"
      " NB_GRZH.GRBH, NB_GRZH.XM, NB_GRZH.XB, NB_GRZH.CSRQ, NB_GRZH.SFZH, NB_GRZH.ZY,"
      " CAST('' AS VARCHAR(1)) AS ZW, NB_JTZH.JTDH, NB_GRZH.LXDH, NB_GRZH.ICKH,"
      " NB_JTZH.JTDZ, NB_JTZH.SZQX, 1 AS TOTALYEARS, 1 AS CARDINDEX,"
      " NB_GRZH.ZHLX, NB_JTZH.ZHND"
      " FROM NB_GRZH JOIN NB_JTZH"
      " ON NB_JTZH.ICKH = NB_GRZH.ICKH AND NB_JTZH.ZHND = NB_GRZH.ZHND"
      " WHERE NB_JTZH.ZHND = :ai_year AND NB_GRZH.ICKH = :as_ickh"
      " AND NB_GRZH.GRBH LIKE :as_grbh";
  return d;
}

// Both ends of the time range are inclusive, so an adt_end at midnight leaves out the rest of that
// day. al_dzlx = 3 takes every BXLX, other values only their own. A row with a NULL CZY is found
// only when as_czy is 'ALL'. A ZJJE of exactly 0 counts as jylx 1.
DataSetDefinition DBxjlDzmx2() {
  DataSetDefinition d;
  d.name = "d_bxjl_dzmx2";
  d.arguments = {{"adt_start", kDateTimeArg},
                 {"adt_end", kDateTimeArg},
                 {"as_jgmc", kString},
                 {"as_czy", kString},
                 {"al_dzlx", kNumber}};
  d.columns = {Dec("bxid", 0, "NB_BXJL"),
               Char("djlsh", 18, "NB_BXJL"),
               Char("ickh", 20, "NB_BXJL", "GRBH"),            // the person number
               Char("nb_bxjl2_fphm", 20, "NB_BXJL2", "YLHM"),  // the invoice number
               Dec("zjje", 2, "NB_BXJL"),
               Dec("sbje", 2, ""),
               Long("jylx", ""),
               Stamp("jysj", "")};
  // jylx -1 marks the negated copy a cancellation writes. The claim's
  // hospital is its invoice row's: settlement writes the hospital number
  // into NB_BXJL2.JGMC, never into NB_BXJL.JGMC. The operator is
  // matched without regard to case on every database, as SQL Server
  // compares texts.
  d.select =
      "SELECT NB_BXJL.BXID, NB_BXJL.DJLSH, NB_BXJL.GRBH AS ICKH, NB_BXJL2.YLHM AS NB_BXJL2_FPHM,"
      " NB_BXJL.ZJJE, NB_BXJL.BXJE AS SBJE,"
      " CASE WHEN NB_BXJL.ZJJE < 0 THEN -1 ELSE 1 END AS JYLX, NB_BXJL.BXRQ AS JYSJ"
      " FROM NB_BXJL JOIN NB_BXJL2 ON NB_BXJL2.BXID = NB_BXJL.BXID"
      " WHERE NB_BXJL.BXZT = 4"
      " AND NB_BXJL.BXRQ >= :adt_start AND NB_BXJL.BXRQ <= :adt_end"
      " AND NB_BXJL2.JGMC = :as_jgmc"
      " AND (UPPER(NB_BXJL.CZY) = UPPER(CAST(:as_czy AS VARCHAR(255)))"
      " OR CAST(:as_czy AS VARCHAR(255)) = 'ALL')"
      " AND (NB_BXJL.BXLX = :al_dzlx OR CAST(:al_dzlx AS INTEGER) = 3)"
      " AND NB_BXJL.BXFS = 2";
  // Ordered by claim id, not by time.
  d.sort = "bxid A";
  return d;
}

// ---------------------------------------------------------------------------
// Connection settings

DataSetDefinition DDbparm() {
  // Layout only, with no select and no arguments; its nine text columns hold connection settings
  // in memory.
  DataSetDefinition d;
  d.name = "d_dbparm";
  d.columns = {Char("dbms", 80, ""),
               Char("servername", 40, ""),
               Char("database", 40, ""),
               Char("logid", 40, ""),
               Char("logpassword", 40, ""),
               Char("userid", 40, ""),
               Char("databasepassword", 40, ""),
               Char("dbparm", 200, ""),
               Char("lock", 5, "")};
  return d;
}

// The one place where definitions are registered: a builder that is not listed here cannot be
// found by name. Names must differ in more than case, because the lookup stops at the first match.
std::vector<DataSetDefinition> BuildAll() {
  return {DFybxBcfasj(),     DNbBcfazccssjList(),
          DFybxBcfaDetail(), DFybxTsbclckz(),
          DFybxBcblNew(),    DFybxBcxeNew(),
          DFybxSfmxzfbl(),   DSnbSfmxzfblList(),
          DSsBcfatsYsjk(),   DCompute(),
          DBxjlUpload(),     DBcxmdlSetinfo(),
          DJcxxBcxm(),       DXmmxCheckZlinfo(),
          DXmmxChedkYyml(),  DNbYymldata(),
          DFybxFdczJtry(),   DPatinetInformation(),
          DBxjlDzmx2(),      DDbparm()};
}

// The length check comes first and also keeps b[i] within bounds. Letters are folded byte by byte,
// which is enough for the ASCII names used here.
bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

}  // namespace

const std::vector<DataSetDefinition>& StoredQueries() {
  // Built on the first call; C++ guarantees that concurrent first calls initialise it once. The
  // list is const from then on, so references and pointers into it stay valid while the program
  // runs.
  static const std::vector<DataSetDefinition> all = BuildAll();
  return all;
}

// Returns a pointer into the shared list, which the caller must not delete, or nullptr for an
// unknown name. D_DBPARM and d_dbparm find the same entry.
const DataSetDefinition* FindStoredQuery(std::string_view name) {
  for (const DataSetDefinition& d : StoredQueries()) {
    if (SameName(d.name, name)) return &d;
  }
  return nullptr;
}

// An unknown name is reported as an error carrying the name as the caller wrote it, so the null
// pointer from the lookup is never dereferenced.
Result<DataSet> CreateDataSet(std::string_view name) {
  const DataSetDefinition* d = FindStoredQuery(name);
  if (d == nullptr)
    return Result<DataSet>::Error("no stored query definition " + std::string(name));
  return DataSet(*d);
}

}  // namespace zanq
