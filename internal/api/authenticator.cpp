/*
 * Gives the digest authenticator a way to turn a user name into HA1. NewAuthenticator chooses
 * realm and nonce lifetime and passes on the closure from NewSecretLookup. At each call the
 * closure picks a store by the kind of the ID and hashes the password it finds with the realm it
 * is given. It holds its own share of both stores, so they live as long as it does.
 */
#include "internal/api/authenticator.h"

#include <fmt/format.h>

#include <string>
#include <utility>

#include "httpauth/keys.h"
#include "internal/core/device/device_id.h"
#include "pkg/logger/logger.h"

namespace morvane::api {
namespace {

std::string DevicePassword(const device::Core& devices, const config::Gat1400& settings,
                           std::string_view user) {
  auto row = devices.GetDevices(user);
  // The shared password replaces only a row that cannot be had. A row with an empty password
  // returns that empty text, so its device gets no secret at all.
  return row ? row->Ext.Password : settings.cascade.password;
}

std::string PlatformPassword(const gat1400::LowerPlatforms& platforms, std::string_view user,
                             const logger::Logger& log) {
  log.Debug("视图平台开始鉴权>>>>>");
  auto row = platforms.GetPlatformByUserName(user);
  // Platforms have no shared password to fall back on: an unknown one and a failed read both end
  // without a secret.
  if (!row) return {};
  log.Debug("视图平台", {{"id:", row->ID}});
  return row->Password;
}

}  // namespace

httpauth::SecretProvider NewSecretLookup(std::shared_ptr<const device::Core> devices,
                                         std::shared_ptr<const gat1400::LowerPlatforms> platforms,
                                         config::Gat1400 settings, logger::Logger log) {
  return [devices = std::move(devices), platforms = std::move(platforms),
          settings = std::move(settings),
          log = std::move(log)](std::string_view user, std::string_view realm) -> std::string {
    std::string password;
    if (device::IsAPEID(user)) {
      password = DevicePassword(*devices, settings, user);
    } else if (device::IsPlatformID(user)) {
      password = PlatformPassword(*platforms, user, log);
    }
    if (password.empty()) return {};
    return httpauth::H(fmt::format("{}:{}:{}", user, realm, password));
  };
}

std::shared_ptr<httpauth::DigestAuth> NewAuthenticator(
    std::shared_ptr<const device::Core> devices,
    std::shared_ptr<const gat1400::LowerPlatforms> platforms, const config::Bootstrap& config,
    logger::Logger log) {
  // A negative lifetime falls back to the default just as 0 does.
  const auto lifetime = config.gat1400.nonce_lifetime > std::chrono::nanoseconds(0)
                            ? config.gat1400.nonce_lifetime
                            : std::chrono::nanoseconds(httpauth::kNonceLifetime);
  return httpauth::NewDigestAuthenticator(
      config.gat1400.server_id,
      NewSecretLookup(std::move(devices), std::move(platforms), config.gat1400, std::move(log)),
      lifetime);
}

}  // namespace morvane::api
