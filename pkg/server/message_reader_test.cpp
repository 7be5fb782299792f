#include "pkg/server/message_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace morvane::server {
namespace {

// Feeds a whole head, as a connection does (the reader may stop before its last byte).
void FeedHead(MessageReader& reader, std::string_view head) {
  size_t used = 0;
  ASSERT_EQ(reader.Feed(head, used), MessageReader::Event::kHead);
  head.remove_prefix(used);
  if (!head.empty()) {
    ASSERT_EQ(reader.Feed(head, used), MessageReader::Event::kNeedMore);
    ASSERT_EQ(used, head.size());
  }
}

// A head that declares 256 MB, then 40 KB of its body: the reader must hold about what came,
// whether the bytes are read straight into the body or pass through the caller's buffer.
TEST(MessageReader, ABodyGrowsWithTheBytesThatCameNotWithItsDeclaredLength) {
  const std::string head = "POST /x HTTP/1.1\r\nHost: t\r\nContent-Length: 268435456\r\n\r\n";
  const size_t arrived = 40 * 1024;
  for (const bool in_place : {true, false}) {
    SCOPED_TRACE(in_place ? "read in place" : "through the read buffer");
    MessageReader reader({});
    FeedHead(reader, head);
    ASSERT_TRUE(reader.LimitBody(1ull << 30));
    size_t used = 0;
    const std::string piece(4096, 'x');
    for (size_t got = 0; got < arrived; got += piece.size()) {
      if (in_place) {
        size_t room = 0;
        char* at = reader.BodyRoom(room);
        ASSERT_NE(at, nullptr);
        ASSERT_GE(room, piece.size());
        std::memcpy(at, piece.data(), piece.size());
        ASSERT_EQ(reader.FeedBody(piece.size()), MessageReader::Event::kNeedMore);
      } else {
        ASSERT_EQ(reader.Feed(piece, used), MessageReader::Event::kNeedMore);
      }
    }
    EXPECT_LT(reader.head().body.capacity(), 4 * arrived);
  }
}

// However the body's buffer grew on the way, the request holds exactly the bytes sent.
TEST(MessageReader, ABodyReadInMixedWaysHoldsExactlyItsBytes) {
  std::string body(300 * 1000, '\0');
  for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>('a' + i % 26);
  MessageReader reader({});
  FeedHead(reader, "POST /x HTTP/1.1\r\nHost: t\r\nContent-Length: " + std::to_string(body.size()) +
                       "\r\n\r\n");
  size_t used = 0;
  size_t sent = 0;
  auto event = MessageReader::Event::kNeedMore;
  for (int turn = 0; event == MessageReader::Event::kNeedMore; ++turn) {
    if (turn % 2 == 0) {
      size_t room = 0;
      char* at = reader.BodyRoom(room);
      ASSERT_NE(at, nullptr);
      const size_t n = std::min({room, body.size() - sent, size_t{50000}});
      std::memcpy(at, body.data() + sent, n);
      sent += n;
      event = reader.FeedBody(n);
    } else {
      const size_t n = std::min(body.size() - sent, size_t{7000});
      event = reader.Feed(std::string_view(body).substr(sent, n), used);
      sent += n;
    }
  }
  ASSERT_EQ(event, MessageReader::Event::kMessage);
  EXPECT_EQ(reader.TakeRequest().body, body);
}

// A body taken whole (an admitted sender's) never moves while it fills, so none of it is
// copied on the way; every body ends with the parser's slack after its bytes, so that the
// JSON reader can read it in place.
TEST(MessageReader, AnAdmittedBodyNeverMovesAndEveryBodyEndsWithTheParsersSlack) {
  const std::string body(300 * 1000, 'b');
  for (const bool whole : {true, false}) {
    SCOPED_TRACE(whole ? "taken whole" : "grown as it comes");
    MessageReader reader({});
    FeedHead(reader, "POST /x HTTP/1.1\r\nHost: t\r\nContent-Length: " +
                         std::to_string(body.size()) + "\r\n\r\n");
    ASSERT_TRUE(reader.LimitBody(1ull << 30, whole));
    size_t used = 0;
    ASSERT_EQ(reader.Feed(std::string_view(body).substr(0, 5000), used),
              MessageReader::Event::kNeedMore);
    const char* first = reader.head().body.data();
    size_t sent = 5000;
    int moves = 0;
    auto event = MessageReader::Event::kNeedMore;
    while (event == MessageReader::Event::kNeedMore) {
      size_t room = 0;
      char* at = reader.BodyRoom(room);
      ASSERT_NE(at, nullptr);
      if (reader.head().body.data() != first) ++moves;
      first = reader.head().body.data();
      const size_t n = std::min({room, body.size() - sent, size_t{16384}});
      std::memcpy(at, body.data() + sent, n);
      sent += n;
      event = reader.FeedBody(n);
    }
    ASSERT_EQ(event, MessageReader::Event::kMessage);
    if (whole) {
      EXPECT_EQ(moves, 0);
    }
    Request request = reader.TakeRequest();
    EXPECT_EQ(request.body, body);
    EXPECT_GE(request.body.capacity(), body.size() + kBodySlack);
  }
}

// What the reader says of a whole request given in pieces of `piece` bytes: the status it
// refuses with, or 0 when it reads the message.
int StatusOf(std::string_view request, size_t piece) {
  MessageReader reader({});
  while (!request.empty()) {
    size_t used = 0;
    const auto event = reader.Feed(request.substr(0, piece), used);
    request.remove_prefix(used);
    if (event == MessageReader::Event::kError) return reader.error_status();
    if (event == MessageReader::Event::kMessage) return 0;
  }
  return -1;  // incomplete
}

// Heads that a proxy in front could read otherwise than this reader does, whole and byte by
// byte (a fold whose line feed and blank arrive in different reads is still a fold).
TEST(MessageReader, FoldsOtherCodingsAndOtherVersionsAreRefused) {
  const std::string post = "POST /x HTTP/1.1\r\nHost: t\r\n";
  const std::string chunk = "\r\n\r\n5\r\nhello\r\n0\r\n\r\n";
  const struct {
    const char* name;
    std::string request;
    int status;
  } cases[] = {
      {"chunked", post + "Transfer-Encoding: chunked" + chunk, 0},
      {"chunked in capitals, with blanks", post + "Transfer-Encoding:  CHUNKED " + chunk, 0},
      {"Transfer-Encoding folded onto the next line",
       post + "Transfer-Encoding:\r\n chunked" + chunk, 400},
      {"a value folded with a tab", post + "X-Note: a\r\n\tb\r\nContent-Length: 0\r\n\r\n", 400},
      {"Host folded", "GET /x HTTP/1.1\r\nHost: a\r\n  b\r\n\r\n", 400},
      {"a blank line start after the request line", "GET /x HTTP/1.1\r\n Host: a\r\n\r\n", 400},
      {"identity before chunked", post + "Transfer-Encoding: identity, chunked" + chunk, 501},
      {"gzip before chunked", post + "Transfer-Encoding: gzip, chunked" + chunk, 501},
      {"chunked twice in one field", post + "Transfer-Encoding: chunked, chunked" + chunk, 501},
      {"chunked in two fields",
       post + "Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked" + chunk, 400},
      {"gzip alone", post + "Transfer-Encoding: gzip\r\n\r\nhello", 501},
      {"HTTP/2.0", "GET /x HTTP/2.0\r\nHost: t\r\n\r\n", 505},
      {"HTTP/0.9", "GET /x HTTP/0.9\r\nHost: t\r\n\r\n", 505},
      {"HTTP/1.0", "GET /x HTTP/1.0\r\n\r\n", 0},
      {"empty lines before the request line", "\r\n\r\nGET /x HTTP/1.1\r\nHost: t\r\n\r\n", 0},
      // Blanks and tabs in a body are the body's.
      {"a body with line starts of blanks", post + "Content-Length: 8\r\n\r\na\n b\n\tc\n", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(StatusOf(c.request, c.request.size()), c.status) << c.name;
    EXPECT_EQ(StatusOf(c.request, 1), c.status) << c.name << ", byte by byte";
  }
}

}  // namespace
}  // namespace morvane::server
