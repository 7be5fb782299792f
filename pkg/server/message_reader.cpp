#include "pkg/server/message_reader.h"

#include <cstring>

#include "pkg/strutil/strutil.h"

namespace morvane::server {
namespace {

MessageReader& Self(http_parser* p) { return *static_cast<MessageReader*>(p->data); }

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
  head_size_ = 0;
  body_size_ = 0;
  head_done_ = false;
  in_place_ = false;
  sized_ = false;
  keep_alive_ = false;
  expects_continue_ = false;
  content_length_.reset();
  stopped_at_ = Event::kNeedMore;
  error_status_ = 0;
}

MessageReader::Event MessageReader::Feed(std::string_view data, size_t& used) {
  used = 0;
  if (error_status_ != 0) return Event::kError;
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

int MessageReader::CountHead(size_t n) {
  head_size_ += n;
  if (head_size_ > limits_.max_head_size) {
    error_status_ = 431;
    return -1;
  }
  return 0;
}

int MessageReader::OnUrl(http_parser* p, const char* at, size_t n) {
  auto& self = Self(p);
  if (self.CountHead(n) != 0) return -1;
  self.target_.append(at, n);
  return 0;
}

int MessageReader::OnHeaderField(http_parser* p, const char* at, size_t n) {
  auto& self = Self(p);
  if (self.CountHead(n) != 0) return -1;
  if (self.last_was_value_) {
    if (self.request_.headers.size() >= self.limits_.max_header_count) {
      self.error_status_ = 431;
      return -1;
    }
    self.request_.headers.push_back({});
    self.last_was_value_ = false;
  }
  self.request_.headers.back().name.append(at, n);
  return 0;
}

int MessageReader::OnHeaderValue(http_parser* p, const char* at, size_t n) {
  auto& self = Self(p);
  if (self.CountHead(n) != 0) return -1;
  self.last_was_value_ = true;
  if (!self.request_.headers.empty()) self.request_.headers.back().value.append(at, n);
  return 0;
}

void MessageReader::FinishHead() {
  request_.method = http_method_str(static_cast<http_method>(parser_.method));
  request_.target = std::move(target_);
  const std::string_view target = request_.target;
  const size_t end = target.find('#');
  const std::string_view without_fragment = target.substr(0, end);
  const size_t q = without_fragment.find('?');
  request_.path = std::string(without_fragment.substr(0, q));
  if (q != std::string_view::npos) request_.query = std::string(without_fragment.substr(q + 1));
  keep_alive_ = http_should_keep_alive(&parser_) != 0;
  if (auto expect = request_.Header("Expect")) {
    expects_continue_ = strutil::EqualFold(*expect, "100-continue");
  }
  if ((parser_.flags & F_CHUNKED) == 0 && parser_.content_length != ULLONG_MAX) {
    content_length_ = parser_.content_length;
  }
}

int MessageReader::OnHeadersComplete(http_parser* p) {
  auto& self = Self(p);
  self.FinishHead();
  if (self.content_length_ && *self.content_length_ > self.limits_.max_body_size) {
    self.error_status_ = 413;
    return -1;
  }
  self.stopped_at_ = Event::kHead;
  self.head_done_ = true;
  http_parser_pause(p, 1);
  return 0;
}

int MessageReader::OnBody(http_parser* p, const char* at, size_t n) {
  auto& self = Self(p);
  self.body_size_ += n;
  if (self.body_size_ > self.limits_.max_body_size) {
    self.error_status_ = 413;
    return -1;
  }
  if (self.in_place_) return 0;  // read where it belongs already
  if (self.sized_) {
    std::memcpy(self.request_.body.data() + (self.body_size_ - n), at, n);
    return 0;
  }
  // A declared length is reserved when the first piece arrives, after the head was admitted.
  if (self.request_.body.empty() && self.content_length_) {
    self.request_.body.reserve(static_cast<size_t>(*self.content_length_));
  }
  self.request_.body.append(at, n);
  return 0;
}

char* MessageReader::BodyRoom(size_t& room) {
  room = 0;
  if (!head_done_ || !content_length_ || stopped_at_ == Event::kMessage || error_status_ != 0) {
    return nullptr;
  }
  const size_t length = static_cast<size_t>(*content_length_);
  if (body_size_ >= length) return nullptr;
  // Past the head the body's length was admitted; until now it held the bytes appended so far.
  if (!sized_) {
    request_.body.resize(length);
    sized_ = true;
  }
  room = length - body_size_;
  return request_.body.data() + body_size_;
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
  self.stopped_at_ = Event::kMessage;
  http_parser_pause(p, 1);
  return 0;
}

}  // namespace morvane::server
