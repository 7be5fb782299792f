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

}  // namespace
}  // namespace morvane::server
