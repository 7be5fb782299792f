/*
 * The login limits of an account are pinned here: IPv4 texts become 32-bit numbers that are
 * compared with inclusive ranges, and MAC texts are matched against a list. In both checks an
 * empty list admits everyone. The error reason tells an address that matches nothing from one that
 * is not IPv4 at all.
 */
#include "internal/core/user/limiter.h"

#include <gtest/gtest.h>

namespace morvane::user {
namespace {

TEST(UserLimiter, IpToUintKeepsOnlyIPv4) {
  EXPECT_EQ(IpToUint("10.0.0.9"), 0x0A000009u);
  EXPECT_EQ(IpToUint("255.255.255.255"), 0xFFFFFFFFu);
  EXPECT_EQ(IpToUint("::ffff:10.0.0.9"), 0x0A000009u);
  for (const char* text : {"::1", "fe80::1", "10.0.0", "10.0.0.256", "", "example.org"}) {
    EXPECT_FALSE(IpToUint(text)) << text;
  }
}

TEST(UserLimiter, MacListComparesInUpperCase) {
  Limiter open;
  EXPECT_TRUE(CheckMac(open, ""));
  Limiter one;
  one.Macs = {"AA:BB:CC:DD:EE:FF"};
  EXPECT_TRUE(CheckMac(one, "aa:bb:cc:dd:ee:ff"));
  EXPECT_TRUE(CheckMac(one, "AA:BB:CC:DD:EE:FF"));
  // Only letter case is forgiven: dashes or a leading space make a different text, and a list with
  // entries also refuses an empty MAC.
  for (const char* mac : {"", "AA:BB:CC:DD:EE:F0", "AA-BB-CC-DD-EE-FF", " AA:BB:CC:DD:EE:FF"}) {
    auto st = CheckMac(one, mac);
    ASSERT_FALSE(st) << mac;
    EXPECT_EQ(st.error().Reason(), "ErrLoginLimiter");
  }
}

TEST(UserLimiter, IpRangesIncludeBothBounds) {
  Limiter limiter;
  limiter.IPs = {{"10.0.0.1", "10.0.0.9"}, {"not-an-ip", "255.255.255.255"}};
  const struct {
    const char* ip;
    const char* reason;  // empty: admitted
  } cases[] = {
      {"10.0.0.1", ""},
      {"10.0.0.9", ""},
      {"::ffff:10.0.0.5", ""},
      {"10.0.0.10", "ErrLoginLimiter"},
      {"10.0.0.0", "ErrLoginLimiter"},
      {"192.168.1.1", "ErrLoginLimiter"},  // the range with a broken bound admits nobody
      {"::1", "ErrBadRequest"},
  };
  for (const auto& c : cases) {
    auto st = CheckIP(limiter, c.ip);
    EXPECT_EQ(st ? "" : st.error().Reason(), c.reason) << c.ip;
  }
  auto v6 = CheckIP(limiter, "::1");
  ASSERT_FALSE(v6);
  EXPECT_EQ(v6.error().Details(), (std::vector<std::string>{"::1", "ip 格式有误", "ip:::1"}));
  EXPECT_TRUE(CheckIP(Limiter{}, "::1"));  // an empty list restricts nothing
}

}  // namespace
}  // namespace morvane::user
