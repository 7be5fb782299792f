/*
 * Builds the lower-platform error value during static initialization.
 */
#include "internal/core/gat1400/registry/sub_platform_error.h"

namespace morvane::gat1400 {

// Static initializers in other files cannot rely on this being built.
const web::Error ErrSubPlatform =
    web::NewError(std::string(kErrSubPlatformReason), std::string(kErrSubPlatformMessage));

}  // namespace morvane::gat1400
