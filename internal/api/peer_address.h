// Whether a connection's peer address belongs to a configured host: an address literal, or a
// host name resolved through the system resolver.
//
// Thread-safety: pure apart from the resolver, which is thread-safe; the lookup blocks the
// calling task while the resolver works.
#pragma once

#include <string_view>

namespace morvane::api {

// True when `peer_ip` (a numeric IPv4 or IPv6 address, as the transport reports it) is
// `host` itself or one of the addresses `host` resolves to. Addresses are compared in their
// canonical form, so "::1" and "0:0::1" are one address; an IPv4-mapped IPv6 address counts
// as its IPv4 address. An empty or unresolvable host matches nothing.
bool PeerIsHost(std::string_view peer_ip, std::string_view host);

}  // namespace morvane::api
