// The one error kind that the view library adds to the web kit's own: a request to a lower
// platform failed or was refused. The web kit registers it from these texts at start
// (web::NewError(kErrSubPlatformReason, kErrSubPlatformMessage)); the reason must not clash
// with another registered reason. Constants; thread-safe.
#pragma once

#include <string_view>

namespace morvane::gat1400 {

// The reason code, spelt as the clients of this protocol know it.
inline constexpr std::string_view kErrSubPlatformReason = "SubPlatfrom";
inline constexpr std::string_view kErrSubPlatformMessage = "下级平台离线或出错";

}  // namespace morvane::gat1400
