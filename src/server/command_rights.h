#pragma once
// What a credential may send: a hospital acts only for itself.
//
// A request names its hospital in the body element's attribute "yybh" (most
// commands), "hospitalcode" or "unit" (reconciliation, IC card data). For a
// hospital's credential:
//   - a command whose body names a hospital is let through only when every
//     hospital it names is the credential's; one whose body names none is let
//     through only when the command needs no hospital (the look-ups of
//     cards, accounts and the shared catalogs);
//   - the data services (a caller's own SQL over the whole database) are the
//     scheme office's alone;
//   - a forwarded command ("Z1_", "Z2_") is judged as the command it
//     carries.
// The scheme's office ("*") may send everything. A text that is not a
// command message is let through: is_execute answers it with its error
// reply and touches nothing.
// Thread rules: pure functions.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zanq::server {

struct RequestIdentity {
  bool readable = false;   // a command message
  std::string service_id;  // serviceId as sent
  std::string command;     // serviceId, forwarding prefix removed
  // The body's hospital numbers, one per hospital attribute present and
  // not empty (a request may carry several; each must be the sender's).
  std::vector<std::string> hospitals;
};

// Reads the command name and the hospital number of a request (UTF-8).
RequestIdentity IdentifyRequest(std::string_view request);

// nullopt when `credential_hospital` may send `request`; otherwise why not
// (for the 403 answer).
std::optional<std::string> RefusalFor(const RequestIdentity& request,
                                      const std::string& credential_hospital);

}  // namespace zanq::server
