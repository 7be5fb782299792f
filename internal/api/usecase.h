// The bundle that every HTTP handler shares: the configuration and every core.
//
// Built once by the wiring, in the order of start-up, and never replaced; handlers read it
// from any request thread. The cores keep their own locking.
#pragma once

#include <memory>

#include "httpauth/digest_auth.h"
#include "internal/config/config.h"
#include "internal/core/aps/aps.h"
#include "internal/core/device/core.h"
#include "internal/core/deviceadmin/deviceadmin.h"
#include "internal/core/dict/core.h"
#include "internal/core/gat1400/core.h"
#include "internal/core/gat1400/platforms/lower_platforms.h"
#include "internal/core/ioformat/core.h"
#include "internal/core/registration/registration.h"
#include "internal/core/user/core.h"
#include "internal/core/version/version.h"
#include "pkg/logger/logger.h"
#include "pkg/orm/db.h"

namespace morvane::api {

struct Usecase {
  config::Bootstrap Cfg;  // the router fills in an empty token signing key before any route
  logger::Logger log;
  std::shared_ptr<orm::DB> db;  // the one database handle, shared by every store
  std::shared_ptr<version::Core> version;
  std::shared_ptr<device::Core> Device;
  std::shared_ptr<aps::Core> APS;
  std::shared_ptr<user::Core> User;
  std::shared_ptr<gat1400::Core> GAT1400;              // the view library: its tables and queues
  std::shared_ptr<gat1400::LowerPlatforms> Platforms;  // lower platforms and requests to them
  std::shared_ptr<dict::Core> Dict;                    // the data dictionaries
  std::shared_ptr<httpauth::DigestAuth> Auth;          // digest check of registering peers
  std::shared_ptr<registration::Coordinator> Peers;    // registration, keepalive, unregistration
  std::shared_ptr<deviceadmin::Coordinator> Admin;     // console changes to devices and links
  std::shared_ptr<ioformat::Core> IOFormat;            // device list import and export; stops first
};

}  // namespace morvane::api
