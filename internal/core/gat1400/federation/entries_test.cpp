/*
 * Checks plain values without a Federation, a store or a thread: how sharing flags become the list
 * permissions and key of a sharing entry, and the fixed texts and HTTP code of one registered
 * error.
 */
#include "internal/core/gat1400/federation/entries.h"

#include <gtest/gtest.h>
#include "internal/core/gat1400/registry/sub_platform_error.h"

namespace morvane::gat1400 {
namespace {

TEST(TableEntries, SharingFlagsMapToTheirListsAndTheKeyJoinsItsParts) {
  const ShareInfo share = NewShareInfo("U1", "D1", {.person = true, .motor_vehicle = true});
  EXPECT_EQ(share.ID, "U1D1");
  EXPECT_EQ(share.PlatformID, "U1");
  EXPECT_EQ(share.APEID, "D1");
  // The whole map is compared, so a list whose flag is off must be present as false, and a further
  // flag-gated kind in kListKinds fails here until it is added.
  EXPECT_EQ(share.InfoIDs, (std::map<std::string, bool, std::less<>>{
                               {"DeviceList", true},
                               {"PersonObjectList", true},
                               {"FaceObjectList", false},
                               {"MotorVehicleObjectList", true},
                               {"NonMotorVehicleObjectList", false},
                           }));
  // Sets the flags left off above; at() throws when the key is missing.
  EXPECT_EQ(NewShareInfo("U1", "D1", {.face = true, .non_motor_vehicle = true})
                .InfoIDs.at("NonMotorVehicleObjectList"),
            true);
}

}  // namespace
}  // namespace morvane::gat1400

namespace morvane::gat1400 {
namespace {

TEST(ErrSubPlatform, IsRegisteredWithItsReasonAndMessage) {
  EXPECT_EQ(ErrSubPlatform.Reason(), "SubPlatfrom");
  EXPECT_EQ(ErrSubPlatform.Message(), "下级平台离线或出错");
  EXPECT_EQ(ErrSubPlatform.HTTPCode(), 400);
}

}  // namespace
}  // namespace morvane::gat1400
