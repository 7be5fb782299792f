// The records of console accounts and login captchas: the rows of "users" and "vcodes", the
// JSON objects kept in three columns of "users", and what a login is given.
//
// Passwords travel from the console as the lower-case hexadecimal SHA-256 of the typed text;
// `User::Password` holds the bcrypt hash (cost 6) of that digest text, never the digest itself.
// Plain value types; thread-compatible.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pkg/json/raw.h"
#include "pkg/meta/record.h"
#include "pkg/orm/model.h"
#include "pkg/timeutil/time.h"

namespace morvane::user {

// The last successful login. `time` is the local date of that login, "2006-01-02".
// `limited_at` (Unix seconds) held the end of the account-wide lock of earlier versions; no
// lock is read from it now (locks are kept by account and address, login_locks.h), and a
// successful login or password change writes 0 to it.
struct LastLoginInfo {
#define MORVANE_USER_LAST_LOGIN_FIELDS(F, E) \
  F(std::string, IP, .Key("ip"))             \
  F(std::string, Mac, .Key("mac"))           \
  F(int64_t, LimitedAt, .Key("limited_at"))  \
  F(std::string, Time, .Key("time"))
  MORVANE_FIELDS(LastLoginInfo, MORVANE_USER_LAST_LOGIN_FIELDS)
#undef MORVANE_USER_LAST_LOGIN_FIELDS
};

// First-login data, set only from outside this program; only `reset_pw` is read (the console
// then asks the user for a new password). The time is kept as the JSON it was stored as.
struct FirstLoginInfo {
#define MORVANE_USER_FIRST_LOGIN_FIELDS(F, E) \
  F(std::string, IP, .Key("ip"))              \
  F(std::string, Mac, .Key("mac"))            \
  F(json::RawValue, Time, .Key("time"))       \
  F(bool, ResetPW, .Key("reset_pw"))
  MORVANE_FIELDS(FirstLoginInfo, MORVANE_USER_FIRST_LOGIN_FIELDS)
#undef MORVANE_USER_FIRST_LOGIN_FIELDS
};

// One allowed range of IPv4 addresses in dotted form, both bounds included.
struct IP {
#define MORVANE_USER_IP_FIELDS(F, E)   \
  F(std::string, Start, .Key("start")) \
  F(std::string, End, .Key("end"))
  MORVANE_FIELDS(IP, MORVANE_USER_IP_FIELDS)
#undef MORVANE_USER_IP_FIELDS
};

// The login allow-lists of an account (limiter.h checks them). An empty list restricts
// nothing; MAC addresses are kept in upper case.
struct Limiter {
#define MORVANE_USER_LIMITER_FIELDS(F, E)         \
  F(std::vector<std::string>, Macs, .Key("macs")) \
  F(std::vector<IP>, IPs, .Key("ips"))
  MORVANE_FIELDS(Limiter, MORVANE_USER_LIMITER_FIELDS)
#undef MORVANE_USER_LIMITER_FIELDS
};

#define MORVANE_USER_TEXT_COLUMN .NotNull().Default("''")

// One console account, a row of "users" (deleted softly). `Type` "dev" marks a developer
// account, which may not log in. `PasswordAttempts` held the wrong-password count of earlier
// versions' account-wide lock; nothing counts in it now, and a successful login or password
// change writes 0 to it.
struct User : orm::DeletedModel {
  static constexpr std::string_view kTable = "users";
#define MORVANE_USER_FIELDS(F, E)                                                                \
  F(std::string, Name, .Key("name") MORVANE_USER_TEXT_COLUMN)                                    \
  F(std::string, Username, .Key("username") MORVANE_USER_TEXT_COLUMN)                            \
  F(std::string, Password, .Column("password").NoJson())                                         \
  F(std::string, Phone, .Key("phone") MORVANE_USER_TEXT_COLUMN)                                  \
  F(bool, Enabled, .Key("enabled").NotNull().Default("true"))                                    \
  F(std::string, Type, .Key("Type").Column("type") MORVANE_USER_TEXT_COLUMN)                     \
  F(int64_t, PID, .Key("pid").Column("pid").NotNull().Default("0"))                              \
  F(std::string, Remark, .Key("remark") MORVANE_USER_TEXT_COLUMN)                                \
  F(LastLoginInfo, LastLogin, .Key("last_login_info").Column("last_login_info").Default("'{}'")) \
  F(FirstLoginInfo, FirstLogin, .Column("first_login_info").NoJson().Default("'{}'"))            \
  F(Limiter, Limit, .Key("limiter").Column("limiter").Default("'{}'"))                           \
  F(int32_t, PasswordAttempts, .Column("password_attempts").NoJson().NotNull().Default("0"))
  MORVANE_FIELDS_BASE(User, orm::DeletedModel, MORVANE_USER_FIELDS)
#undef MORVANE_USER_FIELDS
};

// One login captcha, a row of "vcodes". The row's ID is the captcha ID the console receives.
// `UsedAt` stays zero (NULL) until a login consumes the captcha; `Key` is the user name given
// when the captcha was asked for, replaced by the logging-in name when it is consumed.
struct Vcode : orm::Model {
  static constexpr std::string_view kTable = "vcodes";
#define MORVANE_USER_VCODE_FIELDS(F, E)                                            \
  F(std::string, Question, .Key("question").OmitEmpty() MORVANE_USER_TEXT_COLUMN)  \
  F(std::string, Answer, .Key("answer").OmitEmpty() MORVANE_USER_TEXT_COLUMN)      \
  F(timeutil::Time, ExpiresAt,                                                     \
    .Key("expires_at").OmitEmpty().NotNull().Default("CURRENT_TIMESTAMP"))         \
  F(timeutil::Time, UsedAt, .Key("used_at").OmitEmpty())                           \
  F(std::string, Remark, .Key("remark").OmitEmpty() MORVANE_USER_TEXT_COLUMN)      \
  F(std::string, IP, .Key("ip").Column("ip").OmitEmpty() MORVANE_USER_TEXT_COLUMN) \
  F(std::string, Key, .Key("key").Column("key").OmitEmpty() MORVANE_USER_TEXT_COLUMN)
  MORVANE_FIELDS_BASE(Vcode, orm::Model, MORVANE_USER_VCODE_FIELDS)
#undef MORVANE_USER_VCODE_FIELDS
};

#undef MORVANE_USER_TEXT_COLUMN

// What a login is given. The login endpoint sets `Debug` (the server's debug switch) and `IP`
// (the peer address) itself, whatever the body says.
struct LoginInput {
#define MORVANE_USER_LOGIN_INPUT_FIELDS(F, E) \
  F(bool, Debug, .Key("Debug"))               \
  F(std::string, Username, .Key("username"))  \
  F(std::string, Password, .Key("password"))  \
  F(std::string, Captcha, .Key("captcha"))    \
  F(int64_t, CaptchaID, .Key("captcha_id"))   \
  F(std::string, Mac, .Key("mac"))            \
  F(std::string, IP, .Key("ip"))
  MORVANE_FIELDS(LoginInput, MORVANE_USER_LOGIN_INPUT_FIELDS)
#undef MORVANE_USER_LOGIN_INPUT_FIELDS
};

}  // namespace morvane::user
