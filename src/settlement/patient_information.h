#pragma once
// The insured persons of a card as the CheckGrzh answer lists them.

#include <string>

#include "core/message_bus.h"
#include "platform/db/transaction.h"
#include "platform/xml/xml_document.h"

namespace zanq {

// Appends to `aelement` one `row` element per person of the family card
// as_ickh in year ai_year whose person number matches as_grbh (a LIKE
// pattern: "%" lists the whole family), built with the sender's XML data
// objects. Attributes Name, Sex, Kind, Birthday ("yyyy-mm-dd"), IdentityCard,
// Address, PhoneNumberMobile, Street, Community, Grbh; NULL values become ""
// (Sex 0, Birthday the server's date). A failed retrieval appends nothing.
// Runs on `session` (stored query d_patinet_information).
void f_get_patientinformation(Transaction& session, Agent& sender, const std::string& as_ickh,
                              const std::string& as_grbh, long ai_year, XmlNode& aelement);

}  // namespace zanq
