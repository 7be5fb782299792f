#include "internal/api/upload_gate.h"

#include <array>
#include <string_view>

#include "internal/api/admission.h"

namespace morvane::api {
namespace {

// The POST routes behind the registration check whose bodies carry objects and images.
constexpr std::array<std::string_view, 8> kUploadPaths = {
    "/VIID/Persons", "/VIID/Faces",  "/VIID/MotorVehicles", "/VIID/NonMotorVehicles",
    "/VIID/Things",  "/VIID/Scenes", "/VIID/Dispositions",  "/VIID/Cases",
};

bool IsUpload(const server::Request& head) {
  if (head.method != "POST") return false;
  for (auto path : kUploadPaths) {
    if (head.path == path) return true;
  }
  return false;
}

}  // namespace

server::HeadCheck UploadGate(const gat1400::Registry& registry, httpauth::DigestAuth& auth) {
  return [&registry, &auth](const server::Request& head) -> std::optional<server::Response> {
    if (!IsUpload(head)) return std::nullopt;
    const auto id = head.Header(kUserIdentify);
    if (id && registry.IsAlive(*id)) return std::nullopt;
    return auth.RequireAuth();
  };
}

}  // namespace morvane::api
