/*
 * Tables of inputs and expected results pin down the edge cases of the parameter parser and of
 * UriPath, and a few direct checks cover the key helpers. The loops stream the input into the
 * expectation, so a failure names the case that broke.
 */
#include "httpauth/params.h"

#include <gtest/gtest.h>

#include "httpauth/keys.h"
#include "httpauth/uri_path.h"

namespace morvane::httpauth {
namespace {

using List = std::vector<std::string>;
using Pairs = std::map<std::string, std::string>;

// The inputs "a," and "a, " differ by one blank, yet only the second yields an empty last element.
// An unterminated quote swallows the later commas, so the rest stays one element.
TEST(ParseList, SplitsAtCommasOutsideQuotes) {
  const struct {
    std::string in;
    List want;
  } cases[] = {
      {"a, b ,c", {"a", "b", "c"}},
      {R"(a="x, y", b)", {R"(a="x, y")", "b"}},
      {R"(a="q\"uo\\te")", {R"(a="q"uo\te")"}},  // escapes only inside quotes
      {R"(a\,b)", {R"(a\)", "b"}},
      {"a,", {"a"}},
      {"a, ", {"a", ""}},
      {"", {}},
      {R"(a="unterminated, b=1)", {R"(a="unterminated, b=1)"}},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseList(c.in), c.want) << c.in;
}

TEST(ParsePairs, ReadsKeysAndUnquotedValues) {
  const struct {
    std::string in;
    Pairs want;
  } cases[] = {
      {R"(  username="dev,1", nc=00000001 )", {{"username", "dev,1"}, {"nc", "00000001"}}},
      {R"(a="", b, c=x=y, d=")", {{"a", ""}, {"b", ""}, {"c", "x=y"}, {"d", "\""}}},
      {"a=1, a=2", {{"a", "2"}}},
      {"k =v", {{"k ", "v"}}},  // the key is not trimmed
  };
  for (const auto& c : cases) EXPECT_EQ(ParsePairs(c.in), c.want) << c.in;
}

TEST(DigestAuthParams, NeedsTheExactScheme) {
  EXPECT_EQ(DigestAuthParams(R"(Digest username="a", nc=1)"),
            (Pairs{{"username", "a"}, {"nc", "1"}}));
  // "Digest" alone is refused because no blank follows it, even though the scheme name matches.
  for (std::string_view bad : {"digest username=a", "Basic YWxhZGRpbg==", "Digest", ""}) {
    EXPECT_EQ(DigestAuthParams(bad), std::nullopt) << bad;
  }
}

TEST(Keys, RandomKeyIsSixteenBase64CharactersAndHIsMd5) {
  const std::string a = RandomKey(), b = RandomKey();
  EXPECT_EQ(a.size(), 16u);
  // The allowed set leaves out "=", so a padded key would fail here too.
  EXPECT_EQ(a.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"),
            std::string::npos);
  // Two draws of 96 random bits practically never coincide, so equality would mean that the source
  // repeats itself.
  EXPECT_NE(a, b);
  // The input is the user:realm:password text of the well-known RFC 2617 example.
  EXPECT_EQ(H("Mufasa:testrealm@host.com:Circle Of Life"), "939e7578ed9e3c518a452acee763bce9");
}

// An empty string and nullopt are different results: "urn:x" is valid but has no path to compare,
// while "/bad%zz" is no URI at all. "1a:b" fails because a scheme cannot begin with a digit, which
// leaves a colon in the first path segment.
TEST(UriPath, GivesTheDecodedPathOrRefuses) {
  const struct {
    std::string uri;
    std::optional<std::string> want;
  } cases[] = {
      {"/VIID/System/Register?x=1", "/VIID/System/Register"},
      {"/a%20b/c", "/a b/c"},
      {"http://10.0.0.1:8080/VIID/Faces#frag", "/VIID/Faces"},
      {"//host/p", "/p"},
      {"http://[::1]:80/p", "/p"},
      {"urn:x", ""},
      {"", ""},
      {"/bad%zz", std::nullopt},
      {"/bad%2", std::nullopt},
      {"1a:b", std::nullopt},
      {":x", std::nullopt},
      {"http://[::1/p", std::nullopt},
      {"http://h:8x/p", std::nullopt},
      {"/a\nb", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(UriPath(c.uri), c.want) << c.uri;
}

}  // namespace
}  // namespace morvane::httpauth
