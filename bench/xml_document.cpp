// Cost of the XML work of one request: reading the request, reading the
// lines of a cost upload, building a catalog-sized answer, wrapping it in a
// bus reply. Plain pugixml loads of the same text are the reference point
// (the ratio is what the document object adds: checks, handles, writer).
#include "platform/xml/xml_document.h"

#include <benchmark/benchmark.h>

#include <pugixml.hpp>
#include <string>

#include "core/message_bus.h"

namespace {

using zanq::XmlDocument;
using zanq::XmlNode;

// Times four kinds of XML work, each on a fixed or generated text that is prepared before the loop
// or built inside it. The two reading benchmarks each have a pugixml counterpart that only parses
// the same text, so the difference between a pair covers the lookups as well as the wrapper. Every
// iteration starts from a new document or message, so nothing carries over from one to the next.
constexpr const char* kRequest =
    "<?xml version=\"1.0\" encoding=\"GBK\"?>"
    "<Command serviceId=\"FybxYjs_Zan\" cmdType=\"Request\"><ExtendHeader>"
    "<H name=\"trans-encoding\">None</H><H name=\"msgType\">1</H>"
    "<H name=\"cmdMode\">alwaysRespond</H></ExtendHeader><Body>"
    "<xmldata djid=\"100023\" yybh=\"420102\" operator=\"张三\" jzlx=\"2\" ICD10=\"K35.9\" "
    "jbmc=\"急性阑尾炎\" brzg=\"1\" ryrq=\"2024-03-01\" cyrq=\"2024-03-09\" sjzyts=\"8\"/>"
    "</Body></Command>";

// All the lines go under YPDATA and FYDATA stays empty, so the reading loop below meets every item
// in one list.
std::string CostUpload(int lines) {
  std::string s =
      "<Command serviceId=\"UploadFyxx_Zan\" cmdType=\"Request\"><Body><xmldata yybh=\"420102\" "
      "operator=\"张三\" czlx=\"1\" jzlx=\"2\" djid=\"100023\"><expenditure><YPDATA>";
  for (int i = 0; i < lines; ++i) {
    s += "<item icode=\"Y" + std::to_string(i) +
         "\" oCode=\"86900001\" iname=\"阿莫西林胶囊\" amount=\"2\" price=\"12.50\" "
         "totalPrices=\"25.00\" billdate=\"2024-03-02\"/>";
  }
  s += "</YPDATA><FYDATA/></expenditure></xmldata></Body></Command>";
  return s;
}

void BM_PugixmlLoadRequest(benchmark::State& state) {
  const std::string text = kRequest;
  for (auto _ : state) {
    pugi::xml_document doc;
    // load_buffer parses a copy of its own, so the same text serves every iteration. The encoding
    // is passed explicitly, so the GBK named in the declaration does not decide how the bytes are
    // read.
    benchmark::DoNotOptimize(
        doc.load_buffer(text.data(), text.size(), pugi::parse_default, pugi::encoding_utf8));
  }
}
BENCHMARK(BM_PugixmlLoadRequest);

void BM_ReadRequest(benchmark::State& state) {
  const std::string text = kRequest;
  for (auto _ : state) {
    XmlDocument doc;
    (void)doc.LoadXml(text);
    XmlNode data = doc.SelectSingleNode("//Command/Body/xmldata");
    for (const char* name : {"djid", "yybh", "operator", "jzlx", "ICD10", "jbmc", "ryrq"}) {
      benchmark::DoNotOptimize(data.GetAttribute(name));
    }
  }
}
BENCHMARK(BM_ReadRequest);

void BM_PugixmlLoadCostUpload(benchmark::State& state) {
  const std::string text = CostUpload(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    pugi::xml_document doc;
    benchmark::DoNotOptimize(
        doc.load_buffer(text.data(), text.size(), pugi::parse_default, pugi::encoding_utf8));
  }
  // The text has the same length in every iteration, so this gives a parse rate in bytes per
  // second that can be compared between 100 and 10,000 lines.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
// The sizes match those of BM_ReadCostUpload, so each of its runs has a plain parse to be compared
// with.
BENCHMARK(BM_PugixmlLoadCostUpload)->Arg(100)->Arg(10000);

void BM_ReadCostUpload(benchmark::State& state) {
  const std::string text = CostUpload(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    XmlDocument doc;
    (void)doc.LoadXml(text);
    XmlNode expenditure = doc.SelectSingleNode("//Command/Body/xmldata/expenditure");
    // Walks the children in order instead of searching for each one, and reads two attributes per
    // line.
    for (const XmlNode& item : expenditure.child_element("YPDATA").child_nodes()) {
      benchmark::DoNotOptimize(item.GetAttribute("oCode"));
      benchmark::DoNotOptimize(item.GetAttribute("totalPrices"));
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReadCostUpload)->Arg(100)->Arg(10000);

void BM_BuildCatalogAnswer(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  for (auto _ : state) {
    XmlDocument doc;
    (void)doc.LoadXml("<xmldata/>");
    XmlNode answer = doc.document_element();
    answer.SetAttribute("code", "1");
    answer.SetAttribute("msg", "执行成功");
    XmlNode result = answer.AppendChild(doc.CreateElement("result"));
    // Each row adds one element and five column elements, so 10,000 rows make 60,000 elements
    // below result.
    for (int i = 0; i < rows; ++i) {
      XmlNode row = result.AppendChild(doc.CreateElement("row"));
      for (const char* column : {"YPXH", "YPMC", "YPGG", "ZFBL", "XE"}) {
        // The value contains & and <, which XML requires to be escaped in an attribute, so writing
        // out every cell includes that work.
        row.AppendChild(doc.CreateElement(column)).SetAttribute("data", "阿莫西林 0.25g&<>");
      }
    }
    // Turning the tree into text is part of the timed work, along with building it.
    benchmark::DoNotOptimize(answer.xml());
  }
}
BENCHMARK(BM_BuildCatalogAnswer)->Arg(100)->Arg(10000);

void BM_BusReply(benchmark::State& state) {
  const std::string answer =
      "<xmldata code=\"1\" msg=\"执行成功\"><result><item name=\"SUM01\" "
      "value=\"1200.50\"/><item name=\"SUM02\" value=\"800\"/></result></xmldata>";
  for (auto _ : state) {
    zanq::CommandMessage reply;
    reply.SetExtendHeader("msgType", 1);
    reply.SetMessage(answer);
    benchmark::DoNotOptimize(reply.ToString());
  }
}
BENCHMARK(BM_BusReply);

}  // namespace

// Supplies main(), so it has to stand outside the unnamed namespace.
BENCHMARK_MAIN();
