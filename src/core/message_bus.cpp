#include "core/message_bus.h"

#include <string>

namespace zanq {
namespace {

constexpr const char* kFrameTemplate = "<Command><ExtendHeader/><Body/></Command>";

}  // namespace

// ---------------------------------------------------------------------------
// CommandMessage

Status CommandMessage::ParseFromString(std::string_view text, bool* unreadable,
                                       XmlDocument* document) {
  if (unreadable != nullptr) *unreadable = false;
  const size_t max_bytes = max_bytes_;
  *this = CommandMessage();
  max_bytes_ = max_bytes;
  XmlDocument doc;
  doc.set_max_bytes(max_bytes_);
  if (Status loaded = doc.LoadXml(text); !loaded.ok()) {
    if (unreadable != nullptr) *unreadable = true;
    return Status::Error("command message does not parse: " + loaded.message());
  }
  XmlNode command = doc.document_element();
  if (command.node_name() != "Command") {
    return Status::Error("not a command message: the top element is \"" + command.node_name() +
                         "\", not \"Command\"");
  }
  CommandMessage parsed;
  parsed.max_bytes_ = max_bytes_;
  parsed.service_id_ = command.GetAttribute("serviceId").value_or("");
  parsed.cmd_type_ = command.GetAttribute("cmdType").value_or("");
  if (XmlNode header = command.child_element("ExtendHeader")) {
    for (const XmlNode& h : header.child_nodes()) {
      if (h.type() != XmlNodeType::kElement || h.node_name() != "H") continue;
      parsed.SetExtendHeader(h.GetAttribute("name").value_or(""), h.text());
    }
  }
  if (XmlNode body = command.child_element("Body")) {
    XmlNodeList nodes = body.child_nodes();
    for (const XmlNode& n : nodes) {
      if (n.type() == XmlNodeType::kElement) parsed.body_is_markup_ = true;
    }
    if (parsed.body_is_markup_) {
      for (const XmlNode& n : nodes) parsed.body_ += n.xml();
    } else {
      parsed.body_ = body.text();
    }
  }
  *this = std::move(parsed);
  if (document != nullptr) *document = std::move(doc);
  return Status::Ok();
}

std::string CommandMessage::GetHeader(int index) const {
  switch (index) {
    case 0:
      return service_id_;
    case 1:
      return cmd_type_;
    default:
      return "";
  }
}

void CommandMessage::SetExtendHeader(std::string_view name, std::string_view value) {
  // A linear search in a vector, not a map, because the order of the entries is the order in which
  // ToString writes them.
  for (auto& [key, current] : extend_headers_) {
    if (key == name) {
      current = value;
      return;
    }
  }
  extend_headers_.emplace_back(std::string(name), std::string(value));
}

void CommandMessage::SetExtendHeader(std::string_view name, int value) {
  SetExtendHeader(name, std::to_string(value));
}

std::optional<std::string> CommandMessage::GetExtendHeader(std::string_view name) const {
  for (const auto& [key, value] : extend_headers_) {
    if (key == name) return value;
  }
  return std::nullopt;
}

void CommandMessage::SetMessage(std::string_view text) {
  body_is_markup_ = false;
  // Stored as text first, so that each early return below leaves a complete text body.
  body_ = text;
  // Plain texts ("1", "县服务器连接失败", comma-separated rows) do not parse
  // as a document, so trying is how markup is told from text. Anything with
  // no '<' cannot be markup; skip the parse for it.
  if (text.find('<') == std::string_view::npos) return;
  XmlDocument doc;
  doc.set_max_bytes(max_bytes_);
  // Text such as "a<b", or markup larger than max_bytes_, ends here and stays a text body.
  if (!doc.LoadXml(text).ok()) return;
  body_is_markup_ = true;
  body_ = doc.document_element().xml();
}

std::string CommandMessage::ToString() const {
  XmlDocument frame;
  if (!frame.LoadXml(kFrameTemplate).ok()) {
    // The template is a constant; it always loads.
    return "";
  }
  XmlNode command = frame.document_element();
  XmlNode header = command.child_element("ExtendHeader");
  XmlNode body = command.child_element("Body");
  // Attributes in the senders' order: serviceId, then cmdType.
  command.SetAttribute("serviceId", service_id_);
  command.SetAttribute("cmdType", cmd_type_);
  for (const auto& [name, value] : extend_headers_) {
    XmlNode h = frame.CreateElement("H");
    h.SetAttribute("name", name);
    h.SetText(value);
    header.AppendChild(h);
  }
  if (!body_is_markup_) {
    body.SetText(body_);
    return frame.xml();
  }
  // body_ is this object's own serialisation of well-formed nodes, so
  // wrapped in a Body element it always loads; its nodes are copied in.
  XmlDocument content;
  // The limit follows the body, not max_bytes_, so a low max_bytes_ does not matter here. The
  // wrapper tags add 6 + 7 = 13 bytes, which the extra 64 cover.
  content.set_max_bytes(body_.size() + 64);
  if (!content.LoadXml("<Body>" + body_ + "</Body>").ok()) {
    body.SetText(body_);
    return frame.xml();
  }
  for (const XmlNode& n : content.document_element().child_nodes()) body.AppendChild(n);
  return frame.xml();
}

// ---------------------------------------------------------------------------
// Agent

Agent::Agent(std::shared_ptr<BusTransport> transport) : transport_(std::move(transport)) {}

void Agent::SetHeader(std::string_view name, std::string_view value) {
  // These two names become attributes of Command, not H elements. The comparison is
  // case-sensitive: "ServiceId" would end up as an extended header.
  if (name == "serviceId") {
    service_id_ = value;
    return;
  }
  if (name == "cmdType") {
    cmd_type_ = value;
    return;
  }
  for (auto& [key, current] : headers_) {
    if (key == name) {
      current = value;
      return;
    }
  }
  headers_.emplace_back(std::string(name), std::string(value));
}

void Agent::SetBodyString(std::string_view text) { body_ = text; }

CommandMessage Agent::BuildRequest() const {
  CommandMessage request;
  request.set_service_id(service_id_);
  request.set_cmd_type(cmd_type_);
  // Set before the caller's headers, so it stays first even when a caller gives it another value.
  request.SetExtendHeader("trans-encoding", "None");
  for (const auto& [name, value] : headers_) request.SetExtendHeader(name, value);
  if (!request.GetExtendHeader("cmdMode")) request.SetExtendHeader("cmdMode", "alwaysRespond");
  request.SetMessage(body_);
  // Needs SetMessage to have run: the size is that of the stored body, which for markup is the
  // reserialised text and not the string passed in. A size set by the caller is kept.
  if (!request.GetExtendHeader("size")) {
    request.SetExtendHeader("size", std::to_string(request.GetMessage().size()));
  }
  return request;
}

Status Agent::SendRecv() {
  // Cleared before anything can fail, so no error return leaves the reply of an earlier send
  // behind.
  response_ = CommandMessage();
  if (!transport_) return Status::Error("message bus: no transport is configured");
  Result<std::string> reply = transport_->SendRecv(BuildRequest().ToString());
  if (!reply.ok()) return Status::Error("message bus: " + reply.error());
  if (Status parsed = response_.ParseFromString(*reply); !parsed.ok()) {
    return Status::Error("message bus reply: " + parsed.message());
  }
  return Status::Ok();
}

XmlNode Agent::CreateXmlData(std::string_view name) { return xml_data_.CreateElement(name); }

// ---------------------------------------------------------------------------
// MessageBus

int MessageBus::CreateCommandMessage(CommandMessage* message) const {
  // Tested before the message is touched, because callers are promised an unchanged message on
  // failure.
  if (failure_code_ != 0) return failure_code_;
  *message = CommandMessage();
  return 0;
}

}  // namespace zanq
