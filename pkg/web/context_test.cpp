/*
 * Drives a Context directly over a fake responder, without an engine or a socket. The cases cover
 * query values and integer parsing, multipart forms, server-sent events and a client that leaves
 * in mid-stream. The fake records the chunks written and can refuse writes after a set number,
 * which makes the disconnect repeatable.
 */
#include "pkg/web/context.h"

#include <gtest/gtest.h>

#include "pkg/web/webtest.h"

namespace morvane::web {
namespace {

using webtest::FakeResponder;
using webtest::MakeRequest;

TEST(Context, QueryValuesAreDecodedAndIntegersChecked) {
  auto request = MakeRequest(
      "GET",
      "/x?name=a+b%21&page=3&neg=-2&empty=&bad=1.5&big=99999999999999999999&dup=1&dup=2&flag");
  FakeResponder responder;
  Context c(request, responder, "/x");
  EXPECT_EQ(c.Query("name"), "a b!");
  EXPECT_EQ(c.Query("dup"), "1");
  // A key without "=" is present with empty text, which GetQuery tells apart from an absent key.
  EXPECT_EQ(c.GetQuery("flag"), std::optional<std::string>(""));
  EXPECT_EQ(c.GetQuery("absent"), std::nullopt);
  EXPECT_EQ(c.DefaultQuery("absent", "d"), "d");
  // The fallback replaces only an absent key, not an empty value.
  EXPECT_EQ(c.DefaultQuery("empty", "d"), "");

  struct Case {
    const char* key;
    std::optional<int64_t> want;  // nullopt: an error
  };
  // "name" has no digits, "bad" has text left after the 1, and "big" has twenty digits, more than
  // int64_t holds.
  const Case cases[] = {{"page", 3},          {"neg", -2},           {"empty", 0},
                        {"absent", 0},        {"bad", std::nullopt}, {"name", std::nullopt},
                        {"big", std::nullopt}};
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.key);
    auto got = c.QueryInt(tc.key);
    ASSERT_EQ(got.has_value(), tc.want.has_value());
    if (tc.want) {
      EXPECT_EQ(*got, *tc.want);
    }
  }
  EXPECT_EQ(c.QueryInt("bad").error().text(), "strconv.ParseInt: parsing \"1.5\": invalid syntax");
}

TEST(Context, MultipartFormFileAndFields) {
  const std::string body =
      "--XyZ\r\n"
      "Content-Disposition: form-data; name=\"note\"\r\n\r\n"
      "hello\r\n"
      "--XyZ\r\n"
      "Content-Disposition: form-data; name=\"file\"; filename=\"devices.csv\"\r\n"
      "Content-Type: text/csv\r\n\r\n"
      "a,b\r\n1,2\r\n"
      "--XyZ--\r\n";
  auto request =
      MakeRequest("POST", "/import", {{"Content-Type", "multipart/form-data; boundary=XyZ"}}, body);
  FakeResponder responder;
  Context c(request, responder, "/import");
  auto file = c.FormFile("file");
  ASSERT_TRUE(file) << file.error().text();
  EXPECT_EQ(file->filename, "devices.csv");
  EXPECT_EQ(file->content_type, "text/csv");
  // The line break before the closing boundary belongs to the boundary, so the data ends at "2".
  EXPECT_EQ(file->data, "a,b\r\n1,2");
  EXPECT_EQ(c.PostForm("note"), "hello");
  EXPECT_FALSE(c.FormFile("note"));  // a plain field is not a file
  EXPECT_FALSE(c.FormFile("other"));

  // Half the body ends inside the headers of the file part, before any closing boundary.
  auto cut = MakeRequest("POST", "/import", {{"Content-Type", "multipart/form-data; boundary=XyZ"}},
                         body.substr(0, body.size() / 2));
  Context truncated(cut, responder, "/import");
  EXPECT_FALSE(truncated.FormFile("file"));
}

TEST(Context, ServerSentEventsKeepOneFieldPerLine) {
  auto request = MakeRequest("GET", "/events");
  FakeResponder responder;
  {
    Context c(request, responder, "/events");
    EXPECT_TRUE(c.SSEvent("progress", "{\"current\":1}"));
    // The event name is cut at its first line break, so it cannot add a data line of its own; a
    // line break in the data starts a new data line instead.
    EXPECT_TRUE(c.SSEvent("evil\r\ndata:forged", "line1\nline2"));
  }
  EXPECT_EQ(responder.Header("Content-Type"), "text/event-stream");
  ASSERT_EQ(responder.chunks.size(), 2u);
  EXPECT_EQ(responder.chunks[0], "event:progress\ndata:{\"current\":1}\n\n");
  EXPECT_EQ(responder.chunks[1], "event:evil\ndata:line1\ndata:line2\n\n");
}

TEST(Context, StreamStopsWhenTheClientIsGone) {
  auto request = MakeRequest("GET", "/stream");
  FakeResponder responder;
  responder.writes_before_gone = 2;
  Context c(request, responder, "/stream");
  int steps = 0;
  const bool gone = c.Stream([&](server::StreamWriter& w) {
    ++steps;
    w.Write("tick");
    return steps < 100;
  });
  EXPECT_TRUE(gone);
  // Two writes succeed and the third fails; the loop sees this only after step 3 returns, so there
  // are three steps but two chunks.
  EXPECT_EQ(steps, 3);
  EXPECT_EQ(responder.chunks.size(), 2u);
  EXPECT_TRUE(c.Done());
  ASSERT_FALSE(c.Err());
  EXPECT_EQ(c.Err().error().text(), "context canceled");
  // The stream is still held, but it refuses the write because the client is already marked as
  // gone.
  EXPECT_FALSE(c.SSEvent("x", "y"));
}

}  // namespace
}  // namespace morvane::web
