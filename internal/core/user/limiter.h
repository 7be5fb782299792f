// The login allow-lists of an account: MAC addresses and IPv4 ranges.
//
// Pure functions of their arguments; thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "internal/core/user/kit.h"
#include "internal/core/user/user.h"

namespace morvane::user {

// The IPv4 address in `text` as a number (first byte highest), or nothing. IPv6 text is
// accepted only for an IPv4-mapped address ("::ffff:10.0.0.1").
std::optional<uint32_t> IpToUint(std::string_view text);

// No error when `macs` is empty or holds `mac` turned to upper case (compared exactly);
// otherwise ErrLoginLimiter.
KitStatus CheckMac(const Limiter& limiter, std::string_view mac);

// No error when `ips` is empty or some range holds the address; ErrBadRequest (with the
// address, "ip 格式有误" and "ip:<address>" as details) when `ip` is not IPv4; otherwise
// ErrLoginLimiter. A stored range whose bounds are not both IPv4 holds no address.
KitStatus CheckIP(const Limiter& limiter, std::string_view ip);

}  // namespace morvane::user
