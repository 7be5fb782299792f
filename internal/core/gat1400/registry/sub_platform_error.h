// The one error kind that the view library adds to the web kit's own: a request to a lower
// platform failed or was refused. Registered with the kit's reason registry at process start;
// an immutable value, safe to read from any thread.
#pragma once

#include <string_view>

#include "pkg/web/error.h"

namespace morvane::gat1400 {

// The reason code, spelt as the clients of this protocol know it.
inline constexpr std::string_view kErrSubPlatformReason = "SubPlatfrom";
inline constexpr std::string_view kErrSubPlatformMessage = "下级平台离线或出错";

extern const web::Error ErrSubPlatform;

}  // namespace morvane::gat1400
