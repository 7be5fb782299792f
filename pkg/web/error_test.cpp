/*
 * Checks that an error's status follows its reason, that deriving an error leaves the source
 * unchanged, and that reasons are unique. The predefined kinds are already registered when the
 * tests start. The death tests run their statements in a child process, so the exit and any
 * reasons added there do not reach the other tests.
 */
#include "pkg/web/error.h"

#include <gtest/gtest.h>

namespace morvane::web {
namespace {

TEST(Error, StatusFollowsTheReasonAlone) {
  EXPECT_EQ(Error().HTTPCode(), 200);
  EXPECT_EQ(ErrUnauthorizedToken.HTTPCode(), 401);
  // A new message keeps the reason, and with it the 401.
  EXPECT_EQ(ErrUnauthorizedToken.Msg("身份验证失败").HTTPCode(), 401);
  EXPECT_EQ(ErrStore.HTTPCode(), 400);
  EXPECT_EQ(UnKnow.HTTPCode(), 400);
}

TEST(Error, CopiesLeaveTheSharedKindUntouched) {
  const Error once = ErrStore.Withf("find {}", "devices");
  // Derived from a derived error: `twice` holds both details in order while `once` still holds
  // one.
  const Error twice = once.Withf("{}", "disk full");
  EXPECT_TRUE(ErrStore.Details().empty());
  EXPECT_EQ(once.Details().size(), 1u);
  EXPECT_EQ(twice.text(), "数据发生错误;find devices;disk full");
  EXPECT_EQ(ErrStore.text(), "数据发生错误");

  // Msg swaps the text before the first ';' and keeps both details.
  const Error renamed = twice.Msg("别的");
  EXPECT_EQ(renamed.Reason(), "ErrStore");
  EXPECT_EQ(renamed.text(), "别的;find devices;disk full");
  EXPECT_EQ(twice.Message(), "数据发生错误");
}

TEST(Error, EveryPredefinedReasonIsItsName) {
  // This list is kept by hand; a new kind is checked only once it is added here.
  const std::pair<const Error*, const char*> kinds[] = {
      {&UnKnow, "UnKnow"},
      {&ErrBadRequest, "ErrBadRequest"},
      {&ErrStore, "ErrStore"},
      {&ErrServer, "ErrServer"},
      {&ErrUnauthorizedToken, "ErrUnauthorizedToken"},
      {&ErrUnmarshal, "ErrUnmarshal"},
      {&ErrNotFound, "ErrNotFound"},
      {&ErrUsedLogic, "ErrUsedLogic"},
      {&ErrLoginLimiter, "ErrLoginLimiter"},
      {&ErrPermissionDenied, "ErrPermissionDenied"},
      {&ErrTimeout, "ErrTimeout"},
      {&ErrDevice, "ErrDevice"},
      {&ErrDeviceOffline, "ErrDeviceOffline"},
      {&ErrAddNewDevice, "ErrAddNewDevice"},
      {&ErrNameOrPasswd, "ErrNameOrPasswd"},
      {&ErrCaptchaWrong, "ErrCaptchaWrong"},
      {&ErrAccountDisabled, "ErrAccountDisabled"},
  };
  for (const auto& [kind, name] : kinds) EXPECT_EQ(kind->Reason(), name);
}

TEST(ErrorDeathTest, ReasonRegisteredTwiceStopsTheProgram) {
  // One call is enough, since static initialisation has already taken "ErrStore".
  EXPECT_EXIT(NewError("ErrStore", "again"), ::testing::ExitedWithCode(1),
              "错误码 ErrStore 已经存在，请更换一个");
  // Here the reason is new, so the first call succeeds and the second one exits.
  EXPECT_EXIT(
      {
        NewError("SubPlatfrom", "下级平台离线或出错");
        NewError("SubPlatfrom", "下级平台离线或出错");
      },
      ::testing::ExitedWithCode(1), "错误码 SubPlatfrom 已经存在，请更换一个");
}

}  // namespace
}  // namespace morvane::web
