// The user core over the real store (SQLite, or PostgreSQL under MORVANE_TEST_DB=postgres),
// with its clock in the test's hand and login records written at once.
#include "internal/core/user/core.h"

#include <gtest/gtest.h>

#include "internal/core/user/store/userdb/userdb.h"
#include "pkg/cryptoutil/bcrypt.h"
#include "pkg/cryptoutil/encoding.h"
#include "pkg/orm/query.h"
#include "pkg/orm/testdb.h"
#include "pkg/orm/write.h"
#include "pkg/timeutil/clock.h"

namespace morvane::user {
namespace {

using std::chrono::hours;
using std::chrono::minutes;
using std::chrono::seconds;

// The password a person would type. Rows hold the bcrypt hash of its Digest, so the tests send
// Digest(kTyped), not this text, as the password.
constexpr char kTyped[] = "Right#Pass1";

// Does what the console does before it sends a password. The result has 64 hex characters whatever
// was typed, which fits into the 72 bytes that bcrypt reads.
std::string Digest(std::string_view typed) { return cryptoutil::Sha256Hex(typed); }

int64_t UnixSeconds(SystemTime t) {
  return std::chrono::floor<seconds>(t.time_since_epoch()).count();
}

// reason, message and details of a kit error, or "ok".
std::string Describe(const web::Error& err) {
  // Joining the parts into one string lets a single comparison check the reason, the message and
  // the order of the details, as in "ErrNameOrPasswd 用户名或密码错误 | 账号不存在".
  std::string out = err.Reason() + " " + err.Message();
  for (const auto& d : err.Details()) out += " | " + d;
  return out;
}
template <class T>
std::string Describe(const KitResult<T>& r) {
  // A success is reduced to "ok" and its value dropped, so a test that needs the value keeps the
  // result itself.
  return r ? "ok" : Describe(r.error());
}

// googletest builds a new fixture for each test, so locks, captcha tokens and throttled addresses,
// which live in the Core's memory, do not carry over from one test to the next. Some tests count
// whole tables and so rely on a database that starts without rows.
class UserCoreDb : public ::testing::Test {
 protected:
  void SetUp() override {
    auto t = orm::testing::TestDatabase::Create();
    ASSERT_TRUE(t) << t.error().text();
    t_ = std::move(*t);
    store_ = std::make_shared<userdb::DB>(t_->shared());
    ASSERT_TRUE(store_->AutoMigrate(true));
    // Whole seconds, so that an expiry read back from the store can be compared exactly with now_
    // plus a duration. From here on the clock moves only when a test adds to now_.
    now_ = std::chrono::floor<seconds>(std::chrono::system_clock::now());
    core_ = MakeCore("vkzq");
  }

  // Each call gives a core with empty locks and limits of its own, over the store that the
  // fixture's other cores use.
  std::unique_ptr<Core> MakeCore(std::string debug_captcha) {
    CoreOptions options;
    options.debug_captcha = std::move(debug_captcha);
    // Reads now_ at each call, so advancing it also moves the clock of cores already made. The
    // captured pointer means that a core must not outlive the fixture.
    options.now = [this] { return now_; };
    // Runs the job before returning, so the login record is already in the store when Login comes
    // back and tests can read the row without waiting.
    options.background = [](std::function<void()> job) { job(); };
    return std::make_unique<Core>(store_, vcode::NewVerifyCode(), logger::Logger(), options);
  }

  // A user whose password is the digest of kTyped; `setup` changes the row after insertion.
  int64_t AddUser(const std::string& username, const std::function<void(User&)>& setup = nullptr) {
    User u;
    u.Username = username;
    u.Name = username + " name";
    u.Password = *cryptoutil::BcryptHash(Digest(kTyped), kPasswordCost);
    EXPECT_TRUE(orm::Insert(t_->db(), u));
    if (setup) {
      // The list names the columns that setup may change. A case that sets another field needs its
      // column added here.
      EXPECT_TRUE(store_->UpdateUser(u.ID, setup, {"enabled", "type", "limiter"}));
    }
    return u.ID;
  }

  // A new captcha and its right answer.
  CaptchaAnswer NewCaptcha(std::string_view key = "") {
    auto made = core_->CreateCaptcha(key, minutes(5), "127.0.0.1");
    EXPECT_TRUE(made) << Describe(made);
    Vcode v;
    // CreateCaptcha returns only the ID and the picture, so the answer has to be read from the
    // stored row.
    EXPECT_TRUE(store_->GetCaptchaByID(v, made->first));
    return {v.ID, v.Answer};
  }

  // Fills in what a plain login needs. Mac and Debug keep their defaults, and tests set them, or
  // another IP, on the returned value.
  LoginInput Input(const std::string& username, std::string_view typed, CaptchaAnswer captcha) {
    LoginInput in;
    in.Username = username;
    in.Password = Digest(typed);
    in.CaptchaID = captcha.id;
    in.Captcha = captcha.answer;
    in.IP = "127.0.0.1";
    return in;
  }

  // Makes a new captcha each time because a login uses its captcha up. The address given applies
  // to the login only; the captcha is still asked for from 127.0.0.1.
  KitResult<User> LoginWith(const std::string& username, std::string_view typed,
                            std::string ip = "127.0.0.1") {
    LoginInput in = Input(username, typed, NewCaptcha());
    in.IP = std::move(ip);
    return core_->Login(in);
  }

  // Unscoped includes softly deleted rows, so the administrator can be read whether deleted or
  // not.
  User Row(int64_t id) {
    User u;
    EXPECT_TRUE(orm::Query<User>(t_->db()).Unscoped().Where("\"id\" = ?", id).First(u));
    return u;
  }

  // Members are destroyed in reverse order: the core goes first, then the clock it reads, then the
  // store, and the database that the store works on goes last.
  std::unique_ptr<orm::testing::TestDatabase> t_;
  std::shared_ptr<userdb::DB> store_;
  SystemTime now_;
  std::unique_ptr<Core> core_;
};

TEST_F(UserCoreDb, InitCreatesTheAdministratorOnceFromTheConfiguredPassword) {
  auto admin = core_->Init("admin", "First#Pass1");
  ASSERT_TRUE(admin) << admin.error().text();
  const User row = Row(kAdminID);
  EXPECT_EQ(row.Username, "admin");
  EXPECT_EQ(row.Name, "系统管理员");
  EXPECT_EQ(row.Remark, "系统创建");
  EXPECT_TRUE(row.Enabled);
  // The "06" is kPasswordCost as bcrypt writes it into the hash.
  EXPECT_TRUE(row.Password.starts_with("$2b$06$")) << row.Password;
  EXPECT_TRUE(cryptoutil::BcryptCompare(row.Password, Digest("First#Pass1")));

  // A later start with another configured password keeps the stored account as it is.
  auto again = core_->Init("root", "Second#Pass2");
  ASSERT_TRUE(again) << again.error().text();
  // bcrypt salts each hash, so equal strings mean that Init returned the stored row and not the
  // hash it had just made for the second password.
  EXPECT_EQ(again->Password, row.Password);
  EXPECT_EQ(Row(kAdminID).Password, row.Password);
  EXPECT_EQ(Row(kAdminID).Username, "admin");
  EXPECT_FALSE(cryptoutil::BcryptCompare(Row(kAdminID).Password, Digest("Second#Pass2")));
}

TEST_F(UserCoreDb, InitTreatsADeletedAdministratorAsPresent) {
  ASSERT_TRUE(core_->Init("admin", "First#Pass1"));
  // Without Unscoped this is a soft delete: the row stays in the table with DeletedAt set, and its
  // ID remains taken.
  ASSERT_TRUE(orm::Query<User>(t_->db()).Where("\"id\" = ?", kAdminID).Delete());
  auto admin = core_->Init("admin", "First#Pass1");
  ASSERT_TRUE(admin) << admin.error().text();
  EXPECT_FALSE(admin->DeletedAt.IsZero());
  // The count by name skips the deleted row while the unscoped count below finds it, and finds no
  // second one. Comparing the result with 0 also fails if the store returned an error.
  EXPECT_EQ(core_->VerifyUsername("admin"), 0);
  EXPECT_EQ(orm::Query<User>(t_->db()).Unscoped().Count(), 1);
}

TEST_F(UserCoreDb, CreateCaptchaStoresTheQuestionAndItsAnswer) {
  auto made = core_->CreateCaptcha("ann", minutes(5), "10.1.2.3");
  ASSERT_TRUE(made) << Describe(made);
  EXPECT_TRUE(made->second.starts_with("data:image/png;base64,"));
  Vcode v;
  ASSERT_TRUE(store_->GetCaptchaByID(v, made->first));
  EXPECT_TRUE(v.Question.ends_with("=?")) << v.Question;
  EXPECT_FALSE(v.Answer.empty());
  EXPECT_EQ(v.Remark, "登录");
  EXPECT_EQ(v.IP, "10.1.2.3");
  EXPECT_EQ(v.Key, "ann");
  EXPECT_TRUE(v.UsedAt.IsZero());
  // The expiry comes from the injected clock, not the system's, which is what lets other tests
  // expire a captcha by moving now_.
  EXPECT_EQ(v.ExpiresAt.time_point(), now_ + minutes(5));
}

TEST_F(UserCoreDb, CheckCaptchaRefusesUnknownUsedAndExpired) {
  const CaptchaAnswer fresh = NewCaptcha();
  const CaptchaAnswer used = NewCaptcha();
  // Marks the captcha used directly in the store, so no login or account is needed to reach that
  // state.
  ASSERT_EQ(store_->UpdateVcodeUsed(used.id, "ann"), true);
  // CheckCaptcha consumes nothing, so the same captcha can be checked repeatedly here, with a
  // wrong answer in between.
  EXPECT_EQ(core_->CheckCaptcha(fresh.id, fresh.answer), true);
  EXPECT_EQ(core_->CheckCaptcha(fresh.id, fresh.answer + "0"), false);
  EXPECT_EQ(Describe(core_->CheckCaptcha(fresh.id + 100, "1")), "ErrCaptchaWrong 验证码不存在");
  EXPECT_EQ(Describe(core_->CheckCaptcha(used.id, used.answer)), "ErrCaptchaWrong 验证码已被使用");

  now_ += minutes(5);  // valid up to its expiry instant included
  EXPECT_EQ(core_->CheckCaptcha(fresh.id, fresh.answer), true);
  now_ += seconds(1);
  EXPECT_EQ(Describe(core_->CheckCaptcha(fresh.id, fresh.answer)), "ErrCaptchaWrong 验证码已过期");
}

TEST_F(UserCoreDb, LoginConsumesTheCaptchaRightOrWrong) {
  AddUser("ann");
  const struct {
    const char* name;
    std::string username;
    bool right_answer;
    std::string first;  // the reply to the first login with the captcha
  } cases[] = {
      {"wrong answer", "ann", false, "ErrCaptchaWrong 验证码错误"},
      {"unknown user", "nobody", true, "ErrNameOrPasswd 用户名或密码错误 | 账号不存在"},
      {"success", "ann", true, "ok"},
  };
  // The three cases end at different steps of a login: at the captcha, at the account lookup and
  // at full success. The captcha has to be gone after each of them.
  for (const auto& c : cases) {
    CaptchaAnswer captcha = NewCaptcha();
    // An extra digit can never equal the stored answer: "12" would become "129".
    if (!c.right_answer) captcha.answer += "9";
    EXPECT_EQ(Describe(core_->Login(Input(c.username, kTyped, captcha))), c.first) << c.name;
    captcha.answer = NewCaptcha().answer;  // any answer: the captcha is gone
    Vcode v;
    ASSERT_TRUE(store_->GetCaptchaByID(v, captcha.id));
    // NewCaptcha stored an empty key, so the name found here was written when the login consumed
    // the captcha, even for a user that does not exist.
    EXPECT_EQ(v.Key, c.username) << c.name;
    // This login sends the stored answer and the right password of an existing user, so only the
    // earlier use of the captcha can refuse it.
    EXPECT_EQ(Describe(core_->Login(Input("ann", kTyped, {captcha.id, v.Answer}))),
              "ErrCaptchaWrong 验证码已被使用")
        << c.name;
  }
  // A captcha is not bound to the name it was asked for under.
  EXPECT_EQ(Describe(core_->Login(Input("ann", kTyped, NewCaptcha("someone else")))), "ok");
}

TEST_F(UserCoreDb, DebugCaptchaAnswerOnlyInDebugMode) {
  AddUser("ann");
  // No captcha has this ID, so a login that passes can only have passed by the fixed answer.
  const int64_t missing_id = 987654;
  const struct {
    std::string setting;
    bool debug;
    std::string answer;
    std::string want;
  } cases[] = {
      {"vkzq", true, "vkzq", "ok"},
      {"vkzq", false, "vkzq", "ErrCaptchaWrong 验证码不存在"},
      {"vkzq", true, "VKZQ", "ErrCaptchaWrong 验证码错误"},
      {"", true, "", "ErrCaptchaWrong 验证码错误"},  // no setting accepts no fixed answer
      {"other", true, "vkzq", "ErrCaptchaWrong 验证码错误"},
  };
  for (const auto& c : cases) {
    // The fixed answer is constant once a core is built, so each setting needs a core of its own.
    auto core = MakeCore(c.setting);
    LoginInput in = Input("ann", kTyped, {missing_id, c.answer});
    in.Debug = c.debug;
    EXPECT_EQ(Describe(core->Login(in)), c.want) << c.setting << " " << c.debug << " " << c.answer;
  }
  // In debug mode a real captcha that is used up fails without saying why.
  const CaptchaAnswer captcha = NewCaptcha();
  // The captcha is marked used beforehand and its answer is the right one, so the reply shows how
  // debug mode reports a refusal that has another cause than the answer.
  ASSERT_EQ(store_->UpdateVcodeUsed(captcha.id, "x"), true);
  LoginInput in = Input("ann", kTyped, captcha);
  in.Debug = true;
  EXPECT_EQ(Describe(core_->Login(in)), "ErrCaptchaWrong 验证码错误");
}

TEST_F(UserCoreDb, AccountChecksComeBeforeThePassword) {
  const struct {
    std::string username;
    std::function<void(User&)> setup;
    std::string mac;
    std::string ip;
    std::string want;
  } cases[] = {
      {"off", [](User& u) { u.Enabled = false; }, "", "127.0.0.1",
       "ErrAccountDisabled 登录限制 | 账号已停用"},
      {"dev", [](User& u) { u.Type = "dev"; }, "", "127.0.0.1",
       "ErrAccountDisabled 开发者账户禁止登录"},
      {"mac", [](User& u) { u.Limit.Macs = {"AA:BB:CC:DD:EE:FF"}; }, "", "127.0.0.1",
       "ErrAccountDisabled 登录限制 | mac 地址登录限制"},
      {"mac-ok", [](User& u) { u.Limit.Macs = {"AA:BB:CC:DD:EE:FF"}; }, "aa:bb:cc:dd:ee:ff",
       "127.0.0.1", "ok"},
      {"ip",
       [](User& u) {
         u.Limit.IPs = {{"10.0.0.1", "10.0.0.9"}};
       },
       "", "10.0.0.10", "ErrAccountDisabled 登录限制 | ip 地址登录限制"},
      {"ip6",
       [](User& u) {
         // An IPv6 address that maps no IPv4 address has no number to compare. CheckIP calls it a
         // bad request, yet the login reports the same restriction as for an address out of range.
         u.Limit.IPs = {{"10.0.0.1", "10.0.0.9"}};
       },
       "", "::1", "ErrAccountDisabled 登录限制 | ip 地址登录限制"},
      {"ip-ok",
       [](User& u) {
         // The end of a range belongs to it.
         u.Limit.IPs = {{"10.0.0.1", "10.0.0.9"}};
       },
       "", "10.0.0.9", "ok"},
  };
  for (const auto& c : cases) {
    AddUser(c.username, c.setup);
    // The refused cases send a wrong password on purpose: if it were compared first, the reply
    // would be ErrNameOrPasswd instead of the account's own reason.
    LoginInput in = Input(c.username, "wrong password", NewCaptcha());
    in.Mac = c.mac;
    in.IP = c.ip;
    if (c.want == "ok") in.Password = Digest(kTyped);
    EXPECT_EQ(Describe(core_->Login(in)), c.want) << c.username;
  }
}

// A stranger's wrong passwords lock the account at the stranger's address only: the owner,
// elsewhere, still logs in, and nothing is stored on the account.
TEST_F(UserCoreDb, WrongPasswordsLockTheAccountOnlyAtTheAddressThatSentThem) {
  const int64_t id = AddUser("ann");
  const std::string wrong =
      "ErrNameOrPasswd 用户名或密码错误 | "
      "bcrypt: hashedPassword is not the hash of the given password";
  // Computed before the steps run. It holds because the clock stands still until the lock has been
  // set and reported, so the lock ends five minutes after this now_.
  const std::string locked = "ErrAccountDisabled 账号已锁定至 " +
                             timeutil::FormatDateTime(now_ + minutes(5)) +
                             " | 输入错误密码超过次数";
  // The steps share one core and one account, so their order matters: each starts from the counts
  // and locks that the earlier ones left.
  const struct {
    std::chrono::seconds wait;  // clock advance before the attempt
    std::string ip;
    bool right;
    std::string want;
  } steps[] = {
      {seconds(0), "10.0.0.66", false, wrong}, {seconds(0), "10.0.0.66", false, wrong},
      {seconds(0), "10.0.0.66", false, wrong},  // the third locks for 5 minutes
      {seconds(0), "10.0.0.66", true, locked},  // refused before the password, not counted
      {seconds(0), "10.0.0.1", true, "ok"},     // the owner, elsewhere
      {seconds(0), "10.0.0.67", false, wrong},  // a neighbour starts from nothing
      {minutes(5), "10.0.0.66", true, "ok"},    // the lock is over; success clears the pair
      {seconds(0), "10.0.0.66", false, wrong}, {seconds(0), "10.0.0.66", false, wrong},
      {seconds(0), "10.0.0.66", true, "ok"},  // two in a row lock nothing
  };
  for (size_t i = 0; i < std::size(steps); ++i) {
    const auto& s = steps[i];
    // The wait of exactly five minutes lands on the instant at which the lock ends, and the login
    // then passes: a lock no longer holds at its end.
    now_ += s.wait;
    LoginInput in = Input("ann", s.right ? kTyped : "Wrong#Pass", NewCaptcha());
    in.IP = s.ip;
    EXPECT_EQ(Describe(core_->Login(in)), s.want) << i;
  }
  const User row = Row(id);
  EXPECT_EQ(row.PasswordAttempts, 0);
  EXPECT_EQ(row.LastLogin.LimitedAt, 0);
}

TEST_F(UserCoreDb, SuccessfulLoginWritesTheRecordAndIgnoresAnOldAccountWideLock) {
  // A lock stored by a version that locked whole accounts.
  const int64_t id = AddUser("ann");
  // Seven attempts and a lock ending a day ahead are put on the row itself. The login below
  // succeeds because lock decisions use the core's own table and not these columns.
  ASSERT_TRUE(store_->UpdateUser(id,
                                 [this](User& u) {
                                   u.PasswordAttempts = 7;
                                   u.LastLogin.LimitedAt = UnixSeconds(now_ + hours(24));
                                 },
                                 {"password_attempts", "last_login_info"}));
  LoginInput in = Input("ann", kTyped, NewCaptcha());
  in.Mac = "AA:BB:CC:00:11:22";
  in.IP = "10.9.8.7";
  auto ok = core_->Login(in);
  ASSERT_TRUE(ok) << Describe(ok);
  EXPECT_EQ(ok->Username, "ann");
  const User row = Row(id);
  EXPECT_EQ(row.PasswordAttempts, 0);
  EXPECT_EQ(row.LastLogin.LimitedAt, 0);
  EXPECT_EQ(row.LastLogin.IP, "10.9.8.7");
  EXPECT_EQ(row.LastLogin.Mac, "AA:BB:CC:00:11:22");
  // The record keeps the date alone, which is the first ten characters of the formatted time.
  EXPECT_EQ(row.LastLogin.Time, timeutil::FormatDateTime(now_).substr(0, 10));
}

TEST_F(UserCoreDb, CaptchasAreLimitedPerAddress) {
  const auto ask = [&](std::string_view ip) {
    auto made = core_->CreateCaptcha("", minutes(5), ip);
    return made ? std::string("ok") : Describe(made.error());
  };
  // The clock does not move during the loop, so no token comes back and the burst is spent
  // exactly: 60 captchas pass and the next request is refused.
  for (int i = 0; i < kCaptchaBurst; ++i) ASSERT_EQ(ask("10.0.0.5"), "ok") << i;
  const std::string limited = "ErrLoginLimiter 触发登录限制 | 验证码请求过于频繁，请稍后再试";
  EXPECT_EQ(ask("10.0.0.5"), limited);
  EXPECT_EQ(ask("10.0.0.6"), "ok");
  // Tokens come back evenly: one a second.
  now_ += seconds(1);
  // 60 tokens per 60 seconds make one for the second that passed, so one request passes and the
  // next is refused. Stored in the end are 60, one for the neighbour and this one: 62 rows.
  EXPECT_EQ(ask("10.0.0.5"), "ok");
  EXPECT_EQ(ask("10.0.0.5"), limited);
  // Refusals store nothing.
  EXPECT_EQ(orm::Query<Vcode>(t_->db()).Count(), kCaptchaBurst + 2);
}

TEST_F(UserCoreDb, ResetPasswordRefusesBadInput) {
  AddUser("ann");
  // Seven bytes are one short of the minimum, and 73 are one more than bcrypt reads. The third
  // password is long enough but holds a zero byte; its explicit length of 9 keeps the string from
  // ending there.
  const struct {
    std::string username;
    std::string new_password;
    std::string want;
  } cases[] = {
      {"ann", "1234567", "ErrBadRequest 密码不合法"},
      {"ann", std::string(73, 'a'), "ErrBadRequest 密码不合法"},
      {"ann", std::string("abcd\0efgh", 9), "ErrBadRequest 密码不合法"},
      {"nobody", Digest("New#Pass2"), "ErrNotFound 资源未找到 | 用户不存在"},
  };
  for (const auto& c : cases) {
    // The current password is right for "ann", so the refusal must come from the new one. Four
    // calls from one address also stay below kResetFailures, so the throttle cannot answer in
    // their place.
    auto st = core_->ResetPassword(c.username, Digest(kTyped), c.new_password, "10.0.0.1");
    EXPECT_EQ(st ? "ok" : Describe(st.error()), c.want) << c.new_password.size();
  }
}

TEST_F(UserCoreDb, WrongCurrentPasswordsInResetAreThrottledByAddressNotLocked) {
  const int64_t id = AddUser("ann");
  // Returns the reason alone, since the tests below only need to tell a wrong password from a
  // throttled address.
  const auto reset = [&](std::string_view typed, std::string_view ip) {
    auto st = core_->ResetPassword("ann", Digest(typed), Digest("New#Pass2"), ip);
    return st ? std::string("ok") : std::string(st.error().Reason());
  };
  for (int i = 1; i <= kResetFailures; ++i) {
    EXPECT_EQ(reset("Wrong#Pass", "10.0.0.1"), "ErrNameOrPasswd") << i;
  }
  // The account is neither counted nor locked: its owner still logs in.
  EXPECT_EQ(Row(id).PasswordAttempts, 0);
  EXPECT_EQ(Row(id).LastLogin.LimitedAt, 0);
  EXPECT_TRUE(LoginWith("ann", kTyped));
  // The address that failed is refused before the password is compared, even the right one;
  // another address is not.
  EXPECT_EQ(reset(kTyped, "10.0.0.1"), "ErrLoginLimiter");
  EXPECT_EQ(reset("Wrong#Pass", "10.0.0.2"), "ErrNameOrPasswd");
  // Unknown user names count as failures too, so they cannot be probed without limit.
  for (int i = 0; i < kResetFailures; ++i) {
    (void)core_->ResetPassword("nobody", Digest(kTyped), Digest("New#Pass2"), "10.0.0.3");
  }
  EXPECT_EQ(reset(kTyped, "10.0.0.3"), "ErrLoginLimiter");
  // The window passes and the address may try again.
  now_ += kResetWindow;
  // The earlier attempt with the right password was refused before it changed anything, so kTyped
  // is still the current password.
  EXPECT_EQ(reset(kTyped, "10.0.0.1"), "ok");
  EXPECT_TRUE(cryptoutil::BcryptCompare(Row(id).Password, Digest("New#Pass2")));
}

TEST_F(UserCoreDb, ResetPasswordIsRefusedWhileTheAccountIsLockedAtThatAddress) {
  const int64_t id = AddUser("ann");
  for (int i = 0; i < 3; ++i) ASSERT_FALSE(LoginWith("ann", "Wrong#Pass"));  // from 127.0.0.1
  // The current password sent is right, so only the lock set by the three failed logins can refuse
  // the change.
  auto locked = core_->ResetPassword("ann", Digest(kTyped), Digest("New#Pass2"), "127.0.0.1");
  ASSERT_FALSE(locked);
  EXPECT_EQ(locked.error().Reason(), "ErrAccountDisabled");
  EXPECT_TRUE(cryptoutil::BcryptCompare(Row(id).Password, Digest(kTyped)));
  auto elsewhere = core_->ResetPassword("ann", Digest(kTyped), Digest("New#Pass2"), "10.0.0.1");
  ASSERT_TRUE(elsewhere) << Describe(elsewhere.error());
  EXPECT_TRUE(cryptoutil::BcryptCompare(Row(id).Password, Digest("New#Pass2")));
}

TEST_F(UserCoreDb, ResetPasswordStoresTheNewHashAndClearsTheLock) {
  const int64_t id = AddUser("ann");
  ASSERT_TRUE(LoginWith("ann", kTyped, "10.0.0.3"));
  // Two wrong passwords are one short of a lock, so the change itself is still allowed.
  for (int i = 0; i < 2; ++i) ASSERT_FALSE(LoginWith("ann", "Wrong#Pass", "10.0.0.3"));

  auto st = core_->ResetPassword("ann", Digest(kTyped), Digest("New#Pass2"), "10.0.0.3");
  ASSERT_TRUE(st) << Describe(st.error());
  const User row = Row(id);
  EXPECT_TRUE(row.Password.starts_with("$2b$06$"));
  EXPECT_TRUE(cryptoutil::BcryptCompare(row.Password, Digest("New#Pass2")));
  EXPECT_EQ(row.PasswordAttempts, 0);
  EXPECT_EQ(row.LastLogin.LimitedAt, 0);
  EXPECT_EQ(row.LastLogin.IP, "10.0.0.3");  // the rest of the login record stays
  // The count of that address started again: one more wrong password locks nothing.
  EXPECT_EQ(LoginWith("ann", kTyped, "10.0.0.3").error().Reason(), "ErrNameOrPasswd");
  // The old password just failed once. Had the two earlier failures still counted, that would have
  // been the third, and this login would meet a lock instead of passing.
  EXPECT_TRUE(LoginWith("ann", "New#Pass2", "10.0.0.3"));
}

}  // namespace
}  // namespace morvane::user
