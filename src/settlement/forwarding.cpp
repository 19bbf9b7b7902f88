// f_command_zf: forwarding a command to another service of the message bus
// ("Z1_<name>" and "Z2_<name>" in is_execute's command table).

#include "core/message_bus.h"
#include "core/n_qelm_dll.h"

namespace zanq {

void n_qelm_dll::f_command_zf(const std::string& as_serverid, long al_type,
                              const std::string& as_in, std::string& as_out) {
  Agent sender = context().message_bus().CreateAgent();
  sender.SetHeader("serviceId", as_serverid);
  sender.SetHeader("msgType", "2");
  sender.SetBodyString(as_in);
  // The sender blocks until the reply is there. Without a reply there is no
  // answer to pass on: the caller's as_out stays and the failure is the
  // request's runtime error, which is_execute answers with its error reply.
  Status sent = sender.SendRecv();
  if (!sent.ok()) {
    AbandonRequest("KTX.Agent sendrecv: " + sent.message());
    return;
  }
  // Type 1 reads the reply body as an XML node (its xml), type 2 as text;
  // the bus objects keep a markup body as its XML text, so both are the
  // body's text.
  (void)al_type;
  as_out = sender.GetResponseMessage().GetMessage();
}

}  // namespace zanq
