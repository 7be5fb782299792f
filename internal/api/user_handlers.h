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

#include "internal/api/usecase.h"
#include "pkg/web/engine.h"

namespace morvane::api {

// Puts "/captcha" and "/login" on `router` and the other two in its group "/users".
void RegisterUser(web::RouterGroup& router, const Usecase& uc);

}  // namespace morvane::api
