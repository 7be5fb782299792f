// Incremental reader of HTTP/1.x requests: bytes in, one request at a time out.
//
// The reader stops at two points of each message so that the connection can decide before it
// spends memory: once the head (request line and headers) is complete, and once the whole
// message is. A request refused at its head never has its body buffered, and a body's buffer
// grows with the bytes that arrive, never to its declared length ahead of them. Limits are
// checked as bytes arrive: a head over its size or field count ends with 431, a declared or
// received body over its limit with 413, a failed allocation with 503, any other malformed
// input with 400.
//
// A body is read with kBodySlack bytes of spare capacity after its end, so that the JSON
// reader, which reads a little past the text, parses it where it lies instead of copying it.
//
// Framing is strict, so that a proxy in front cannot read a request other than this reader
// does: a blank (or any character outside a token) in a header name, a header line folded
// onto the next (obs-fold), a repeated Content-Length, Content-Length beside
// Transfer-Encoding, a repeated Transfer-Encoding and an HTTP/1.1 request without Host are
// refused with 400; a Transfer-Encoding other than exactly "chunked" with 501 (the only coding
// this reader knows); a request line of another major version than 1 with 505.
//
// Thread-safety: none; one reader belongs to one connection and is used by one thread at a
// time.
#pragma once

#include <http_parser.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "pkg/server/http.h"

namespace morvane::server {

// Spare capacity kept after a body's bytes (the JSON parser's padding).
inline constexpr size_t kBodySlack = 64;

struct MessageLimits {
  size_t max_body_size = 256ull * 1024 * 1024;  // unless LimitBody says otherwise
  size_t max_head_size = 64 * 1024;             // request line and every header together
  size_t max_header_count = 100;
};

class MessageReader {
 public:
  enum class Event {
    kNeedMore,  // every byte given was used; give more
    kHead,      // the head is complete: see head(); Feed on to read the body
    kMessage,   // the message is complete: see TakeRequest(); Reset before the next one
    kError,     // the input is refused: see error_status(); the connection must close
  };

  explicit MessageReader(MessageLimits limits);

  MessageReader(const MessageReader&) = delete;
  MessageReader& operator=(const MessageReader&) = delete;

  // Parses from `data`; `used` is set to the number of bytes taken. Stops after the head and
  // after the message: bytes past those points are left for the next call.
  Event Feed(std::string_view data, size_t& used);

  // The request read so far: its head after kHead, whole after kMessage.
  Request& head() { return request_; }
  Request TakeRequest() { return std::move(request_); }

  // Whether the client asked for the connection to stay open (valid after kHead).
  bool keep_alive() const { return keep_alive_; }
  // Whether an HTTP/1.1 client waits for "100 Continue" before it sends its body (valid after
  // kHead; never for HTTP/1.0, which has no interim replies).
  bool expects_continue() const { return expects_continue_; }
  // The declared body length, or nullopt for a chunked body or none (valid after kHead).
  std::optional<uint64_t> content_length() const { return content_length_; }
  // True from kHead on (also after an error in the body).
  bool head_complete() const { return head_done_; }
  // True from kHead until kMessage or kError: the body is being read.
  bool reading_body() const {
    return head_done_ && stopped_at_ != Event::kMessage && !error_status_;
  }

  // After kHead: the largest body of this message (MessageLimits::max_body_size until then).
  // False, with error_status() 413, when the declared length is larger. With `whole`, for a
  // sender the head check admitted, a declared body is given the capacity of its whole length
  // when its first bytes arrive, so that it is never copied as it grows (see BodyRoom).
  bool LimitBody(uint64_t max_body, bool whole = false);
  // The body limit of this message.
  uint64_t body_limit() const { return body_limit_; }

  // While a declared body is being read: the free part of the request's body, where the next
  // `room` bytes of it may be read directly (FeedBody then takes them); nullptr otherwise.
  // The body grows by at most what it already holds (at least 64 KiB) at a time, so that the
  // memory it fills follows the bytes that came; only a body taken whole (LimitBody) holds
  // the capacity of its declared length ahead of them, which stays unused address space until
  // bytes fill it. Throws std::bad_alloc when it cannot grow.
  char* BodyRoom(size_t& room);
  // Takes `n` bytes that were read into BodyRoom(); returns kNeedMore, kMessage or kError.
  Event FeedBody(size_t n);

  // After kError: 400, 413, 431, 501, 503 or 505.
  int error_status() const { return error_status_; }

  // Starts the next message; bytes not yet fed are the caller's to keep.
  void Reset();

 private:
  static int OnUrl(http_parser* p, const char* at, size_t n);
  static int OnHeaderField(http_parser* p, const char* at, size_t n);
  static int OnHeaderValue(http_parser* p, const char* at, size_t n);
  static int OnHeadersComplete(http_parser* p);
  static int OnBody(http_parser* p, const char* at, size_t n);
  static int OnMessageComplete(http_parser* p);
  int CountHead(size_t n);
  // Follows the head's line starts through `data`; true when a line of the head begins with a
  // blank or a tab, which continues (folds) the line before it.
  bool FoldsALine(std::string_view data);
  // Returns 0, or the status that refuses the head.
  int FinishHead();
  void StoreBody(const char* at, size_t n);
  // Gives the body the capacity of `size` bytes and the slack after them.
  void ReserveBody(uint64_t size);

  const MessageLimits limits_;
  http_parser parser_{};
  http_parser_settings settings_{};
  Request request_;
  std::string target_;
  bool last_was_value_ = true;
  // Where the head's bytes fed so far end: before the request line, inside a line, right
  // after a line feed, or past the blank line that ends the head.
  enum class HeadScan { kStart, kLine, kLineStart, kDone };
  HeadScan head_scan_ = HeadScan::kStart;
  size_t head_size_ = 0;
  uint64_t body_limit_ = 0;
  size_t body_size_ = 0;  // bytes of the body received; request_.body may be larger (BodyRoom)
  bool head_done_ = false;
  bool in_place_ = false;    // the body's bytes are read into it: OnBody only counts them
  bool whole_body_ = false;  // a declared body gets its whole capacity at its first bytes
  bool keep_alive_ = false;
  bool expects_continue_ = false;
  std::optional<uint64_t> content_length_;
  Event stopped_at_ = Event::kNeedMore;
  int error_status_ = 0;
};

}  // namespace morvane::server
