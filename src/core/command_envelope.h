#pragma once
// The common envelope of the service methods: parse the request, read its
// fields, connect, write the request log row, do the work, disconnect and
// answer with an `xmldata` element carrying `code` and `msg`.
//
// Every request method of the component runs through RunService, so the
// order of these steps, the texts of the answer and the handling of a
// request that cannot be read are the same everywhere.
//
// A request that does not parse, or lacks the node a service reads, fails at
// the first attribute read with a runtime error (RequestReadError). The
// envelope catches it at the method boundary, leaves as_out as the caller
// passed it, and records the error text on the service object
// (n_qelm_dll::TakeRuntimeError): is_execute turns it into the error reply,
// the automation shell into a failed call.

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "platform/text/datetime.h"
#include "platform/text/decimal.h"
#include "platform/xml/xml_document.h"

namespace zanq {

class n_qelm_dll;

// The runtime error of reading a request that is not there.
class RequestReadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The message of a request text that cannot be read at all: "请求报文无法读取："
// followed by `reason`.
std::string UnreadableRequestText(const std::string& reason);

// The rules by which a request's texts become values, in one place.

// A whole number ("Year", "djid", "jzlx"): blanks around it are allowed and
// a fraction is dropped. An absent field, a text that is not a number and a
// number beyond the system's 32-bit long all read as 0, which no year,
// serial or visit type is, so such a request meets the refusal its check
// gives for a wrong value instead of a stray one.
long RequestLongValue(const std::optional<std::string>& text);

// An amount ("fpje"): a text that is not a number reads as 0.
Decimal RequestDecimalValue(const std::optional<std::string>& text);

// A key text (card, person, hospital, invoice, disease code) without its
// trailing blanks: the scheme's SQL Server compares texts that way, so
// "X1 " and "X1" name the same thing on every database.
std::string RequestKeyValue(std::string_view text);

// A date of a request, as its day at 00:00:00.
struct RequestDate {
  enum class State {
    kAbsent,   // missing, empty, or a day before 1910 ("no date" in the hospitals' systems)
    kDate,     // a day from 1910 to 2100
    kInvalid,  // a text that does not read as a date, or a day after 2100
  };
  State state = State::kAbsent;
  std::optional<DateTime> day;  // set for kDate
  std::string text;             // the text as sent

  bool valid() const { return state == State::kDate; }
  bool invalid() const { return state == State::kInvalid; }
};
inline constexpr int kEarliestRequestYear = 1910;
inline constexpr int kLatestRequestYear = 2100;
RequestDate RequestDateValue(const std::optional<std::string>& text);

// Read access to the request node (envelope step 3).
class RequestFields {
 public:
  // `loaded` is the outcome of loading the request; when it failed, the
  // runtime error of the first read says why.
  explicit RequestFields(XmlNode node, std::string path, Status loaded = Status::Ok())
      : node_(std::move(node)), path_(std::move(path)), loaded_(std::move(loaded)) {}
  // The node's own attribute lookup: NULL for an absent attribute.
  // Throws RequestReadError when the request has no such node.
  std::optional<std::string> attribute(std::string_view name) const;
  // The same with NULL read as "".
  std::string attribute_or_empty(std::string_view name) const {
    return attribute(name).value_or("");
  }
  // f_getattribute: "" for an absent attribute. Throws like attribute().
  std::string field(std::string_view name) const { return attribute_or_empty(name); }
  // Typed readers with the rules above (for these an absent attribute reads
  // the same through either lookup).
  long long_value(std::string_view name) const { return RequestLongValue(attribute(name)); }
  Decimal decimal(std::string_view name) const { return RequestDecimalValue(attribute(name)); }
  RequestDate date(std::string_view name) const { return RequestDateValue(attribute(name)); }
  std::string key(std::string_view name) const { return RequestKeyValue(attribute_or_empty(name)); }
  // The node itself (for services that read child elements). Throws when
  // the request has no such node.
  const XmlNode& node() const;

 private:
  XmlNode node_;
  std::string path_;
  Status loaded_;
};

// What the work leaves for the answer. `decorate` may add attributes and
// child elements to the answer element after code and msg are set.
struct ServiceAnswer {
  long code = -1;
  std::string msg;
  std::function<void(XmlDocument& doc, XmlNode& answer)> decorate;
};

// The identity of a request as the envelope needs it.
struct ServiceIdentity {
  std::string hospital;  // passed to f_connect (which does not use it)
  std::string operator_name;
  // Set by `read` for a request refused on its own fields, before any
  // connection: the answer is given at once with this code and message.
  std::optional<std::pair<long, std::string>> refusal;
};

struct ServiceEnvelope {
  std::string_view node_path = "//Command/Body/xmldata";
  std::string_view ini_file = "qelm.ini";
  // Command name of the request log row; empty: no row.
  std::string_view log_command;
  // The answer's msg when f_connect does not return 1.
  std::string_view connect_failure_text = "服务器端COM组件连接数据库不成功！";
  // get_result answers a failed connect with this plain text (no XML) and -1.
  bool connect_failure_as_plain_text = false;
};

// Runs the envelope around `read` (step 3: read the request fields and the
// identity) and `work` (step 6). Returns 1, or what the envelope's own
// failure paths return. Never throws.
int RunService(n_qelm_dll& self, const std::string& as_in, std::string& as_out,
               const ServiceEnvelope& envelope,
               const std::function<void(const RequestFields&, ServiceIdentity&)>& read,
               const std::function<void(ServiceAnswer&)>& work);

// The answer element of envelope step 7 as text.
std::string BuildAnswer(const ServiceAnswer& answer);

}  // namespace zanq
