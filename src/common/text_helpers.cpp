#include "common/text_helpers.h"

#include "platform/xml/xml_document.h"

namespace zanq {

std::string f_replace(std::string_view as_str, std::string_view as_source,
                      std::string_view as_destinct) {
  if (as_source.empty() || as_source == as_destinct) return std::string(as_str);
  size_t found = as_str.find(as_source);
  if (found == std::string_view::npos) return std::string(as_str);

  std::string result;
  result.reserve(as_str.size());
  size_t from = 0;
  while (found != std::string_view::npos) {
    result.append(as_str.substr(from, found - from));
    result.append(as_destinct);
    from = found + as_source.size();
    // The search goes on in the rest of the input, never in the inserted text.
    found = as_str.find(as_source, from);
  }
  result.append(as_str.substr(from));
  return result;
}

int gf_splitparm(std::string_view as_parmstring, std::vector<std::string>& as_parm) {
  if (as_parmstring.empty()) return -1;
  int count = 0;
  auto put = [&](std::string_view piece) {
    if (static_cast<size_t>(count) < as_parm.size()) {
      as_parm[count] = std::string(piece);
    } else {
      as_parm.emplace_back(piece);
    }
    ++count;
  };
  size_t start = 0;
  for (size_t comma = as_parmstring.find(','); comma != std::string_view::npos;
       comma = as_parmstring.find(',', start)) {
    put(as_parmstring.substr(start, comma - start));
    start = comma + 1;
  }
  if (start < as_parmstring.size()) put(as_parmstring.substr(start));
  return count;
}

std::string f_getattribute(const XmlNode& aole_object, std::string_view as_field) {
  return aole_object.GetAttribute(as_field).value_or("");
}

std::string gf_getxml_text(std::string_view as_xml, std::string_view as_nodename) {
  // `start` is where the inner text begins: right after the first '>', or
  // the beginning of the text when there is none.
  size_t gt = as_xml.find('>');
  size_t start = gt == std::string_view::npos ? 0 : gt + 1;
  size_t closing = as_nodename.size() + 3;  // "</" + name + ">"
  if (as_xml.size() <= start + closing) return "";
  return std::string(as_xml.substr(start, as_xml.size() - start - closing));
}

}  // namespace zanq
