/*
 * Turns request texts into typed values and runs a service's two callbacks, `read` and `work`,
 * around one database connection. The parsed node reaches `read` as RequestFields; the identity it
 * fills in then decides between a refusal, a failed connect and `work`. These outcomes meet in one
 * ServiceAnswer, which becomes the reply text after the disconnect. Two paths bypass it: a connect
 * failure answered as plain text, and an exception, which is handed to the service object.
 */
#include "core/command_envelope.h"

#include <cstdint>

#include "common/request_reads.h"
#include "core/n_qelm_dll.h"
#include "core/operation_log.h"

namespace zanq {

long RequestLongValue(const std::optional<std::string>& text) {
  if (!text) return 0;
  std::optional<Decimal> number = Decimal::Parse(*text);
  if (!number) return 0;
  std::optional<int64_t> whole = number->ToInt64();
  // Checked before the cast because long has 32 bits on Windows: 2147483648, one above INT32_MAX,
  // gives 0 here instead of wrapping to a negative number.
  if (!whole || *whole < INT32_MIN || *whole > INT32_MAX) return 0;
  return static_cast<long>(*whole);
}

Decimal RequestDecimalValue(const std::optional<std::string>& text) {
  if (!text) return Decimal();
  return Decimal::Parse(*text).value_or(Decimal());
}

std::string RequestKeyValue(std::string_view text) {
  // Only trailing spaces go: " X1 " becomes " X1", a trailing tab stays, and a text of spaces
  // alone becomes empty.
  size_t end = text.find_last_not_of(' ');
  return end == std::string_view::npos ? std::string() : std::string(text.substr(0, end + 1));
}

RequestDate RequestDateValue(const std::optional<std::string>& text) {
  RequestDate d;
  d.text = text.value_or("");
  if (d.text.find_first_not_of(" \t\r\n") == std::string::npos) return d;
  std::optional<DateTime> parsed = DateTime::Parse(d.text);
  if (!parsed || parsed->year() > kLatestRequestYear) {
    d.state = RequestDate::State::kInvalid;
    return d;
  }
  // The state stays kAbsent although `text` is filled, so a caller must test the state, not the
  // text: a day in 1909 is absent, one in 2100 a date, one in 2101 invalid.
  if (parsed->year() < kEarliestRequestYear) return d;
  d.state = RequestDate::State::kDate;
  d.day = parsed->Date();
  return d;
}

std::optional<std::string> RequestFields::attribute(std::string_view name) const {
  return node().GetAttribute(name);
}

std::string UnreadableRequestText(const std::string& reason) {
  return "请求报文无法读取：" + reason;
}

const XmlNode& RequestFields::node() const {
  // Tested before the node, since a failed load also leaves the node null and would otherwise be
  // reported as a missing path.
  if (!loaded_.ok()) throw RequestReadError(UnreadableRequestText(loaded_.message()));
  if (node_.is_null()) {
    throw RequestReadError("Null object reference: the request has no node " + path_ +
                           " (reading attribute)");
  }
  return node_;
}

std::string BuildAnswer(const ServiceAnswer& answer) {
  XmlDocument doc;
  (void)doc.LoadXml("<xmldata/>");
  XmlNode element = doc.document_element();
  element.SetAttribute("code", std::to_string(answer.code));
  element.SetAttribute("msg", answer.msg);
  if (answer.decorate) answer.decorate(doc, element);
  return element.xml();
}

int RunService(n_qelm_dll& self, const std::string& as_in, std::string& as_out,
               const ServiceEnvelope& envelope,
               const std::function<void(const RequestFields&, ServiceIdentity&)>& read,
               const std::function<void(ServiceAnswer&)>& work) {
  ServiceAnswer answer;
  // The server's time and the system parameters, read once for the request.
  RequestReads reads;
  try {
    // Steps 1-3: the document, the request node, the fields. A text that
    // does not load (the size limit is the document's) leaves the node
    // missing; the first read then fails, saying why.
    // The text is parsed here unless is_execute parsed it already.
    const XmlDocument* request = self.ParsedRequest(as_in);
    // Declared outside the branch because `request` may point to it until the work is done.
    XmlDocument own;
    Status loaded = Status::Ok();
    if (request == nullptr) {
      own.set_max_bytes(self.max_request_bytes());
      loaded = own.LoadXml(as_in);
      request = &own;
    }
    RequestFields fields(request->SelectSingleNode(envelope.node_path),
                         std::string(envelope.node_path), loaded);
    ServiceIdentity identity;
    read(fields, identity);

    // Step 4: connect.
    if (identity.refusal) {
      answer.code = identity.refusal->first;
      answer.msg = identity.refusal->second;
    } else if (self.f_connect(std::string(envelope.ini_file), "database", identity.hospital,
                              identity.operator_name) != 1) {
      if (envelope.connect_failure_as_plain_text) {
        as_out = std::string(envelope.connect_failure_text);
        return -1;
      }
      answer.code = -1;
      answer.msg = std::string(envelope.connect_failure_text);
    } else {
      // Step 5: the request log row, before any check.
      if (!envelope.log_command.empty()) {
        // The outcome of the log row is not checked here; the work follows either way.
        f_insert_log(self.sqlca(), std::string(envelope.log_command), as_in);
      }
      // Step 6: the work.
      work(answer);
    }
    // Step 7: disconnect and answer.
    self.f_disconnect();
    // `decorate` runs in here, after the disconnect, so it must carry the data it adds and not
    // query the session. as_out is assigned only once the whole text is built.
    as_out = BuildAnswer(answer);
    return 1;
  } catch (const std::exception& e) {
    // Reached by whatever `read`, `work` or `decorate` throws; no exception leaves through the int
    // result, and -1 tells the caller that no answer was built.
    self.AbandonRequest(e.what());
    return -1;
  } catch (...) {
    self.AbandonRequest("unexpected failure");
    return -1;
  }
}

}  // namespace zanq
