#include "pkg/server/message_reader.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "pkg/strutil/strutil.h"

namespace morvane::server {
namespace {

MessageReader& Self(http_parser* p) { return *static_cast<MessageReader*>(p->data); }

// The smallest step by which a body read in place grows, and that of a body taken whole:
// most uploads of an admitted sender then come in one read.
constexpr size_t kMinBodyGrowth = 64 * 1024;
constexpr size_t kMinWholeBodyGrowth = 256 * 1024;

// A token character (RFC 9110): what a header name consists of.
bool IsTokenChar(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return c != '\0' && std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
}

bool IsToken(std::string_view name) {
  return !name.empty() && std::all_of(name.begin(), name.end(), IsTokenChar);
}

// The text without the blanks and tabs around it (a field value's optional white space).
std::string_view TrimBlanks(std::string_view s) {
  const size_t begin = s.find_first_not_of(" \t");
  if (begin == std::string_view::npos) return {};
  return s.substr(begin, s.find_last_not_of(" \t") - begin + 1);
}

}  // namespace

MessageReader::MessageReader(MessageLimits limits) : limits_(limits) {
  http_parser_settings_init(&settings_);
  settings_.on_url = &MessageReader::OnUrl;
  settings_.on_header_field = &MessageReader::OnHeaderField;
  settings_.on_header_value = &MessageReader::OnHeaderValue;
  settings_.on_headers_complete = &MessageReader::OnHeadersComplete;
  settings_.on_body = &MessageReader::OnBody;
  settings_.on_message_complete = &MessageReader::OnMessageComplete;
  Reset();
}

void MessageReader::Reset() {
  http_parser_init(&parser_, HTTP_REQUEST);
  parser_.data = this;
  request_ = Request{};
  target_.clear();
  last_was_value_ = true;
  head_scan_ = HeadScan::kStart;
  head_size_ = 0;
  body_limit_ = limits_.max_body_size;
  body_size_ = 0;
  head_done_ = false;
  in_place_ = false;
  whole_body_ = false;
  keep_alive_ = false;
  expects_continue_ = false;
  content_length_.reset();
  stopped_at_ = Event::kNeedMore;
  error_status_ = 0;
}

MessageReader::Event MessageReader::Feed(std::string_view data, size_t& used) {
  used = 0;
  if (error_status_ != 0) return Event::kError;
  // The parser takes a folded line as part of the line before it ("Transfer-Encoding:" folded
  // onto " chunked" reads as chunked), which a proxy need not: refused before it parses.
  if (!head_done_ && FoldsALine(data)) {
    error_status_ = 400;
    return Event::kError;
  }
  stopped_at_ = Event::kNeedMore;
  used = http_parser_execute(&parser_, &settings_, data.data(), data.size());
  const auto err = HTTP_PARSER_ERRNO(&parser_);
  if (err == HPE_PAUSED) {
    http_parser_pause(&parser_, 0);
    return stopped_at_;
  }
  if (err != HPE_OK) {
    if (error_status_ == 0) error_status_ = 400;
    return Event::kError;
  }
  // A message whose head or body ends exactly at the end of `data` is reported here.
  if (stopped_at_ != Event::kNeedMore) return stopped_at_;
  if (used != data.size() && !parser_.upgrade) {
    error_status_ = 400;
    return Event::kError;
  }
  return Event::kNeedMore;
}

bool MessageReader::FoldsALine(std::string_view data) {
  for (const char c : data) {
    switch (head_scan_) {
      case HeadScan::kStart:  // empty lines before the request line are allowed
        if (c != '\r' && c != '\n') head_scan_ = HeadScan::kLine;
        break;
      case HeadScan::kLine:
        if (c == '\n') head_scan_ = HeadScan::kLineStart;
        break;
      case HeadScan::kLineStart:
        if (c == ' ' || c == '\t') return true;
        head_scan_ = c == '\r' || c == '\n' ? HeadScan::kDone : HeadScan::kLine;
        break;
      case HeadScan::kDone:
        return false;
    }
  }
  return false;
}

int MessageReader::CountHead(size_t n) {
  head_size_ += n;
  if (head_size_ > limits_.max_head_size) {
    error_status_ = 431;
    return -1;
  }
  return 0;
}

// The head's callbacks append at most max_head_size bytes in all; an allocation that fails
// there is still refused (503) rather than thrown through the C parser.
int MessageReader::OnUrl(http_parser* p, const char* at, size_t n) {
  auto& self = Self(p);
  if (self.CountHead(n) != 0) return -1;
  try {
    self.target_.append(at, n);
  } catch (const std::bad_alloc&) {
    self.error_status_ = 503;
    return -1;
  }
  return 0;
}

int MessageReader::OnHeaderField(http_parser* p, const char* at, size_t n) {
  auto& self = Self(p);
  if (self.CountHead(n) != 0) return -1;
  try {
    if (self.last_was_value_) {
      if (self.request_.headers.size() >= self.limits_.max_header_count) {
        self.error_status_ = 431;
        return -1;
      }
      self.request_.headers.push_back({});
      self.last_was_value_ = false;
    }
    self.request_.headers.back().name.append(at, n);
  } catch (const std::bad_alloc&) {
    self.error_status_ = 503;
    return -1;
  }
  return 0;
}

int MessageReader::OnHeaderValue(http_parser* p, const char* at, size_t n) {
  auto& self = Self(p);
  if (self.CountHead(n) != 0) return -1;
  self.last_was_value_ = true;
  try {
    if (!self.request_.headers.empty()) self.request_.headers.back().value.append(at, n);
  } catch (const std::bad_alloc&) {
    self.error_status_ = 503;
    return -1;
  }
  return 0;
}

int MessageReader::FinishHead() {
  // The parser itself refuses a repeated Content-Length and Content-Length beside
  // Transfer-Encoding; it reads "Content-Length : 5" as a length, which a proxy need not.
  if (parser_.http_major != 1) return 505;
  int codings = 0;
  for (const auto& field : request_.headers) {
    if (!IsToken(field.name)) return 400;
    if (!strutil::EqualFold(field.name, "Transfer-Encoding")) continue;
    // The parser takes "identity, chunked" (or "gzip, chunked") as chunked and sizes the
    // body by the last coding alone.
    if (++codings > 1) return 400;
    if (!strutil::EqualFold(TrimBlanks(field.value), "chunked")) return 501;
  }
  const bool http11 = parser_.http_minor >= 1;
  if (http11 && !request_.Header("Host")) return 400;
  request_.method = http_method_str(static_cast<http_method>(parser_.method));
  request_.target = std::move(target_);
  const std::string_view target = request_.target;
  const size_t end = target.find('#');
  const std::string_view without_fragment = target.substr(0, end);
  const size_t q = without_fragment.find('?');
  request_.path = std::string(without_fragment.substr(0, q));
  if (q != std::string_view::npos) request_.query = std::string(without_fragment.substr(q + 1));
  keep_alive_ = http_should_keep_alive(&parser_) != 0;
  if (auto expect = request_.Header("Expect"); expect && http11) {
    expects_continue_ = strutil::EqualFold(*expect, "100-continue");
  }
  if ((parser_.flags & F_CHUNKED) == 0 && parser_.content_length != ULLONG_MAX) {
    content_length_ = parser_.content_length;
  }
  return 0;
}

int MessageReader::OnHeadersComplete(http_parser* p) {
  auto& self = Self(p);
  try {
    if (const int refused = self.FinishHead(); refused != 0) {
      self.error_status_ = refused;
      return -1;
    }
  } catch (const std::bad_alloc&) {
    self.error_status_ = 503;
    return -1;
  }
  self.stopped_at_ = Event::kHead;
  self.head_done_ = true;
  http_parser_pause(p, 1);
  return 0;
}

bool MessageReader::LimitBody(uint64_t max_body, bool whole) {
  body_limit_ = max_body;
  whole_body_ = whole;
  if (content_length_ && *content_length_ > body_limit_) {
    error_status_ = 413;
    return false;
  }
  return true;
}

int MessageReader::OnBody(http_parser* p, const char* at, size_t n) {
  auto& self = Self(p);
  self.body_size_ += n;
  if (self.body_size_ > self.body_limit_) {
    self.error_status_ = 413;
    return -1;
  }
  if (self.in_place_) return 0;  // read where it belongs already
  try {
    self.StoreBody(at, n);
  } catch (const std::bad_alloc&) {
    self.error_status_ = 503;
    return -1;
  }
  return 0;
}

// Bytes that came through the caller's buffer: they go to their place in the body, which
// grows (by doubling, as a string does) only as far as they reach. A body taken whole gets
// the capacity of its declared length first, so that it never moves.
void MessageReader::StoreBody(const char* at, size_t n) {
  std::string& body = request_.body;
  const size_t from = body_size_ - n;
  if (body.size() < body_size_) {
    if (whole_body_ && content_length_) ReserveBody(*content_length_);
    body.resize(body_size_);
  }
  std::memcpy(body.data() + from, at, n);
}

void MessageReader::ReserveBody(uint64_t size) {
  std::string& body = request_.body;
  if (body.capacity() < size + kBodySlack) body.reserve(static_cast<size_t>(size) + kBodySlack);
}

char* MessageReader::BodyRoom(size_t& room) {
  room = 0;
  if (!reading_body() || !content_length_) return nullptr;
  const uint64_t length = *content_length_;
  if (body_size_ >= length) return nullptr;
  std::string& body = request_.body;
  if (body.size() <= body_size_) {
    const uint64_t step =
        std::max<uint64_t>(whole_body_ ? kMinWholeBodyGrowth : kMinBodyGrowth, body_size_);
    const size_t target = body_size_ + static_cast<size_t>(std::min(step, length - body_size_));
    // A body taken whole has its capacity from the start, so its steps never move it; the
    // last step of any other makes room for the slack too.
    if (whole_body_ || target == length) ReserveBody(length);
    body.resize(target);
  }
  room = body.size() - body_size_;
  return body.data() + body_size_;
}

MessageReader::Event MessageReader::FeedBody(size_t n) {
  in_place_ = true;
  size_t used = 0;
  const Event event = Feed(std::string_view(request_.body.data() + body_size_, n), used);
  in_place_ = false;
  return event;
}

int MessageReader::OnMessageComplete(http_parser* p) {
  auto& self = Self(p);
  self.request_.body.resize(self.body_size_);  // never grows here: drops room not filled
  self.stopped_at_ = Event::kMessage;
  http_parser_pause(p, 1);
  return 0;
}

}  // namespace morvane::server
