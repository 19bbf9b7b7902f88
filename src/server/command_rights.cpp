#include "server/command_rights.h"

#include "core/message_bus.h"
#include "platform/xml/xml_document.h"
#include "server/credentials.h"

namespace zanq::server {
namespace {

// Commands a hospital may send without naming itself: they read the card
// and account of the patient in front of it, or the catalogs every hospital
// shares, and write nothing.
constexpr const char* kWithoutHospital[] = {
    "CheckGrzh_Zan", "GetYpml_Zan", "GetZlml_Zan", "GetJbcode_Zan", "GetJbcode_Drgs_Zan",
};

// Commands that run the caller's own SQL text.
constexpr const char* kOfficeOnly[] = {"GetData_Zan", "GetSQLData_Zan", "ExecuteSQLData_Zan"};

constexpr const char* kHospitalAttributes[] = {"yybh", "hospitalcode", "unit"};

template <size_t N>
bool Among(const std::string& name, const char* const (&names)[N]) {
  for (const char* n : names) {
    if (name == n) return true;
  }
  return false;
}

}  // namespace

RequestIdentity IdentifyRequest(std::string_view request) {
  RequestIdentity id;
  CommandMessage message;
  if (!message.ParseFromString(request).ok()) return id;
  id.readable = true;
  id.service_id = message.service_id();
  id.command = id.service_id;
  for (const char* prefix : {"Z1_", "Z2_"}) {
    if (id.command.rfind(prefix, 0) == 0) id.command = id.command.substr(3);
  }
  if (!message.body_is_markup()) return id;
  XmlDocument body;
  if (!body.LoadXml(message.GetMessage()).ok()) return id;
  XmlNode element = body.document_element();
  for (const char* attribute : kHospitalAttributes) {
    std::optional<std::string> value = element.GetAttribute(attribute);
    if (value && !value->empty()) id.hospitals.push_back(*value);
  }
  return id;
}

std::optional<std::string> RefusalFor(const RequestIdentity& request,
                                      const std::string& credential_hospital) {
  if (credential_hospital == kAnyHospital || !request.readable) return std::nullopt;
  // Tested before the hospital numbers, because naming its own hospital must not open these
  // commands to a hospital.
  if (Among(request.command, kOfficeOnly)) {
    return "the command " + request.command + " is for the scheme's office only";
  }
  for (const std::string& hospital : request.hospitals) {
    if (hospital != credential_hospital) {
      return "the request names hospital " + hospital + ", the credential is hospital " +
             credential_hospital + "'s";
    }
  }
  if (!request.hospitals.empty()) return std::nullopt;
  if (Among(request.command, kWithoutHospital)) return std::nullopt;
  return "the request names no hospital; hospital " + credential_hospital +
         " may send the command " + request.command + " only for itself";
}

}  // namespace zanq::server
