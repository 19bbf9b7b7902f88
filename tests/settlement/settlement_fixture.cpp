/*
 * Seeds one family, one person and their yearly accounts, drives the settlement and refund calls
 * through XML requests, and checks the tables afterwards. SetUp must run first, then SeedVisit for
 * a registration, since a settlement reads what was seeded there; a refund needs the claim id from
 * the settlement's answer. Calls run in this process through service(), or in a forked child that
 * sends its answer back over a pipe, which lets a test race two requests or kill one midway. The
 * base tables feed both the seeded accounts and the expected totals, so the two cannot drift
 * apart.
 */
#include "settlement/settlement_fixture.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/n_qelm_dll.h"
#include "platform/xml/xml_document.h"

namespace zanq::testing::claims {
namespace {

// The result is dereferenced unchecked, so the arguments must form a real calendar date.
DateTime At(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
  return *DateTime::FromCivil({y, mo, d, h, mi, s});
}

Decimal Dec(const char* text) { return *Decimal::Parse(text); }

// An empty value drops the whole attribute, which is how a test sends a request that lacks a
// field. The value goes in unescaped, so it must hold no quotes or markup.
std::string Attr(const std::string& name, const std::string& value) {
  return value.empty() ? std::string() : " " + name + "=\"" + value + "\"";
}

// `xmldata` must be a complete element, as it is pasted into the Body unchanged.
std::string Frame(const std::string& service_id, const std::string& xmldata) {
  return "<?xml version=\"1.0\" encoding=\"GBK\"?><Command serviceId=\"" + service_id +
         "\" cmdType=\"Request\"><ExtendHeader><H name=\"msgType\">1</H></ExtendHeader><Body>" +
         xmldata + "</Body></Command>";
}

// The starting totals of the accounts.
struct Base {
  // Spliced into the INSERT in SetUp and compared by exact text in BaseOf, so it must be the real
  // column name.
  const char* column;
  const char* value;
};
// Mostly nonzero starts, so that a service that overwrites a total instead of adding to it is
// noticed.
constexpr Base kFamilyBase[] = {{"MZFYZE", "1000"}, {"MLMZFYZE", "900"},  {"MZBXJE", "500"},
                                {"ZYFYZE", "2000"}, {"MLZYFYZE", "1800"}, {"ZYBXJE", "1000"},
                                {"LJZYCS", "1"},    {"QTFYZE", "0"},      {"QTBXJE", "0"}};
// These differ from the family's figures for the same columns, so an update that mixes up the two
// accounts shows.
constexpr Base kPersonBase[] = {{"MZFYZE", "100"},   {"MLMZFYZE", "90"}, {"MZBXJE", "50"},
                                {"MZZLCS", "2"},     {"MZMZBCJE", "5"},  {"ZYFYZE", "200"},
                                {"MLZYFYZE", "180"}, {"ZYBXJE", "100"},  {"ZYZLCS", "1"},
                                {"MZZYBCJE", "3"},   {"LJZYTS", "4"},    {"LXZH", "500"}};

// A column that is not in the table counts as zero, so a misspelt name gives a wrong expectation
// rather than an error.
Decimal BaseOf(const Base* begin, const Base* end, const std::string& column) {
  for (const Base* b = begin; b != end; ++b) {
    if (column == b->column) return Dec(b->value);
  }
  return Decimal();
}

}  // namespace

void SettlementTest::SetUp() {
  ServiceTest::SetUp();
  // A return from the base SetUp does not stop this one; without this check the inserts would run
  // after a skip or a fatal failure.
  if (IsSkipped() || HasFatalFailure()) return;
  Exec("INSERT INTO GY_XTCS (XTSB, CSMC, CSZ) VALUES (100, 'ZXND', '2024')");
  Exec("INSERT INTO NB_YYZD (YYBH, YYMC, JGLB, YYDJ) VALUES (?, ?, '1', '2')",
       {kHospital, kHospitalName});
  // The window runs to the last second of 2024, so every date seeded here lies inside it.
  Exec("INSERT INTO CS_JCSJ (ND, SJSB, SJNR, QSSJ, JZSJ) VALUES (2024, 3, '有效发票时间', ?, ?)",
       {At(2024, 1, 1), At(2024, 12, 31, 23, 59, 59)});
  // Columns, placeholders and values grow together in one loop, which keeps them aligned when a
  // row is added to the base table.
  std::string family_columns = "ICKH, ZHND";
  std::string family_values = "?, ?";
  std::vector<Value> family = {kFamily, kYear};
  for (const Base& b : kFamilyBase) {
    family_columns += std::string(", ") + b.column;
    family_values += ", ?";
    family.push_back(Dec(b.value));
  }
  Exec("INSERT INTO NB_JTZH (" + family_columns + ") VALUES (" + family_values + ")", family);
  std::string person_columns = "ICKH, GRBH, ZHND";
  std::string person_values = "?, ?, ?";
  std::vector<Value> person = {kFamily, kPerson, kYear};
  for (const Base& b : kPersonBase) {
    person_columns += std::string(", ") + b.column;
    person_values += ", ?";
    person.push_back(Dec(b.value));
  }
  Exec("INSERT INTO NB_GRZH (" + person_columns + ") VALUES (" + person_values + ")", person);
}

SeededVisit SettlementTest::Outpatient(const std::string& djlsh) {
  SeededVisit v;
  v.djlsh = djlsh;
  v.jzlx = 1;
  return v;
}

// The 12 days agree with the stay that SeedVisit writes, 1 to 13 March. The 7.5 is the account
// deduction that the LXZH check later looks for.
SeededVisit SettlementTest::Inpatient(const std::string& djlsh) {
  SeededVisit v;
  v.djlsh = djlsh;
  v.jzlx = 2;
  v.zyh = "ZY" + djlsh;
  v.sjzyts = "12";
  v.kjzhje = "7.5";
  return v;
}

// Writes all that a settlement starts from: the registration, the pre-settlement header with its
// detail rows, and the cost lines. Each call needs a new djlsh if the earlier rows are to stay
// apart, because the queries find rows by it.
void SettlementTest::SeedVisit(const SeededVisit& v) {
  const bool inpatient = v.jzlx == 2;
  const DateTime registered = At(2024, 3, 1, 9, 0, 0);
  if (inpatient) {
    Exec(
        "INSERT INTO NB_ZYZLINFO (DJLSH, ICKH, GRBH, ZHND, KH, JZLX, DJR, DJRQ, CCRYRQ, "
        "WCCYRQ, JGLB, JGMC, JGDJ, ICD10, ICD10_2, RYKS, CYKS, JZYS, RYZT, ZYH, BRZG, SSMCDM, "
        "SSMC, BFZ_DM, BFZ, ZZDH, ZWYY, ZWYYJB, MZTZS, SYZH, DJZT, DJMS) VALUES "
        "(?, ?, ?, ?, 'K1', '2', 'reg', ?, ?, ?, '1', ?, '2', 'K35', '阑尾炎', '外科', '外二科', "
        "'王医生', '一般', ?, 1, 'S01', '阑尾切除术', 'B01', '感染', 'ZZ1', '市医院', '三级', "
        "'TZ1', 'SY1', ?, ?)",
        {v.djlsh, kFamily, kPerson, kYear, registered, At(2024, 3, 1), At(2024, 3, 13), kHospital,
         v.zyh, v.djzt, v.djms});
  } else {
    Exec(
        "INSERT INTO NB_MZZLINFO (DJLSH, ICKH, GRBH, ZHND, KH, JZLX, DJR, DJRQ, FPRQ, JGLB, "
        "JGMC, JGDJ, ICD10, ICD10_2, RYKS, JZYS, RYZT, ZZDH, ZWYY, ZWYYJB, DJZT, DJMS) VALUES "
        "(?, ?, ?, ?, 'K1', '1', 'reg', ?, ?, '1', ?, '2', 'J00', '感冒', '内科', '李医生', "
        "'一般', '', '', '', ?, ?)",
        {v.djlsh, kFamily, kPerson, kYear, registered, At(2024, 3, 5), kHospital, v.djzt, v.djms});
  }
  // The amounts agree with each other: the nine fee columns from ZYCWF to ZYQTF add up to ZJJE,
  // 300.50; JTZH 30 plus TCZH 120.25 gives BXJE 150.25, and so does XZJJ 140.25 plus YQJJ 10.
  // Change one and its partners must follow. Empty strings in the visit become NULL.
  Exec(
      "INSERT INTO NB_BXJL_YJS (DJLSH, BXLX, ICKH, GRBH, ZHND, KH, CCRYRQ, WCCYRQ, SJZYTS, "
      "ZJJE, ZYCWF, ZYHLF, XYF, ZYF, ZYHYF, ZLF, ZYSSF, JCF, ZYQTF, KBC_YF, KBC_YLF, ZFJE, "
      "ZFDJE, GRZF, JTZH, TCZH, BXJE, XZJJ, YQJJ, XZSHJE, YQSHJE, QTBXBC, BCZHLB, BCLB, YDFDX, "
      "GXFY, TBCLB, SHJE_FF, BXJE_FF, SFJE_BC, KJZHJE, BXD, CZY, CZRQ, DJR, DJRQ, BZ) VALUES "
      "(?, ?, ?, ?, ?, 'K1', ?, ?, ?, 300.50, 10, 5, 100, 20, 30, 40, 5, 50, 40.50, 100, 160, "
      "20.50, 50, 150.25, 30, 120.25, 150.25, 140.25, 10, 260, 40, 10, '1', '01', '0', "
      "'<result/>', ?, NULL, 12.5, NULL, ?, ?, 'reg', ?, 'reg', ?, '按方案补偿')",
      {v.djlsh, v.jzlx, kFamily, kPerson, kYear, inpatient ? Value(At(2024, 3, 1)) : Value(),
       inpatient ? Value(At(2024, 3, 13)) : Value(), v.sjzyts.empty() ? Value() : Value(v.sjzyts),
       inpatient ? 4 : 1, v.kjzhje.empty() ? Value() : Value(*Decimal::Parse(v.kjzhje)), kHospital,
       registered, registered});
  Exec(
      "INSERT INTO NB_BXJL_QT_YJS (DJLSH, JECODE, JEMC, JE, ZCCSBH) VALUES "
      "(?, 1, '0 - 1000', 80.25, 3)",
      {v.djlsh});
  Exec(
      "INSERT INTO NB_BXJL_QT_YJS (DJLSH, JECODE, JEMC, JE, ZCCSBH) VALUES "
      "(?, 50, '定额', 5, 3)",
      {v.djlsh});
  // With the next row this splits the header's totals by fee item: 100 + 200.5 = 300.50 in ZJE and
  // 90 + 170 = 260 in SHJE, equal to XZSHJE.
  Exec(
      "INSERT INTO NB_BXJL_SFXM_YJS (DJLSH, SFXM, ZJE, SHJE, BCSHJE) VALUES "
      "(?, '01', 100, 90, 80)",
      {v.djlsh});
  Exec(
      "INSERT INTO NB_BXJL_SFXM_YJS (DJLSH, SFXM, ZJE, SHJE, BCSHJE) VALUES "
      "(?, '02', 200.5, 170, 160)",
      {v.djlsh});
  const std::string lines = inpatient ? "NB_ZYZLXMMX" : "NB_MZZLXMMX";
  for (int i = 1; i <= v.lines; ++i) {
    Exec("INSERT INTO " + lines +
             " (DJLSH, JZXH, FYXH, XMLX, FYGB, FYMC, YPGG, YPJX, XMDJ, DJXE, ZFBL, XMSL, ZJE, "
             "SHJE, YYXMBH, INAME, JZSJ, FS) VALUES (?, ?, '1001', 1, '01', '阿莫西林', '0.25g', "
             "'胶囊', 10, 0, 0.1, ?, ?, ?, 'Y1', '阿莫西林胶囊', ?, 1)",
         {v.djlsh, i, Dec(i == 1 ? "10" : "20.05"), Dec(i == 1 ? "100" : "200.50"),
          Dec(i == 1 ? "90" : "170"), At(2024, 3, 2, 8, 0, 0)});
  }
  // The cost total the pre-settlement computed on: the lines as uploaded.
  Exec("UPDATE NB_BXJL_YJS SET YJSFYZE = (SELECT coalesce(sum(ZJE), 0) FROM " + lines +
           " WHERE DJLSH = ?) WHERE DJLSH = ?",
       {v.djlsh, v.djlsh});
}

// Delete and insert, so that one row remains whether or not the key was set before.
void SettlementTest::SetParameter(const std::string& key, const std::string& value) {
  Exec("DELETE FROM GY_XTCS WHERE XTSB = 100 AND CSMC = ?", {key});
  Exec("INSERT INTO GY_XTCS (XTSB, CSMC, CSZ) VALUES (100, ?, ?)", {key, value});
}

// Every field passes through Attr, so clearing one in SettleFields removes it from the request.
std::string SettlementTest::SettleRequest(const SettleFields& f) {
  return Frame("FybxJs_Zan", "<xmldata" + Attr("operator", f.op) + Attr("fprq", f.fprq) +
                                 Attr("fphm", f.fphm) + Attr("zyh", f.zyh) + Attr("djid", f.djid) +
                                 Attr("jzlx", f.jzlx) + Attr("yybh", f.yybh) +
                                 Attr("ztjsbj", f.ztjsbj) + Attr("Year", f.year) + "/>");
}

// Fields not set here keep the defaults of SettleFields; to vary those, fill the struct and use
// the other overload.
std::string SettlementTest::SettleRequest(const SeededVisit& v, const std::string& fphm) {
  SettleFields f;
  f.djid = v.djlsh;
  f.jzlx = std::to_string(v.jzlx);
  f.zyh = v.zyh;
  f.fphm = fphm;
  return SettleRequest(f);
}

// Card, year and hospital are fixed; the claim id, invoice and operator are what a test can vary.
std::string SettlementTest::RefundRequest(long bxid, const std::string& invoice,
                                          const std::string& op) {
  return Frame("ReSaveFybx_Zan", "<xmldata" + Attr("operator", op) + Attr("invoiceId", invoice) +
                                     Attr("bxid", std::to_string(bxid)) +
                                     " cardid=\"K1\" Year=\"2024\" yybh=\"H1\"/>");
}

// The raw text is stored before parsing, so a failed expectation can print it even when it is not
// XML. `bxid` stays unset when the attribute is absent, which differs from an empty one.
Answer SettlementTest::ParseAnswer(const std::string& as_out) {
  Answer a;
  a.xml = as_out;
  XmlDocument doc;
  if (!doc.LoadXml(as_out).ok()) return a;
  XmlNode e = doc.document_element();
  a.code = e.GetAttribute("code").value_or("");
  a.msg = e.GetAttribute("msg").value_or("");
  a.bxid = e.GetAttribute("bxid");
  return a;
}

// The return value is expected to be 1 for a refused request too; whether the claim was settled is
// told by the answer's code, "1" or "-1".
Answer SettlementTest::Settle(const std::string& request) {
  std::string in = request;
  std::string out;
  EXPECT_EQ(service().f_fyjs(in, out), 1);
  return ParseAnswer(out);
}

Answer SettlementTest::Refund(const std::string& request) {
  std::string in = request;
  std::string out;
  EXPECT_EQ(service().f_resavefybx(in, out), 1);
  return ParseAnswer(out);
}

// Forks a process that runs one request and writes the answer to a pipe. With a gate_fd of 0 or
// more the child first waits for a byte there; with -1 it starts at once. The caller must hand the
// result to FinishChild, which closes the pipe and reaps the process.
SettlementTest::Child SettlementTest::StartChild(int (n_qelm_dll::*method)(std::string&,
                                                                           std::string&),
                                                 std::string request, int gate_fd,
                                                 StatementHook hook) {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) {
    ADD_FAILURE() << "pipe";
    return {};
  }
  // Closed before the fork so that parent and child do not share one database connection; two
  // processes using the same socket would garble its traffic.
  check().Disconnect();
  const pid_t pid = fork();
  if (pid == 0) {
    // The child: no test assertions, no destructors of the parent's objects.
    close(pipe_fds[0]);
    char go = 0;
    // Each child takes a single byte, so a gate for two children needs two. End of file or an
    // error ends the child without an answer.
    if (gate_fd >= 0 && read(gate_fd, &go, 1) != 1) _exit(2);
    // Built after the fork, so the child works through a service object of its own and not the
    // parent's.
    n_qelm_dll racer;
    // The fork copied whatever the hook points to. A count or failed statement recorded here stays
    // in the child and is not seen by the parent's StatementFault.
    if (hook) racer.sqlca().set_statement_hook(std::move(hook));
    std::string out;
    (racer.*method)(request, out);
    racer.sqlca().set_statement_hook(nullptr);
    size_t written = 0;
    // A pipe may accept less than it is offered, so the rest is sent in further rounds.
    while (written < out.size()) {
      ssize_t n = write(pipe_fds[1], out.data() + written, out.size() - written);
      if (n <= 0) _exit(3);
      written += static_cast<size_t>(n);
    }
    _exit(0);
  }
  // The parent must drop its write end, or the read in FinishChild would never reach end of file.
  // Doing it here also keeps a child forked later from inheriting it.
  close(pipe_fds[1]);
  // Reconnected after the fork, so this connection belongs to the parent alone.
  check().Connect();
  EXPECT_EQ(check().SQLCode, 0) << check().SQLErrText;
  if (pid < 0) {
    ADD_FAILURE() << "fork";
    close(pipe_fds[0]);
    return {};
  }
  return {pid, pipe_fds[0]};
}

// Reads to end of file before waiting: a child with an answer larger than the pipe's buffer blocks
// in write until someone reads, and waiting first would hang both. A child that died at its
// statement sent nothing and yields a default Answer.
Answer SettlementTest::FinishChild(const Child& child) {
  if (child.pid < 0) return {};
  std::string out;
  char buffer[4096];
  ssize_t n;
  while ((n = read(child.answer_fd, buffer, sizeof(buffer))) > 0) {
    out.append(buffer, static_cast<size_t>(n));
  }
  close(child.answer_fd);
  int status = 0;
  waitpid(child.pid, &status, 0);
  return out.empty() ? Answer{} : ParseAnswer(out);
}

// The hook keeps a pointer to this object, so the object must outlive its use; the tests clear the
// hook or hold the fault until the child is done.
StatementHook StatementFault::Hook() {
  return [this](std::string_view sql) -> Status {
    ++seen_;
    // Counting starts at 1 and goes on after the fault. With k = 3, statements 1 and 2 pass, 3
    // fails, and 4 onwards pass again, so a rollback sent afterwards can get through.
    if (mode_ == Mode::kCount || seen_ != k_) return Status::Ok();
    // Ends the calling process with no destructors and no rollback, leaving the database to undo
    // the open transaction. Use this mode in a child, as it would end the test program itself.
    if (mode_ == Mode::kCrash) _exit(0);
    failed_sql_ = std::string(sql);
    return Status::Error("injected fault at statement " + std::to_string(k_));
  };
}

// Either side may win. If both report "1", the second is taken as the loser and its code fails the
// check; if neither does, the second is taken as the winner and fails likewise.
void ExpectOneWinner(const std::pair<Answer, Answer>& answers, const std::string& loser) {
  const Answer& a = answers.first;
  const Answer& b = answers.second;
  const bool a_won = a.code == "1";
  const Answer& won = a_won ? a : b;
  const Answer& lost = a_won ? b : a;
  EXPECT_EQ(won.code, "1") << won.xml;
  EXPECT_EQ(lost.code, "-1") << lost.xml;
  EXPECT_EQ(lost.msg, loser);
}

// Both children are started and held at one gate, so their requests overlap as closely as the
// scheduler allows. Which one wins is left open.
std::pair<Answer, Answer> SettlementTest::Race(Method first_method, const std::string& first,
                                               Method second_method, const std::string& second) {
  int gate[2];
  EXPECT_EQ(pipe(gate), 0);
  Child a = StartChild(first_method, first, gate[0]);
  Child b = StartChild(second_method, second, gate[0]);
  close(gate[0]);
  // One byte for each child. The read end is closed only after both forks, since the children must
  // inherit it.
  EXPECT_EQ(write(gate[1], "go", 2), 2);
  close(gate[1]);
  return {FinishChild(a), FinishChild(b)};
}

// NULL or a value that is not an integer becomes -1, which no expected count can equal.
long SettlementTest::Count(const std::string& sql, const std::vector<Value>& params) {
  return static_cast<long>(Scalar(sql, params).as_integer().value_or(-1));
}

std::string SettlementTest::Text(const std::string& sql, const std::vector<Value>& params) {
  return Scalar(sql, params).as_text();
}

// NULL becomes zero, so a sum over no rows compares equal to Decimal().
Decimal SettlementTest::Amount(const std::string& sql, const std::vector<Value>& params) {
  return Scalar(sql, params).as_decimal().value_or(Decimal());
}

// Recomputes each account total as its base plus the claims that count, then compares it with the
// stored one. An outpatient claim with ZJJE 300.50 should move the family's MZFYZE from 1000 to
// 1300.50 and the person's from 100 to 400.50; a refund's negative copy brings both back.
void SettlementTest::ExpectAccountTotalsMatchClaims() {
  Result<RowSet> claims = check().Query(
      "SELECT BXLX, BXZT, ZJJE, XZSHJE, BXJE, YQJJ, KJZHJE, SJZYTS, BZ FROM NB_BXJL "
      "WHERE ICKH = ? AND GRBH = ? AND ZHND = ?",
      {kFamily, kPerson, kYear});
  ASSERT_TRUE(claims.ok()) << claims.status().message();
  struct Sums {
    Decimal zjje, xzshje, bxje, yqjj, count, days;
  } out, in;
  Decimal deducted;
  for (const std::vector<Value>& row : claims.value().rows) {
    // Claims in another state have no share in the accounts.
    if (row[1].as_integer() != 4) continue;
    // A case-group claim of type 4 is paid outside the accounts.
    if (row[0].as_integer() == 4) continue;
    // A refund's copy is known by how its remark begins. If the service changes that wording,
    // copies are counted as ordinary claims and the visit and day totals no longer match.
    const bool negated = row[8].as_text().rfind("(冲补偿ID号为:", 0) == 0 ||
                         row[8].as_text().rfind("报销ID(", 0) == 0;
    const Decimal sign = negated ? Decimal(-1) : Decimal(1);
    Sums& sums = row[0].as_integer() == 1 ? out : in;
    // Amounts are added as stored, because a copy already carries them negative. The sign is
    // applied to the visit count and the days alone.
    sums.zjje += row[2].as_decimal().value_or(Decimal());
    sums.xzshje += row[3].as_decimal().value_or(Decimal());
    sums.bxje += row[4].as_decimal().value_or(Decimal());
    sums.yqjj += row[5].as_decimal().value_or(Decimal());
    sums.count += sign;
    // The days are text; what does not parse, such as an empty value for an outpatient, adds zero.
    // A 12-day stay takes LJZYTS from 4 to 16, and its refund back to 4.
    sums.days += sign * Decimal::Parse(row[7].as_text()).value_or(Decimal());
    // Copies are left out, so a deduction of 7.5 keeps LXZH at 492.5 after the refund as well.
    if (!negated) deducted += row[6].as_decimal().value_or(Decimal());
  }
  auto family = [&](const std::string& column) {
    return Amount("SELECT " + column + " FROM NB_JTZH WHERE ICKH = ? AND ZHND = ?",
                  {kFamily, kYear});
  };
  auto person = [&](const std::string& column) {
    return Amount("SELECT " + column + " FROM NB_GRZH WHERE ICKH = ? AND GRBH = ? AND ZHND = ?",
                  {kFamily, kPerson, kYear});
  };
  auto fbase = [](const std::string& c) {
    return BaseOf(std::begin(kFamilyBase), std::end(kFamilyBase), c);
  };
  auto pbase = [](const std::string& c) {
    return BaseOf(std::begin(kPersonBase), std::end(kPersonBase), c);
  };
  struct Expect {
    const char* where;
    std::string column;
    Decimal actual, expected;
  };
  // Outpatient sums go to the MZ columns and inpatient sums to the ZY ones, with the stay count
  // and days also from inpatient claims. The actual values are all read while this table is built,
  // before the first comparison.
  const Expect expectations[] = {
      {"family", "MZFYZE", family("MZFYZE"), fbase("MZFYZE") + out.zjje},
      {"family", "MLMZFYZE", family("MLMZFYZE"), fbase("MLMZFYZE") + out.xzshje},
      {"family", "MZBXJE", family("MZBXJE"), fbase("MZBXJE") + out.bxje},
      {"family", "ZYFYZE", family("ZYFYZE"), fbase("ZYFYZE") + in.zjje},
      {"family", "MLZYFYZE", family("MLZYFYZE"), fbase("MLZYFYZE") + in.xzshje},
      {"family", "ZYBXJE", family("ZYBXJE"), fbase("ZYBXJE") + in.bxje},
      {"family", "LJZYCS", family("LJZYCS"), fbase("LJZYCS") + in.count},
      {"person", "MZFYZE", person("MZFYZE"), pbase("MZFYZE") + out.zjje},
      {"person", "MLMZFYZE", person("MLMZFYZE"), pbase("MLMZFYZE") + out.xzshje},
      {"person", "MZBXJE", person("MZBXJE"), pbase("MZBXJE") + out.bxje},
      {"person", "MZZLCS", person("MZZLCS"), pbase("MZZLCS") + out.count},
      {"person", "MZMZBCJE", person("MZMZBCJE"), pbase("MZMZBCJE") + out.yqjj},
      {"person", "ZYFYZE", person("ZYFYZE"), pbase("ZYFYZE") + in.zjje},
      {"person", "MLZYFYZE", person("MLZYFYZE"), pbase("MLZYFYZE") + in.xzshje},
      {"person", "ZYBXJE", person("ZYBXJE"), pbase("ZYBXJE") + in.bxje},
      {"person", "ZYZLCS", person("ZYZLCS"), pbase("ZYZLCS") + in.count},
      {"person", "MZZYBCJE", person("MZZYBCJE"), pbase("MZZYBCJE") + in.yqjj},
      {"person", "LJZYTS", person("LJZYTS"), pbase("LJZYTS") + in.days},
      // The account deduction is not given back by a refund.
      {"person", "LXZH", person("LXZH"), pbase("LXZH") - deducted},
  };
  for (const Expect& e : expectations) {
    EXPECT_EQ(e.actual, e.expected) << e.where << " " << e.column << ": " << e.actual.ToString()
                                    << " != " << e.expected.ToString();
  }
}

// Each query counts rows that break a rule, so zero is a pass. They span whole tables, and so also
// catch damage to visits other than the one under test.
void SettlementTest::ExpectClaimsWhole() {
  EXPECT_EQ(Count("SELECT count(*) FROM NB_BXJL WHERE BXZT = 97"), 0) << "claim left at 97";
  EXPECT_EQ(Count("SELECT count(*) FROM NB_BXJL a WHERE NOT EXISTS "
                  "(SELECT 1 FROM NB_BXJL2 b WHERE b.BXID = a.BXID)"),
            0)
      << "claim without invoice row";
  for (const char* lines : {"NB_MZZLXMMX", "NB_ZYZLXMMX"}) {
    EXPECT_EQ(Count(std::string("SELECT count(*) FROM ") + lines +
                    " l WHERE l.BXID > 0 AND NOT EXISTS (SELECT 1 FROM NB_BXJL a "
                    "WHERE a.BXID = l.BXID AND a.DJLSH = l.DJLSH)"),
              0)
        << lines << " stamped with a claim that does not exist";
    // JZXH restarts at 1 for each visit, so the claim id has to match as well for the right copy
    // of the line to be found.
    EXPECT_EQ(Count(std::string("SELECT count(*) FROM ") + lines +
                    " l WHERE l.BXID > 0 AND NOT EXISTS (SELECT 1 FROM NB_XMMX m "
                    "WHERE m.BXID = l.BXID AND m.JZXH = l.JZXH)"),
              0)
        << lines << " stamped but not in the claim";
  }
  EXPECT_EQ(Count("SELECT count(*) FROM NB_BXJL_YJS y WHERE y.BXID > 0 AND NOT EXISTS "
                  "(SELECT 1 FROM NB_BXJL a WHERE a.BXID = y.BXID)"),
            0)
      << "pre-settlement header stamped with a claim that does not exist";
  // The two queries test one direction each; together they say that state 3 and a live claim go
  // together. A NULL in GLZF is read as 0, that is, not cancelled.
  for (const char* registration : {"NB_MZZLINFO", "NB_ZYZLINFO"}) {
    // Settled (3) exactly while a live claim of the registration exists.
    EXPECT_EQ(Count(std::string("SELECT count(*) FROM ") + registration +
                    " r WHERE r.DJZT = 3 AND NOT EXISTS (SELECT 1 FROM NB_BXJL a "
                    "WHERE a.DJLSH = r.DJLSH AND a.BXZT = 4 AND coalesce(a.GLZF, 0) <> 1)"),
              0)
        << registration << " settled without a live claim";
    EXPECT_EQ(Count(std::string("SELECT count(*) FROM ") + registration +
                    " r WHERE r.DJZT <> 3 AND EXISTS (SELECT 1 FROM NB_BXJL a "
                    "WHERE a.DJLSH = r.DJLSH AND a.BXZT = 4 AND coalesce(a.GLZF, 0) <> 1)"),
              0)
        << registration << " with a live claim but not settled";
  }
}

}  // namespace zanq::testing::claims
