// libFuzzer target: arbitrary text through the XML document object and the
// command message. Findings: a crash or sanitizer report, a failure without
// an error text, or a document whose own text does not load back to the
// same text (the writer must only produce what the reader accepts).

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/message_bus.h"
#include "platform/xml/xml_document.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

// The writer drops the C0 controls XML 1.0 cannot carry.
std::string WithoutControls(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (static_cast<unsigned char>(c) >= 0x20 || c == '\t' || c == '\n' || c == '\r') {
      out.push_back(c);
    }
  }
  return out;
}

void FuzzDocument(std::string_view text) {
  zanq::XmlDocument doc;
  zanq::Status loaded = doc.LoadXml(text);
  if (!loaded.ok()) {
    Check(!loaded.message().empty());
    return;
  }
  const std::string once = doc.xml();
  zanq::XmlDocument again;
  Check(again.LoadXml(once).ok());
  Check(again.xml() == once);
  Check(again.document_element().text() == WithoutControls(doc.document_element().text()));

  // The reads and edits the services make, on whatever came in.
  for (const char* path : {"//Command/Body/xmldata", "//Command/Body", "//*", "/*/*[1]"}) {
    for (const zanq::XmlNode& n : doc.SelectNodes(path)) {
      (void)n.GetAttribute("operator");
      (void)n.xml();
    }
  }
  zanq::XmlNode root = doc.document_element();
  zanq::XmlNode copy = root.CloneNode(true);
  if (zanq::XmlNode first = root.first_child()) {
    root.RemoveChild(first);
    root.AppendChild(first);
  }
  copy.SetAttribute("code", "1");
  root.AppendChild(copy);
  const std::string edited = doc.xml();
  Check(again.LoadXml(edited).ok());
  Check(again.xml() == edited);
}

void FuzzCommandMessage(std::string_view text) {
  zanq::CommandMessage m;
  zanq::Status parsed = m.ParseFromString(text);
  if (!parsed.ok()) {
    Check(!parsed.message().empty());
    return;
  }
  const std::string once = m.ToString();
  zanq::CommandMessage back;
  Check(back.ParseFromString(once).ok());
  Check(back.ToString() == once);
  Check(back.GetMessage() == WithoutControls(m.GetMessage()));
  // The body also travels as a reply's message.
  zanq::CommandMessage reply;
  reply.SetMessage(m.GetMessage());
  Check(back.ParseFromString(reply.ToString()).ok());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  FuzzDocument(text);
  FuzzCommandMessage(text);
  return 0;
}
