/*
 * Carries one request through its handler chain and sends its reply. Run starts the chain and Next
 * advances a shared index, so a handler may run the rest of the chain itself and then continue.
 * Replies pass through the current writer, and the sending methods do nothing once it reports a
 * reply, so the first one wins. Query and form data are parsed on first use and kept. A failed
 * stream write or a stream that cannot be opened sets client_gone_, which Done(), Err() and
 * Stream() report.
 */
#include "pkg/web/context.h"

#include <charconv>

#include "pkg/strutil/strutil.h"
#include "pkg/web/content_type.h"
#include "pkg/web/sse.h"
#include "pkg/web/urlpath.h"

namespace morvane::web {
namespace {

constexpr std::string_view kJSONType = "application/json; charset=utf-8";
constexpr std::string_view kTextType = "text/plain; charset=utf-8";

// Escapes each character once, quotes included, so the result can stand inside a quoted attribute
// as well as in text.
std::string EscapeHTML(std::string_view s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&':
        out.append("&amp;");
        break;
      case '<':
        out.append("&lt;");
        break;
      case '>':
        out.append("&gt;");
        break;
      case '"':
        out.append("&#34;");
        break;
      case '\'':
        out.append("&#39;");
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

}  // namespace

// Remembers a failed write so that Done() and Stream() learn that the client is gone.
class Context::TrackedStream final : public server::StreamWriter {
 public:
  // gone is the context's own client_gone_, held by reference, so the context must outlive this
  // writer.
  TrackedStream(std::unique_ptr<server::StreamWriter> inner, bool& gone)
      : inner_(std::move(inner)), gone_(gone) {}
  bool Write(std::string_view data) override {
    // A failure is final: later writes are refused here and no longer reach the inner writer.
    if (gone_) return false;
    if (!inner_->Write(data)) gone_ = true;
    return !gone_;
  }
  bool Closed() const override { return gone_ || inner_->Closed(); }

 private:
  std::unique_ptr<server::StreamWriter> inner_;
  bool& gone_;
};

Context::Context(server::Request& request, server::Responder& responder, std::string decoded_path)
    : request_(request),
      transport_(responder),
      writer_(&responder),
      path_(std::move(decoded_path)) {}

Context::~Context() = default;

std::optional<std::string> Context::GetQuery(std::string_view key) const {
  // Parsed once and cached in a mutable member, so even this const method writes to the context.
  if (!query_) query_ = ParseQuery(request_.query);
  for (const auto& [k, v] : *query_) {
    if (k == key) return v;
  }
  return std::nullopt;
}

std::string Context::Query(std::string_view key) const { return GetQuery(key).value_or(""); }

std::string Context::DefaultQuery(std::string_view key, std::string_view fallback) const {
  auto value = GetQuery(key);
  return value ? std::move(*value) : std::string(fallback);
}

// Text must be an integer to its last character: "12" gives 12, while "1.5" stops at the dot and
// is invalid syntax.
Result<int64_t> Context::QueryInt(std::string_view key) const {
  const std::string text = Query(key);
  if (text.empty()) return 0;
  int64_t value = 0;
  const char* begin = text.data();
  const char* end = text.data() + text.size();
  // from_chars accepts a leading minus but no plus, so the plus is skipped first.
  if (*begin == '+') ++begin;
  const auto [ptr, ec] = std::from_chars(begin, end, value);
  if (ec == std::errc::result_out_of_range) {
    return Errorf("strconv.ParseInt: parsing \"{}\": value out of range", text);
  }
  if (ec != std::errc() || ptr != end || begin == end) {
    return Errorf("strconv.ParseInt: parsing \"{}\": invalid syntax", text);
  }
  return value;
}

std::string Context::Param(std::string_view name) const {
  for (const auto& p : params_) {
    if (p.key == name) return p.value;
  }
  return {};
}

std::string Context::GetHeader(std::string_view name) const {
  return std::string(request_.Header(name).value_or(""));
}

// Parses the body at most once with success. A multipart error leaves form_ unset, so the next
// call parses again and fails the same way.
Status Context::ParseForm() {
  if (form_) return {};
  const std::string type = GetHeader("Content-Type");
  if (auto boundary = MultipartBoundary(type)) {
    auto parts = ParseMultipart(request_.body, *boundary);
    if (!parts) return Unexpected(parts.error());
    form_ = std::move(*parts);
    return {};
  }
  // Set even for a body that is no form, which marks the work as done and lets callers dereference
  // form_ after any success.
  form_.emplace();
  // Parameters such as "; charset=utf-8" are cut off before the comparison; without a semicolon
  // the whole text is used.
  const std::string_view media = std::string_view(type).substr(0, type.find(';'));
  if (strutil::EqualFold(media, "application/x-www-form-urlencoded")) {
    urlencoded_form_ = ParseQuery(request_.body);
  }
  return {};
}

Result<FormPart> Context::FormFile(std::string_view name) {
  // Checked here because ParseForm succeeds for other content types with an empty part list, which
  // would be reported as a missing file.
  if (!MultipartBoundary(GetHeader("Content-Type"))) {
    return Errorf("request Content-Type isn't multipart/form-data");
  }
  if (auto status = ParseForm(); !status) return Unexpected(status.error());
  for (const auto& part : *form_) {
    if (part.name == name && !part.filename.empty()) return part;
  }
  return Errorf("http: no such file");
}

// A body that cannot be parsed reads as empty text, just like a missing field. Parts with a
// filename are passed over; FormFile returns those.
std::string Context::PostForm(std::string_view name) {
  if (!ParseForm()) return {};
  for (const auto& [k, v] : urlencoded_form_) {
    if (k == name) return v;
  }
  for (const auto& part : *form_) {
    if (part.name == name && part.filename.empty()) return std::string(part.data);
  }
  return {};
}

void Context::Run(const HandlersChain* chain) {
  chain_ = chain;
  index_ = 0;
  Next();
}

void Context::Next() {
  while (!aborted_ && chain_ != nullptr && index_ < chain_->size()) {
    // The index moves on before the call, so a nested Next() starts at the following handler. In a
    // chain of three, if the first calls Next(), the other two run inside it, the index reaches 3
    // and the outer loop ends.
    const size_t current = index_++;
    (*chain_)[current](*this);
  }
}

void Context::Abort() { aborted_ = true; }

bool Context::IsAborted() const { return aborted_; }

void Context::Set(std::string key, std::any value) {
  // A second Set under the same key replaces the value in place, so a pointer from Value() then
  // refers to the new one.
  values_.insert_or_assign(std::move(key), std::move(value));
}

const std::any* Context::Value(std::string_view key) const {
  const auto it = values_.find(key);
  return it == values_.end() ? nullptr : &it->second;
}

void Context::Header(std::string name, std::string value) {
  reply_headers_.push_back({std::move(name), std::move(value)});
}

void Context::EnsureContentType(std::string_view type) {
  if (!server::FindHeader(reply_headers_, "Content-Type")) {
    reply_headers_.push_back({"Content-Type", std::string(type)});
  }
}

void Context::JSON(int status, std::string_view json) {
  Data(status, kJSONType, std::string(json));
}

void Context::Data(int status, std::string_view content_type, std::string body) {
  if (Written()) return;
  status_ = status;
  EnsureContentType(content_type);
  writer_->Send(server::Response{status, reply_headers_, std::move(body)});
}

// Unlike Data, adds no Content-Type. A header set on both the context and the response is sent
// twice, the context's first.
void Context::Reply(server::Response response) {
  if (Written()) return;
  status_ = response.status;
  server::HeaderList headers = reply_headers_;
  for (auto& h : response.headers) headers.push_back(std::move(h));
  response.headers = std::move(headers);
  writer_->Send(std::move(response));
}

void Context::String(int status, std::string_view text) {
  Data(status, kTextType, std::string(text));
}

void Context::File(const std::string& path) {
  // Tested before the file is opened, so no file is opened for a reply that cannot be sent.
  if (Written()) return;
  auto file = server::FileBody::Open(path);
  if (!file) return String(404, "404 page not found");
  SendFile(200, ContentTypeByExtension(path), std::move(*file));
}

void Context::SendFile(int status, std::string_view content_type, server::FileBody file) {
  if (Written()) return;
  status_ = status;
  EnsureContentType(content_type);
  writer_->SendFile(status, reply_headers_, std::move(file));
}

void Context::Redirect(int status, std::string_view location) {
  // Must come before Header, else a refused redirect would still leave a Location among the reply
  // headers.
  if (Written()) return;
  Header("Location", std::string(location));
  std::string body;
  // Other methods, such as POST, get the Location header with an empty body.
  if (Method() == "GET" || Method() == "HEAD") {
    body = "<a href=\"" + EscapeHTML(location) + "\">Moved</a>.\n";
  }
  Data(status, "text/html; charset=utf-8", std::move(body));
}

void Context::AbortWithStatus(int status) {
  // Comes before the Written() test so that the chain stops even when a reply has already gone
  // out.
  Abort();
  if (Written()) return;
  status_ = status;
  writer_->Send(server::Response{status, reply_headers_, {}});
}

void Context::AbortWithStatusJSON(int status, std::string_view json) {
  Abort();
  JSON(status, json);
}

server::StreamWriter* Context::OpenStream() {
  // Asked before Written(), so later calls get the open stream back although the reply has begun.
  if (stream_) return stream_.get();
  if (Written() || client_gone_) return nullptr;
  auto inner = writer_->Stream(status_, reply_headers_);
  if (!inner) {
    client_gone_ = true;
    return nullptr;
  }
  stream_ = std::make_unique<TrackedStream>(std::move(inner), client_gone_);
  return stream_.get();
}

// Client loss is noticed only between steps, so the step whose write failed still runs to its end.
// If another reply was already sent, no step runs and the result is false.
bool Context::Stream(const std::function<bool(server::StreamWriter&)>& step) {
  server::StreamWriter* stream = OpenStream();
  while (stream != nullptr && !client_gone_) {
    if (!step(*stream)) break;
  }
  return client_gone_;
}

std::unique_ptr<server::StreamWriter> Context::TakeStream() {
  if (stream_ || Written()) return nullptr;
  // Uses the transport and not writer_, because a hook may be gone while the caller still writes.
  // The stream is not tracked either: write failures after the handover do not reach Done().
  auto stream = transport_.Stream(status_, reply_headers_);
  if (!stream) client_gone_ = true;
  return stream;
}

std::unique_ptr<DeferredReply> Context::Defer() {
  if (Written()) return nullptr;
  auto later = writer_->Defer();
  if (!later) return nullptr;
  // Headers and values are copied, so the deferred reply does not depend on this context; what is
  // set here afterwards does not reach it.
  return std::make_unique<DeferredReply>(std::move(later), reply_headers_, values_);
}

bool Context::SSEvent(std::string_view event, std::string_view data) {
  // Headers can only be added before the stream opens. On a stream already opened by Stream(),
  // events go out under the headers it was opened with.
  if (!stream_) {
    EnsureContentType(kEventStreamType);
    Header("Cache-Control", "no-cache");
  }
  server::StreamWriter* stream = OpenStream();
  if (stream == nullptr) return false;
  return stream->Write(EventFrame(event, data));
}

std::optional<std::chrono::system_clock::time_point> Context::Deadline() const {
  return std::nullopt;
}

morvane::Status Context::Err() const {
  if (client_gone_) return Unexpected("context canceled");
  return {};
}

void Context::SetWriter(server::Responder* writer) {
  writer_ = writer != nullptr ? writer : &transport_;
}

}  // namespace morvane::web
