// Where a request comes from, as the connection hands it to the dispatcher.
//
// The peer's address (as accepted; an IPv4 client of the IPv6 socket shows as
// an IPv4-mapped address) and the request's "Origin" and "Host" fields as
// sent (absent when not sent). A plain value; no shared state.
#pragma once

#include <asio/ip/address.hpp>
#include <optional>
#include <string>

namespace tessavo {

struct RequestSource {
  asio::ip::address peer;  // the unspecified IPv4 address when unknown
  std::optional<std::string> origin;
  std::optional<std::string> host;

  // A request of this computer's own (loopback peer, "Host: localhost", no
  // Origin): what a local tool sends. Used where no connection is involved.
  static RequestSource thisComputer() {
    return RequestSource{asio::ip::address_v4::loopback(), std::nullopt, std::string("localhost")};
  }
};

}  // namespace tessavo
