// Where the object endpoints and the image route sit, and the guard of the alarm upload.
#include <strings.h>

#include <filesystem>
#include <utility>

#include "internal/api/admission.h"
#include "internal/api/collection.h"
#include "internal/core/gat1400/objects/image_paths.h"

namespace morvane::api {

web::HandlerFunc TokenOrRegistered(web::HandlerFunc token, web::HandlerFunc check_register) {
  return [token = std::move(token), check_register = std::move(check_register)](web::Context& c) {
    // Devices may repeat their digest credentials; only a bearer token means the console.
    const std::string auth = c.GetHeader("Authorization");
    if (auth.size() >= 7 && ::strncasecmp(auth.data(), "Bearer ", 7) == 0) {
      AdmitConsole(c);
      token(c);
    } else {
      check_register(c);
    }
  };
}

std::string ImageRoute(std::string_view prefix_dir) {
  std::string folder = gat1400::CleanPath(std::filesystem::path("/") / prefix_dir);
  if (folder.empty() || folder.back() != '/') folder.push_back('/');
  return folder + "*path";
}

void RegisterObjectRoutes(web::RouterGroup& viid, std::shared_ptr<const Collection> h,
                          const CollectionGuards& g) {
  auto bind = [&h](void (Collection::*handler)(web::Context&) const) {
    return [h, handler](web::Context& c) { ((*h).*handler)(c); };
  };
  viid.GET("/Tollgates", g.check_login_or_cascade, bind(&Collection::findTollgates));
  viid.POST("/Persons", g.check_register, g.admit_upload, bind(&Collection::persons));
  viid.GET("/Persons", g.token, bind(&Collection::findPersons));
  viid.DELETE("/Persons", g.token, bind(&Collection::delPersons));
  viid.DELETE("/Persons/:id", g.token, bind(&Collection::delPerson));
  viid.POST("/Faces", g.check_register, g.admit_upload, bind(&Collection::faces));
  viid.GET("/Faces", g.token, bind(&Collection::findFaces));
  viid.DELETE("/Faces", g.token, bind(&Collection::delFaces));
  viid.DELETE("/Faces/:id", g.token, bind(&Collection::delFace));
  viid.POST("/MotorVehicles", g.check_register, g.admit_upload, bind(&Collection::motorVehicles));
  viid.GET("/MotorVehicles", g.token, bind(&Collection::findMotorVehicles));
  viid.DELETE("/MotorVehicles", g.token, bind(&Collection::delMotorVehicles));
  viid.DELETE("/MotorVehicles/:id", g.token, bind(&Collection::delMotorVehicle));
  viid.POST("/NonMotorVehicles", g.check_register, g.admit_upload,
            bind(&Collection::nonMotorVehicles));
  viid.GET("/NonMotorVehicles", g.token, bind(&Collection::findNonMotorVehicles));
  viid.DELETE("/NonMotorVehicles", g.token, bind(&Collection::delNonMotorVehicles));
  viid.DELETE("/NonMotorVehicles/:id", g.token, bind(&Collection::delNonMotorVehicle));
  // Lower platforms send their alarms here as well as the console.
  viid.POST("/DispositionNotifications", TokenOrRegistered(g.token, g.check_register),
            bind(&Collection::dispositionNotifications));
  viid.DELETE("/DispositionNotifications", g.token, bind(&Collection::delDispositionNotifications));
  viid.POST("/Things", g.check_register, g.check_limit, bind(&Collection::addThings));
  viid.POST("/Scenes", g.check_register, g.check_limit, bind(&Collection::scenes));
  viid.POST("/Dispositions", g.check_register, g.check_limit, bind(&Collection::dispositions));
}

void RegisterImageRoute(web::RouterGroup& router, std::shared_ptr<const Collection> h,
                        std::string_view prefix_dir) {
  const std::string route = ImageRoute(prefix_dir);
  // HEAD answers what GET would, without the body: the transport leaves it out.
  for (const std::string_view method : {"GET", "HEAD"}) {
    router.Handle(method, route, [h](web::Context& c) { h->imgFormat(c); });
    // Image URLs are "http://host:port/" followed by the stored path; below an absolute
    // folder that path begins with "/" itself, so those URLs arrive with a doubled slash.
    if (prefix_dir.starts_with('/')) {
      router.Handle(method, "/" + route, [h](web::Context& c) { h->imgFormat(c); });
    }
  }
}

}  // namespace morvane::api
