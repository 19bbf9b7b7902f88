#pragma once
// The message bus's sender over HTTP: a command forwarded with "Z1_<name>"
// or "Z2_<name>" goes to the peer that serves <name> (or to the default
// peer "*") as POST /command to the URL the configuration gives it, with that peer's bearer token,
// and its reply comes back to the forwarding service. A peer that is not configured, cannot be
// reached within the timeout, refuses the credential or answers anything but a reply message fails
// the send, and the forwarding service answers with its error reply. Thread rules: immutable after
// construction; SendRecv may run on several threads at once (each send opens its own connection).

#include <map>
#include <string>
#include <string_view>

#include "core/message_bus_transport.h"

namespace zanq::server {

// The peer that takes every forwarded service without a peer of its own.
inline constexpr char kDefaultPeer[] = "*";

struct Peer {
  std::string url;    // "http://host:port" or "https://host:port"
  std::string token;  // bearer token the peer knows this server by ("" for none)
};

class HttpBusTransport : public BusTransport {
 public:
  HttpBusTransport(std::map<std::string, Peer> peers, int timeout_seconds)
      : peers_(std::move(peers)), timeout_seconds_(timeout_seconds) {}

  Result<std::string> SendRecv(std::string_view request) override;

 private:
  std::map<std::string, Peer> peers_;
  int timeout_seconds_;
};

}  // namespace zanq::server
