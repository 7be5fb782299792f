/*
 * Decides whether a login's MAC and IP address fit an account's allow-lists, turning addresses
 * into numbers so that a range check is two integer comparisons.
 */
#include "internal/core/user/limiter.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "pkg/strutil/strutil.h"

namespace morvane::user {

std::optional<uint32_t> IpToUint(std::string_view text) {
  const std::string s(text);
  in_addr v4{};
  if (inet_pton(AF_INET, s.c_str(), &v4) == 1) return ntohl(v4.s_addr);
  in6_addr v6{};
  if (inet_pton(AF_INET6, s.c_str(), &v6) == 1 && IN6_IS_ADDR_V4MAPPED(&v6)) {
    uint32_t tail = 0;
    // A mapped address carries its IPv4 part in the last four of its 16 bytes.
    std::memcpy(&tail, v6.s6_addr + 12, sizeof(tail));
    return ntohl(tail);
  }
  return std::nullopt;
}

KitStatus CheckMac(const Limiter& limiter, std::string_view mac) {
  if (limiter.Macs.empty()) return {};
  const std::string upper = strutil::ToUpper(mac);
  if (std::find(limiter.Macs.begin(), limiter.Macs.end(), upper) != limiter.Macs.end()) return {};
  return Fail(web::ErrLoginLimiter);
}

KitStatus CheckIP(const Limiter& limiter, std::string_view ip) {
  if (limiter.IPs.empty()) return {};
  const auto address = IpToUint(ip);
  if (!address) {
    return Fail(web::ErrBadRequest.With({ip, "ip 格式有误"}).Withf("ip:{}", ip));
  }
  for (const IP& range : limiter.IPs) {
    const auto start = IpToUint(range.Start);
    const auto end = IpToUint(range.End);
    // Both bounds are included; a range whose start lies above its end admits nothing.
    if (start && end && *start <= *address && *address <= *end) return {};
  }
  return Fail(web::ErrLoginLimiter);
}

}  // namespace morvane::user
