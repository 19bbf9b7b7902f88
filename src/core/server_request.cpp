/*
 * Each reader parses the whole text again; a failed load, a missing attribute and a missing child
 * come back as the same empty string, so callers cannot tell them apart.
 */
#include "core/server_request.h"

#include "platform/xml/xml_document.h"

namespace zanq {

std::string gf_getserverid(const std::string& as_in) {
  XmlDocument doc;
  if (!doc.LoadXml(as_in).ok()) return "";
  XmlNode command = doc.SelectSingleNode("//Command");
  return command.GetAttribute("serviceId").value_or("");
}

std::string gf_getserverdata(const std::string& as_in) {
  XmlDocument doc;
  if (!doc.LoadXml(as_in).ok()) return "";
  XmlNode body = doc.SelectSingleNode("//Command/Body");
  if (body.is_null()) return "";
  XmlNode first = body.child_nodes().item(0);
  return first.is_null() ? "" : first.xml();
}

}  // namespace zanq
