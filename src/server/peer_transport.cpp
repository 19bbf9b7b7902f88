/*
 * Parses a forwarded command just far enough to choose a peer, posts the original bytes over a
 * fresh HTTP connection, and turns each failure along the way into an error Result.
 */
#include "server/peer_transport.h"

#include <httplib.h>

#include "core/message_bus.h"

namespace zanq::server {

Result<std::string> HttpBusTransport::SendRecv(std::string_view request) {
  CommandMessage message;
  if (!message.ParseFromString(request).ok()) {
    return Result<std::string>::Error("the request to forward is not a command message");
  }
  const std::string& name = message.service_id();
  auto it = peers_.find(name);
  // The fallback changes only the destination: later errors still give the requested service's
  // name, not "*".
  if (it == peers_.end()) it = peers_.find(kDefaultPeer);
  if (it == peers_.end()) {
    return Result<std::string>::Error("no peer service named " + name + " is configured");
  }
  const Peer& peer = it->second;
  httplib::Client client(peer.url);
  if (!client.is_valid()) {
    return Result<std::string>::Error("the address of peer service " + name + " is not valid");
  }
  // The limits apply separately to connecting, reading and writing, so with 10 seconds a slow send
  // can take longer than 10 in total.
  client.set_connection_timeout(timeout_seconds_, 0);
  client.set_read_timeout(timeout_seconds_, 0);
  client.set_write_timeout(timeout_seconds_, 0);
  // The request's head and body go out as two writes.
  client.set_tcp_nodelay(true);
  httplib::Headers headers;
  if (!peer.token.empty()) headers.emplace("Authorization", "Bearer " + peer.token);
  httplib::Result res =
      client.Post("/command", headers, std::string(request), "text/xml; charset=utf-8");
  // Without a response there is no status to read, so this test must precede res->status.
  if (!res) {
    return Result<std::string>::Error("peer service " + name + " at " + peer.url +
                                      " cannot be reached: " + httplib::to_string(res.error()));
  }
  if (res->status != 200) {
    return Result<std::string>::Error("peer service " + name + " answered HTTP " +
                                      std::to_string(res->status));
  }
  // The body is returned unparsed, so checking that it is a reply message falls to the caller.
  return res->body;
}

}  // namespace zanq::server
