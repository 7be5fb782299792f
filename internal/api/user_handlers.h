// The console's account endpoints: captcha, login (which issues the bearer token), user-name
// check and password change.
//
//   POST /captcha                          {"username"} -> {"captcha_id", "base64", "expired"}
//   POST /login                            LoginInput -> {"token", "expires", "user",
//   "reset_password"} GET  /users/verify?username=           -> {"username", "exist"} PUT
//   /users/:username/reset-password   {"password", "new_password"} -> {"username"}
//
// None of them needs a token. Each handler decodes its input, calls one operation of the user
// core and answers 200 or the web kit's error reply.
//
// Thread-safety: the handler record is read-only after registration and shared by every
// request thread.
#pragma once

#include <memory>
#include <string>

#include "internal/core/user/core.h"
#include "pkg/logger/logger.h"
#include "pkg/web/engine.h"

namespace morvane::api {

// Puts "/captcha" and "/login" on `router` and the other two in its group "/users". Tokens
// are signed with `jwt_secret`; `debug` is server.debug.
void RegisterUser(web::RouterGroup& router, std::shared_ptr<const user::Core> accounts,
                  const std::string& jwt_secret, bool debug, const logger::Logger& log);

}  // namespace morvane::api
