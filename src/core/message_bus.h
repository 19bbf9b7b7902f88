#pragma once
// The message bus objects: the command message ("KTX.CommandMessage") and
// the sender ("KTX.Agent"), with the members the service object calls.
//
// The text form of a message (what ToString writes and ParseFromString
// reads) is the command frame the hospital systems send:
//
//   <Command serviceId="FybxYjs_Zan" cmdType="Request">
//     <ExtendHeader><H name="msgType">1</H>...</ExtendHeader>
//     <Body><xmldata .../></Body>
//   </Command>
//
// written without indentation and without an XML declaration (the text is
// UTF-8 inside the process and converted at the automation boundary).
// serviceId is always written ("" in a reply that names no command). A body is either markup (an
// XML element, such as an answer `xmldata`, carried as child nodes of Body) or plain text (such as
// "1" or a comma-separated result, carried as Body's escaped text); GetMessage gives it back in the
// form it was set.
//
// Nothing here throws; the objects are used by one thread at a time.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/message_bus_transport.h"
#include "platform/status.h"
#include "platform/xml/xml_document.h"

namespace zanq {

inline constexpr char kCommandMessageProgId[] = "KTX.CommandMessage";
inline constexpr char kAgentProgId[] = "KTX.Agent";

class CommandMessage {
 public:
  // An empty reply: cmdType "Response", no serviceId, no extended headers,
  // an empty body.
  CommandMessage() = default;

  // parsefromstring: replaces the content by the message in `text`. Fails
  // (leaving the message empty) when `text` is not XML or its top element
  // is not `Command`; `*unreadable` (when given) tells the first apart: the
  // text is no XML document at all.
  // `*document` (when given) receives the parsed document when the text
  // is an XML document, so that whoever reads the message's fields need not
  // parse the text again.
  Status ParseFromString(std::string_view text, bool* unreadable = nullptr,
                         XmlDocument* document = nullptr);

  // getheader(index): 0 the command name (serviceId), 1 the command type
  // (cmdType); "" for any other index and for a header not present.
  std::string GetHeader(int index) const;
  const std::string& service_id() const { return service_id_; }
  void set_service_id(std::string_view id) { service_id_ = id; }
  const std::string& cmd_type() const { return cmd_type_; }
  void set_cmd_type(std::string_view type) { cmd_type_ = type; }

  // setextendheader(name, value): sets the extended header `name` (an `H`
  // element); a header set again keeps its place and takes the new value.
  void SetExtendHeader(std::string_view name, std::string_view value);
  void SetExtendHeader(std::string_view name, int value);
  std::optional<std::string> GetExtendHeader(std::string_view name) const;
  // In order of first setting (or of the parsed text).
  const std::vector<std::pair<std::string, std::string>>& extend_headers() const {
    return extend_headers_;
  }

  // setmessage(text): the body. A text that parses as an XML document
  // becomes markup (its document element, without any declaration); any
  // other text is carried as text.
  void SetMessage(std::string_view text);
  // getmessage(): the body: for markup the XML text of the body's nodes,
  // for a text body the text itself.
  const std::string& GetMessage() const { return body_; }
  bool body_is_markup() const { return body_is_markup_; }

  // tostring(): the whole message as text (format above).
  std::string ToString() const;

  // Texts larger than this are not parsed (ParseFromString fails; SetMessage
  // carries such a body as text).
  size_t max_bytes() const { return max_bytes_; }
  void set_max_bytes(size_t bytes) { max_bytes_ = bytes; }

 private:
  std::string service_id_;
  std::string cmd_type_ = "Response";
  std::vector<std::pair<std::string, std::string>> extend_headers_;
  std::string body_;
  bool body_is_markup_ = false;
  size_t max_bytes_ = XmlDocument::kDefaultMaxBytes;
};

// The sender ("KTX.Agent"): addresses one request to a service of the bus,
// sends it and keeps the reply. Also the factory of the "XML data objects"
// some services build their answers with.
class Agent {
 public:
  // `transport` may be null: sending then fails (building XML data still
  // works, which is all some callers use a sender for).
  explicit Agent(std::shared_ptr<BusTransport> transport = nullptr);

  // setheader(name, value): "serviceId" addresses the request, "cmdType"
  // overrides its type ("Request"); any other name is an extended header
  // (the callers set "msgType").
  void SetHeader(std::string_view name, std::string_view value);
  // setbodystring(text): the request body (markup or text, as
  // CommandMessage::SetMessage decides).
  void SetBodyString(std::string_view text);

  // The request as it will be sent: the headers set, then "cmdMode"
  // "alwaysRespond" and "size" (the body's length in bytes), after a leading
  // "trans-encoding" "None".
  CommandMessage BuildRequest() const;

  // sendrecv(): sends the request and waits for the reply. On failure (no
  // transport, the transport's error, a reply that is not a command
  // message) the response message is empty and the Status says why.
  Status SendRecv();
  // getresponsemessage(): the reply of the last SendRecv (an empty message
  // before any, or after a failed one).
  const CommandMessage& GetResponseMessage() const { return response_; }

  // createxmldata(name): a new detached element named `name`; its members
  // SetAttribute, AppendChild and xml() are those of the XML data object.
  // Null when `name` is not an XML name. The element stays valid after the
  // Agent is gone. The data objects of one Agent share one document, so
  // appending one to another moves it and later edits show in the parent;
  // appending an object of another Agent (or another document) appends a
  // copy, so fill such an object before appending it.
  XmlNode CreateXmlData(std::string_view name);

 private:
  std::shared_ptr<BusTransport> transport_;
  std::string service_id_;
  std::string cmd_type_ = "Request";
  std::vector<std::pair<std::string, std::string>> headers_;
  std::string body_;
  CommandMessage response_;
  XmlDocument xml_data_;
};

// Creates the bus objects as the service object does by ProgID. A bus
// that is not installed (or a test that says so) makes the creation of a
// command message fail with a negative code, which is_execute returns.
class MessageBus {
 public:
  // The creation code when the bus classes are not installed (class not
  // found).
  static constexpr int kClassNotFound = -2;

  MessageBus() = default;
  explicit MessageBus(std::shared_ptr<BusTransport> transport) : transport_(std::move(transport)) {}

  // 0 with `*message` set to a new empty message; otherwise the failure
  // code and `*message` untouched. REQUIRES: message != nullptr
  int CreateCommandMessage(CommandMessage* message) const;
  // The creation of a sender is not tested by any caller; it always works.
  Agent CreateAgent() const { return Agent(transport_); }

  // 0 (the default) lets creation work; a negative code makes every later
  // CreateCommandMessage fail with it.
  void set_command_message_failure(int code) { failure_code_ = code; }
  const std::shared_ptr<BusTransport>& transport() const { return transport_; }

 private:
  std::shared_ptr<BusTransport> transport_;
  int failure_code_ = 0;
};

}  // namespace zanq
