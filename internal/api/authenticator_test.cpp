// The digest secret lookup and the lower-platform registration over the real stores, on the
// database the test run selects.
#include "internal/api/authenticator.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "httpauth/keys.h"
#include "internal/core/device/store/devicedb/devicedb.h"
#include "internal/core/gat1400/core.h"
#include "internal/core/gat1400/platforms/testing/fakes.h"
#include "internal/core/gat1400/store/gat1400db/gat1400db.h"
#include "internal/core/gat1400/store/gat1400db/platform_db.h"
#include "pkg/orm/testdb.h"
#include "pkg/orm/write.h"
#include "pkg/timeutil/clock.h"

namespace morvane::api {
namespace {

// Serves both as the digest realm and as the ID the view-library core runs under.
constexpr char kRealm[] = "34020000005030000001";
constexpr char kShared[] = "Shared#Pass1";
constexpr char kDevice[] = "34020000001190000001";
// Never gets a row, so its lookup has to fall back to the shared password.
constexpr char kNewDevice[] = "34020000001190000002";
constexpr char kPlatform[] = "34020000005030000002";
constexpr int64_t kNow = 1'800'000'000;

// Builds the expected secret by joining the parts itself, but hashes with the same httpauth::H as
// the lookup. The tests therefore check which user, realm and password go in, not the hash
// function.
std::string HA1(const std::string& user, const std::string& password) {
  return httpauth::H(user + ":" + kRealm + ":" + password);
}

// Builds both cores and the lower platforms over one test database. t_ is declared first and so
// destroyed last, after the objects that use its connection. platforms_ is last because it is
// built from the core's registry and filer_.
class ViewLibraryDbTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto t = orm::testing::TestDatabase::Create();
    ASSERT_TRUE(t) << t.error().text();
    t_ = std::move(*t);
    auto device_store = std::make_shared<devicedb::DB>(t_->shared());
    // Each store creates its tables before a core is built on it, so no core starts on a missing
    // table.
    ASSERT_TRUE(device_store->AutoMigrate(true));
    devices_ = std::make_shared<device::Core>(device_store);
    auto store = std::make_shared<gat1400db::DB>(t_->shared());
    ASSERT_TRUE(store->AutoMigrate(true));
    gat1400::CoreOptions options;
    options.start_loops = false;
    // The clock stands still at kNow, which lets a stored heartbeat be compared as exact text.
    options.clock = [] {
      return std::chrono::system_clock::time_point(std::chrono::seconds(kNow));
    };
    auto core = gat1400::NewCore(kRealm, store, nullptr, nullptr, {}, options);
    ASSERT_TRUE(core);
    core_ = *core;
    // The secret lookup asks this object only for a platform by user name, so a null client, an
    // empty socket and a callback that does nothing are enough.
    platforms_ = std::make_shared<gat1400::LowerPlatforms>(
        std::make_shared<gat1400db::PlatformDB>(t_->shared()), core_->registry(), filer_,
        gat1400::PlatformClient(nullptr, kRealm), gat1400::PlatformsSocket{},
        [](std::shared_ptr<gat1400::TranspondObject>) {});
  }

  // A failed ASSERT leaves only this helper; the calling test runs on and may then report further
  // mismatches.
  void PutDevice(const std::string& id, const std::string& password) {
    device::APEObject ape;
    ape.ApeID = ape.UserId = id;
    ape.Password = password;
    ASSERT_TRUE(devices_->Create(ape));
  }

  // Writes the row straight to the database, past the registry, which learns of it only at
  // registration. ID and user name are separate arguments so that a test can make them differ.
  void PutPlatform(const std::string& id, const std::string& user, const std::string& password,
                   std::vector<std::string> cascade_ids = {}) {
    gat1400::SubPlatform row;
    row.ID = id;
    row.UserName = user;
    row.Password = password;
    row.CascadeIDs = std::move(cascade_ids);
    ASSERT_TRUE(orm::Upsert(t_->db(), row));
  }

  // A failed read is reported here and gives an empty row, so the caller's comparison fails as
  // well instead of dereferencing nothing.
  gat1400::SubPlatform Platform(const std::string& id) {
    auto row = core_->storer().GetPlatformByID(id);
    EXPECT_TRUE(row) << id;
    return row.value_or(gat1400::SubPlatform{});
  }

  std::unique_ptr<orm::testing::TestDatabase> t_;
  std::shared_ptr<device::Core> devices_;
  std::shared_ptr<gat1400::Core> core_;
  gat1400::testing::RecordingFiler filer_;
  std::shared_ptr<const gat1400::LowerPlatforms> platforms_;
};

// Covers the sources a secret can come from (the device's own password, the shared one, the
// platform's account) and the names that get none. Shortening or lengthening a known device ID by
// one character is enough to lose its secret.
TEST_F(ViewLibraryDbTest, SecretLookupByKindOfTheUserName) {
  PutDevice(kDevice, "Own#Pass1");
  PutPlatform(kPlatform, kPlatform, "Plat#Pass1");
  // A platform found by its account name, whatever its row ID.
  PutPlatform("34020000001200000007", "34020000001200000008", "Other#Pass1");
  config::Gat1400 settings;
  settings.cascade.password = kShared;
  const auto lookup = NewSecretLookup(devices_, platforms_, settings, logger::Logger());

  struct Case {
    const char* what;
    std::string user;
    std::string secret;
  };
  const Case cases[] = {
      {"device with a row: its own password", kDevice, HA1(kDevice, "Own#Pass1")},
      {"device without a row: the shared password", kNewDevice, HA1(kNewDevice, kShared)},
      {"platform by account name", kPlatform, HA1(kPlatform, "Plat#Pass1")},
      {"kind 120 by account name", "34020000001200000008",
       HA1("34020000001200000008", "Other#Pass1")},
      {"platform row ID is not an account name", "34020000001200000007", ""},
      {"unknown platform", "34020000005030000003", ""},
      {"another kind", "34020000009990000001", ""},
      {"19 characters", std::string(kDevice).substr(1), ""},
      {"21 characters", std::string(kDevice) + "1", ""},
  };
  for (const auto& tc : cases) EXPECT_EQ(lookup(tc.user, kRealm), tc.secret) << tc.what;

  // Without a shared password a device without a row has no secret at all, and neither has a
  // platform whose password is empty.
  PutPlatform("34020000005030000004", "34020000005030000004", "");
  // Default settings leave the shared password empty, while the stores stay the same. Only the
  // device without a row is affected; kDevice still gets the secret from its own password.
  const auto no_shared = NewSecretLookup(devices_, platforms_, config::Gat1400{}, logger::Logger());
  EXPECT_EQ(no_shared(kNewDevice, kRealm), "");
  EXPECT_EQ(no_shared(kDevice, kRealm), HA1(kDevice, "Own#Pass1"));
  EXPECT_EQ(no_shared("34020000005030000004", kRealm), "");
}

// Follows one platform from unknown to registered, moved, kept alive and unregistered, checking
// both the stored row and the registry's live state.
TEST_F(ViewLibraryDbTest, PlatformRegistrationKeepaliveAndUnregistration) {
  gat1400::Registry& registry = core_->registry();
  auto missing = registry.RegisterPlatform(kPlatform, "10.0.0.7");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Reason(), web::ErrNotFound.Reason());
  EXPECT_EQ(missing.error().Message(), "子视图平台未找到");
  // A failed registration must leave no live entry behind, or an unknown platform would count as
  // alive.
  EXPECT_FALSE(registry.IsAlive(kPlatform));

  PutPlatform(kPlatform, kPlatform, "Plat#Pass1", {"34020000005030000009"});
  // The same call that failed above now succeeds: registration looks the row up afresh, so the
  // earlier miss is not remembered.
  ASSERT_TRUE(registry.RegisterPlatform(kPlatform, "10.0.0.7"));
  EXPECT_EQ(Platform(kPlatform).RemoteIP, "10.0.0.7");
  EXPECT_TRUE(registry.IsAlive(kPlatform));
  // The cascade IDs were given only in the stored row, so finding them here shows that
  // registration brought them into the registry.
  EXPECT_EQ(registry.PlatformCascadeIDs(kPlatform),
            std::vector<std::string>{"34020000005030000009"});

  // A second registration stores the new address.
  ASSERT_TRUE(registry.RegisterPlatform(kPlatform, "10.0.0.8"));
  EXPECT_EQ(Platform(kPlatform).RemoteIP, "10.0.0.8");

  ASSERT_TRUE(registry.KeepalivePlatform(kPlatform));
  EXPECT_EQ(
      Platform(kPlatform).HeartbeatAt,
      timeutil::FormatDateTime(std::chrono::system_clock::time_point(std::chrono::seconds(kNow))));
  EXPECT_TRUE(registry.KeepalivePlatform("34020000005030000003"));  // no row: no error

  registry.UnRegisterPlatform(kPlatform);
  EXPECT_FALSE(registry.IsAlive(kPlatform));
  // Expects no value at all, which is different from an empty list: the registry no longer knows
  // the platform.
  EXPECT_FALSE(registry.PlatformCascadeIDs(kPlatform));
}

}  // namespace
}  // namespace morvane::api
