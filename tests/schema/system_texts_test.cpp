// The texts the component itself writes fit their columns on every server,
// SQL Server included, where a varchar's width counts the bytes of the GBK
// text.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/parameter_table.h"
#include "core/operation_log.h"
#include "platform/text/codepage.h"
#include "schema/tables.h"

namespace zanq {
namespace {

struct Stored {
  const char* table;
  const char* column;
  std::string text;
};

void ExpectFits(const Stored& s) {
  SCOPED_TRACE(std::string(s.table) + "." + s.column + " = " + s.text);
  const schema::TableDef* table = schema::FindTable(s.table);
  ASSERT_NE(table, nullptr);
  const schema::ColumnDef* column = table->FindColumn(s.column);
  ASSERT_NE(column, nullptr);
  if (column->kind != ColumnKind::kVarchar) return;  // a long text holds anything
  const size_t gbk_bytes = Utf8ToCodePage(s.text, "GBK").size();
  EXPECT_LE(gbk_bytes, static_cast<size_t>(column->length));
}

TEST(SystemTexts, FitTheirColumnsCountedInGbkBytes) {
  std::vector<Stored> texts = {
      // the operation log: kind names and the connection's own rows
      {"SS_LOG", "MKMC", "9"},
      {"SS_LOG", "JLWB", "连接数据库"},
      {"SS_LOG", "JLWB", "断开数据库连接"},
      {"SS_LOG", "JLWB", "取消住院登记"},
      {"SS_LOG", "JLWB", "2024-01-01 10:00,130534001,0101010101,9999,9999,保存成功"},
      // the log option's parameter row
      {"GY_XTCS", "CSMC", "RZXX"},
      {"GY_XTCS", "BZ", kLogOptionDescription},
      {"GY_XTCS", "MEM", kLogOptionRemark},
      // the invoice window seeded when missing
      {"CS_JCSJ", "SJNR", "有效发票时间"},
      {"CS_JCSJ", "BZ", "报销时发票的有效时间"},
  };
  for (int kind = 1; kind <= 10; ++kind) texts.push_back({"SS_LOG", "MKMC", LogKindName(kind)});
  // Every parameter the component seeds, with its description and remark.
  for (const ParameterSpec* p : AllParameters()) {
    texts.push_back({"GY_XTCS", "CSMC", std::string(p->key)});
    texts.push_back({"GY_XTCS", "CSZ", std::string(p->default_value)});
    texts.push_back({"GY_XTCS", "MRZ", std::string(p->default_value)});
    texts.push_back({"GY_XTCS", "BZ", std::string(p->bz)});
    if (p->mem) texts.push_back({"GY_XTCS", "MEM", std::string(*p->mem)});
  }
  for (const Stored& s : texts) ExpectFits(s);
}

}  // namespace
}  // namespace zanq
