// The digest authenticator of registering collection devices and lower platforms, and the
// secret lookup behind it.
//
// The realm is gat1400.server_id; the opaque value is new at every start, nonces are good for
// gat1400.nonce_lifetime (5 minutes when 0), nonce counts must grow, and the lookup returns HA1
// (the MD5 of "user:realm:password"), never a plain password.
//
// Thread-safety: the lookup only reads (the device store, the lower-platform store and its own
// copy of the settings) and runs concurrently in request tasks; the authenticator keeps its
// own locking.
#pragma once

#include <memory>

#include "httpauth/digest_auth.h"
#include "internal/config/config.h"
#include "internal/core/device/core.h"
#include "internal/core/gat1400/platforms/lower_platforms.h"
#include "pkg/logger/logger.h"

namespace morvane::api {

// The secret of a digest user name, by the kind of the 20-character ID it must be:
//   - a collection device ("119"): the password of its stored device object; without a row
//     (or when the row cannot be read) gat1400.cascade.password, so that a new device can
//     authenticate and then be added automatically;
//   - a lower platform ("120", "503"): the password of the platform whose user name it is
//     (GetPlatformByUserName); none when there is no such platform;
//   - any other name: no secret, so such a sender never authenticates.
// An empty password is no secret either: nobody authenticates without one. No secret is
// empty text; a secret is HA1 in lower-case hex.
httpauth::SecretProvider NewSecretLookup(std::shared_ptr<const device::Core> devices,
                                         std::shared_ptr<const gat1400::LowerPlatforms> platforms,
                                         config::Gat1400 settings, logger::Logger log);

// The authenticator with realm gat1400.server_id over NewSecretLookup.
std::shared_ptr<httpauth::DigestAuth> NewAuthenticator(
    std::shared_ptr<const device::Core> devices,
    std::shared_ptr<const gat1400::LowerPlatforms> platforms, const config::Bootstrap& config,
    logger::Logger log);

}  // namespace morvane::api
