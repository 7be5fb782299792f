/*
 * Turns the peer and the host into canonical address texts and compares those. PeerIsHost parses
 * the peer as a numeric address, then reads the host as a literal and goes to the name resolver
 * only when that fails. Resolve gives each getaddrinfo list an owner that frees it, and AnyMatches
 * runs the entries through Canonical until one equals the peer's text.
 */
#include "internal/api/peer_address.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string>

namespace morvane::api {
namespace {

// The canonical text of a socket address; IPv4-mapped IPv6 as plain IPv4.
std::optional<std::string> Canonical(const sockaddr* addr) {
  char text[INET6_ADDRSTRLEN] = {};
  if (addr->sa_family == AF_INET) {
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(addr);
    if (!inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text)) return std::nullopt;
    return std::string(text);
  }
  if (addr->sa_family == AF_INET6) {
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(addr);
    if (IN6_IS_ADDR_V4MAPPED(&v6->sin6_addr)) {
      in_addr v4{};
      // The last four of the sixteen bytes hold the IPv4 address already in network order, so they
      // are copied as they are.
      std::memcpy(&v4, &v6->sin6_addr.s6_addr[12], sizeof v4);
      if (!inet_ntop(AF_INET, &v4, text, sizeof text)) return std::nullopt;
      return std::string(text);
    }
    if (!inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text)) return std::nullopt;
    return std::string(text);
  }
  return std::nullopt;
}

struct FreeAddrInfo {
  void operator()(addrinfo* list) const { freeaddrinfo(list); }
};
using AddrList = std::unique_ptr<addrinfo, FreeAddrInfo>;

AddrList Resolve(const std::string& host, int flags) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  // One socket type keeps getaddrinfo from listing the same address once per type.
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = flags;
  addrinfo* list = nullptr;
  if (getaddrinfo(host.c_str(), nullptr, &hints, &list) != 0) return nullptr;
  return AddrList(list);
}

bool AnyMatches(const AddrList& list, const std::string& peer) {
  for (const addrinfo* a = list.get(); a != nullptr; a = a->ai_next) {
    // An entry that has no canonical text is nullopt, which never equals a string, so it is passed
    // over.
    if (Canonical(a->ai_addr) == peer) return true;
  }
  return false;
}

}  // namespace

bool PeerIsHost(std::string_view peer_ip, std::string_view host) {
  if (peer_ip.empty() || host.empty()) return false;
  // AI_NUMERICHOST rules out a name lookup, so a peer text that is not an address fails here
  // without blocking.
  const AddrList peer_list = Resolve(std::string(peer_ip), AI_NUMERICHOST);
  if (!peer_list) return false;
  const std::optional<std::string> peer = Canonical(peer_list->ai_addr);
  if (!peer) return false;
  const std::string host_text(host);
  if (const AddrList literal = Resolve(host_text, AI_NUMERICHOST))
    return AnyMatches(literal, *peer);
  const AddrList resolved = Resolve(host_text, 0);
  return resolved && AnyMatches(resolved, *peer);
}

}  // namespace morvane::api
