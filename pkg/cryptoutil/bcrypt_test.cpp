#include "pkg/cryptoutil/bcrypt.h"

#include <gtest/gtest.h>

#include <string>

namespace morvane::cryptoutil {
namespace {

TEST(Bcrypt, ComparesWithPublishedHashes) {
  // Test vectors published with the OpenBSD implementation.
  EXPECT_TRUE(BcryptCompare("$2a$06$DCq7YPn5Rq63x1Lad4cll.TV4S6ytwfsfvkgY8jIucDrjc8deX1s.", ""));
  EXPECT_TRUE(BcryptCompare("$2a$06$m0CrhHm10qJ3lXRY.5zDGO3rS2KdeeWLuGmsfGlMfOxih58VYVfxe", "a"));
  EXPECT_FALSE(BcryptCompare("$2a$06$m0CrhHm10qJ3lXRY.5zDGO3rS2KdeeWLuGmsfGlMfOxih58VYVfxe", "b"));
}

TEST(Bcrypt, HashesWithTheCostAndAFreshSalt) {
  auto first = BcryptHash("secret", 6);
  auto second = BcryptHash("secret", 6);
  ASSERT_TRUE(first) << first.error().text();
  ASSERT_TRUE(second);
  EXPECT_TRUE(first->starts_with("$2b$06$")) << *first;
  EXPECT_EQ(first->size(), 60u);
  EXPECT_NE(*first, *second);
  EXPECT_TRUE(BcryptCompare(*first, "secret"));
  EXPECT_TRUE(BcryptCompare(*second, "secret"));
  EXPECT_FALSE(BcryptCompare(*first, "secreT"));
}

TEST(Bcrypt, RefusesWhatBcryptWouldCut) {
  const std::string long_password(73, 'x');
  const std::string with_nul("abc\0def", 7);
  EXPECT_FALSE(BcryptHash(long_password, 6));
  EXPECT_FALSE(BcryptHash(with_nul, 6));
  EXPECT_TRUE(BcryptHash(std::string(72, 'x'), 6));

  // Without the checks both would match a hash of their first part.
  auto of_prefix = BcryptHash(std::string(72, 'x'), 6);
  ASSERT_TRUE(of_prefix);
  EXPECT_FALSE(BcryptCompare(*of_prefix, long_password));
  auto of_abc = BcryptHash("abc", 6);
  ASSERT_TRUE(of_abc);
  EXPECT_FALSE(BcryptCompare(*of_abc, with_nul));
}

TEST(Bcrypt, StoredHashMustBeBcrypt) {
  // libcrypt itself would verify these: an MD5-crypt hash of "a" and a bare salt setting.
  EXPECT_FALSE(BcryptCompare("$1$saltsalt$MzDjbImyzEz2m0NTiPzNW/", "a"));
  EXPECT_FALSE(BcryptCompare("", ""));
  EXPECT_FALSE(BcryptCompare("$2b$06$", "a"));
}

}  // namespace
}  // namespace morvane::cryptoutil
