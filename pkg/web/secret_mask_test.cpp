#include "pkg/web/secret_mask.h"

#include <gtest/gtest.h>

namespace morvane::web {
namespace {

TEST(MaskSecrets, HidesSecretValuesInEveryBodyKind) {
  struct Case {
    const char* in;
    const char* want;
  };
  const Case cases[] = {
      // JSON: strings, numbers, names in any case, escaped quotes inside the value.
      {R"({"username":"admin","password":"p\"w"})", R"({"username":"admin","password":"***"})"},
      {R"({"Old_Password" : 123456, "x": 1})", R"({"Old_Password" : "***", "x": 1})"},
      {R"([{"jwt_secret":"s1"},{"Authorization":"Bearer abc"}])",
       R"([{"jwt_secret":"***"},{"Authorization":"***"}])"},
      {R"({"cascade":{"passwd":"in-a-nested-object"}})", R"({"cascade":{"passwd":"***"}})"},
      // An excerpt cut inside the secret value.
      {R"({"user":"a","token":"eyJhbGciOiJIUzI1Ni)", R"({"user":"a","token":"***")"},
      // A value that merely mentions a secret word is kept.
      {R"({"msg":"password changed"})", R"({"msg":"password changed"})"},
      // keys are matched as the reader decodes them, escapes and all
      {R"({"pass\u0077ord":"hunter2","t\u006Fken":1})",
       R"({"pass\u0077ord":"***","t\u006Fken":"***"})"},
      {R"({"\u0070wd":"hunter2","pass\u00e9":"x"})", R"({"\u0070wd":"***","pass\u00e9":"x"})"},
      // Forms.
      {"username=admin&password=hunter2&x=1", "username=admin&password=***&x=1"},
      {"pass%77ord=hunter2", "pass%77ord=***"},
      {"--B\r\nContent-Disposition: form-data; name=\"password\"\r\n\r\nhunter2\r\n--B--",
       "--B\r\nContent-Disposition: form-data; name=\"password\"\r\n\r\n***\r\n--B--"},
      {"--B\r\nContent-Disposition: form-data; name=\"user\"\r\n\r\nadmin\r\n--B--",
       "--B\r\nContent-Disposition: form-data; name=\"user\"\r\n\r\nadmin\r\n--B--"},
      // Plain text is left alone.
      {"just text = fine", "just text = fine"},
  };
  for (const auto& tc : cases) {
    EXPECT_EQ(MaskSecrets(tc.in), tc.want) << tc.in;
  }
}

}  // namespace
}  // namespace morvane::web
