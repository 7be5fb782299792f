// The online rule of the standard's peers: whether a collection device or a lower platform is
// in service, read from the time of its last registration or keepalive.
//
// Admission, the device status pass, the device and lower-platform lists, the subscription
// check towards lower platforms and the link status all decide "online" with this one function,
// so that a peer is online in one place exactly when it is online in all. Pure; thread-safe.
#pragma once

#include <cstdint>

namespace morvane::device {

// How long a registration or keepalive keeps a peer online, in seconds.
inline constexpr int64_t kOnlineSeconds = 90;

// A peer whose last registration or keepalive, `heartbeat_at` (Unix seconds), is at most
// kOnlineSeconds before `now` (Unix seconds). A heartbeat of 0 means none: loaded at start-up
// or unregistered, and not registered since. The difference keeps its sign, so a heartbeat
// stamped in the future counts as online.
constexpr bool LinkOnline(int64_t heartbeat_at, int64_t now) {
  return heartbeat_at != 0 && now - heartbeat_at <= kOnlineSeconds;
}

}  // namespace morvane::device
