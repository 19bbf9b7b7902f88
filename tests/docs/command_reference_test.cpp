// docs/commands.md against the command table: every served command has an
// entry, every entry names a command of the table, and each entry's example
// request and answer are command messages that parse and fit the entry.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/command_table.h"
#include "core/message_bus.h"
#include "platform/xml/xml_document.h"

namespace zanq {
namespace {

struct Entry {
  std::string text;                   // the section, heading to the next heading
  std::vector<std::string> examples;  // the ```xml blocks, in order
};

std::string ReferenceText() {
  const char* source = std::getenv("ZANQ_SOURCE_DIR");
  std::string dir = source != nullptr ? source : ".";
  std::ifstream in(dir + "/docs/commands.md");
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The sections headed "## `Name`", outside HTML comments (the template).
std::map<std::string, Entry> Entries(const std::string& text) {
  std::map<std::string, Entry> entries;
  std::istringstream lines(text);
  std::string line, current;
  bool in_comment = false, in_xml = false;
  std::string block;
  for (; std::getline(lines, line);) {
    if (line.rfind("<!--", 0) == 0) in_comment = true;
    if (in_comment) {
      if (line.find("-->") != std::string::npos) in_comment = false;
      continue;
    }
    if (line.rfind("## ", 0) == 0) {
      current.clear();
      if (line.size() > 5 && line[3] == '`' && line.back() == '`') {
        current = line.substr(4, line.size() - 5);
        entries[current];
      }
      continue;
    }
    if (current.empty()) continue;
    Entry& entry = entries[current];
    entry.text += line + "\n";
    if (line == "```xml") {
      in_xml = true;
      block.clear();
    } else if (in_xml && line == "```") {
      in_xml = false;
      entry.examples.push_back(block);
    } else if (in_xml) {
      block += line;
    }
  }
  return entries;
}

TEST(CommandReference, EveryServedCommandHasAnEntry) {
  std::map<std::string, Entry> entries = Entries(ReferenceText());
  ASSERT_FALSE(entries.empty()) << "docs/commands.md not found or without entries";
  for (const DispatchedCommand& command : DispatchedCommands()) {
    if (!command.served) continue;
    EXPECT_TRUE(entries.count(command.name))
        << "docs/commands.md has no entry for the served command " << command.name
        << ": copy the template at the top of the file";
  }
}

TEST(CommandReference, EntriesNameTableCommandsAndTheirExamplesFit) {
  std::map<std::string, const DispatchedCommand*> table;
  std::vector<DispatchedCommand> commands = DispatchedCommands();
  for (const DispatchedCommand& c : commands) table[c.name] = &c;
  for (const auto& [name, entry] : Entries(ReferenceText())) {
    SCOPED_TRACE(name);
    auto found = table.find(name);
    ASSERT_NE(found, table.end()) << "an entry for a name the command table does not have";
    const DispatchedCommand& command = *found->second;
    EXPECT_NE(entry.text.find("reply msgType " + std::to_string(command.msg_type)),
              std::string::npos)
        << "the entry states another msgType than the table's " << command.msg_type;
    ASSERT_EQ(entry.examples.size(), 2u) << "one example request and one example answer";

    CommandMessage request;
    ASSERT_TRUE(request.ParseFromString(entry.examples[0]).ok()) << entry.examples[0];
    EXPECT_EQ(request.service_id(), name);
    // The body element (xmldata, or sql for the data services) and every
    // attribute of the example are described in the entry.
    XmlDocument body;
    ASSERT_TRUE(body.LoadXml(request.GetMessage()).ok()) << request.GetMessage();
    const std::string element = body.document_element().node_name();
    EXPECT_TRUE(element == "xmldata" || element == "sql") << element;
    EXPECT_NE(entry.text.find(element), std::string::npos) << element << " is not described";
    for (const XmlAttribute& attribute : body.document_element().attributes()) {
      EXPECT_NE(entry.text.find(attribute.name), std::string::npos)
          << "attribute " << attribute.name << " of the example is not described";
    }

    CommandMessage reply;
    ASSERT_TRUE(reply.ParseFromString(entry.examples[1]).ok()) << entry.examples[1];
    EXPECT_EQ(reply.GetExtendHeader("msgType").value_or(""), std::to_string(command.msg_type));
    // An answer element carries a code of the entry's table; the data
    // services answer plain text.
    if (reply.body_is_markup()) {
      XmlDocument answer;
      ASSERT_TRUE(answer.LoadXml(reply.GetMessage()).ok()) << reply.GetMessage();
      std::optional<std::string> code = answer.document_element().GetAttribute("code");
      ASSERT_TRUE(code.has_value()) << "an answer element without a code";
      EXPECT_NE(entry.text.find("| " + *code + " |"), std::string::npos)
          << "the example's code " << *code << " is not in the entry's table of codes";
    } else {
      EXPECT_NE(entry.text.find("plain text"), std::string::npos)
          << "a plain-text answer the entry does not describe as such";
    }
  }
}

}  // namespace
}  // namespace zanq
