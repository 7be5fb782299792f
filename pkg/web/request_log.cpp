/*
 * Wraps the rest of the handler chain and writes one log line after it returns. When bodies are
 * recorded, a decorating responder stands in front of the context's writer while the chain runs
 * and copies the start of each body or stream write into a string that it shares with the streams
 * it opens. The request excerpt is copied before the chain runs, and both excerpts are masked only
 * when the line is built. An exception from the chain passes through: the previous writer is put
 * back, but no line is written.
 */
#include "pkg/web/request_log.h"

#include <any>
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "pkg/web/context.h"
#include "pkg/web/reply.h"
#include "pkg/web/secret_mask.h"
#include "pkg/web/trace.h"

namespace morvane::web {
namespace {

using Excerpt = std::shared_ptr<std::string>;

void Keep(const Excerpt& excerpt, std::string_view bytes) {
  excerpt->append(bytes.substr(0, kBodyExcerptBytes));
}

// Shares ownership of the excerpt, so a stream that is kept longer than the writer that opened it
// still appends to a live string.
class ExcerptStream final : public server::StreamWriter {
 public:
  ExcerptStream(std::unique_ptr<server::StreamWriter> inner, Excerpt excerpt)
      : inner_(std::move(inner)), excerpt_(std::move(excerpt)) {}
  bool Write(std::string_view data) override {
    Keep(excerpt_, data);
    return inner_->Write(data);
  }
  bool Closed() const override { return inner_->Closed(); }

 private:
  std::unique_ptr<server::StreamWriter> inner_;
  Excerpt excerpt_;
};

// Passes every reply on and keeps the first bytes of each write.
class BodyLogWriter final : public server::Responder {
 public:
  BodyLogWriter(server::Responder& inner, Excerpt excerpt)
      : inner_(inner), excerpt_(std::move(excerpt)) {}

  void Send(server::Response response) override {
    // A body sent after the request has been answered is passed on but not kept, so it cannot
    // appear in the log as if it were the reply.
    if (!inner_.Replied()) Keep(excerpt_, response.body);
    inner_.Send(std::move(response));
  }
  void SendFile(int status, server::HeaderList headers, server::FileBody file) override {
    inner_.SendFile(status, std::move(headers), std::move(file));
  }
  std::unique_ptr<server::StreamWriter> Stream(int status, server::HeaderList headers) override {
    auto stream = inner_.Stream(status, std::move(headers));
    // A null stream is handed back as null; wrapping it would hide the failure from the caller and
    // crash on the first Write.
    if (!stream) return nullptr;
    return std::make_unique<ExcerptStream>(std::move(stream), excerpt_);
  }
  // A deferred reply outlives the request whose log line keeps the excerpts.
  std::unique_ptr<server::LaterReply> Defer() override { return inner_.Defer(); }
  bool Replied() const override { return inner_.Replied(); }

 private:
  server::Responder& inner_;
  Excerpt excerpt_;
};

// Puts the previous writer back however the chain ends, also by an exception, so that the
// recovery layer never writes through a writer that is gone.
class WriterRestore {
 public:
  explicit WriterRestore(Context& c) : c_(c), previous_(&c.Writer()) {}
  ~WriterRestore() { c_.SetWriter(previous_); }

 private:
  Context& c_;
  server::Responder* previous_;
};

// The cast matches the exact stored type, so each integer width needs its own line: 7 stored as
// int64_t takes the second cast, 7 stored as int the third. A type that is not listed, such as
// float, is logged as null, just like a missing value.
logger::Attr ValueAttr(std::string_view key, const std::any* value) {
  if (value == nullptr) return {key, nullptr};
  if (const auto* v = std::any_cast<std::string>(value)) return {key, *v};
  if (const auto* v = std::any_cast<int64_t>(value)) return {key, *v};
  if (const auto* v = std::any_cast<int>(value)) return {key, *v};
  if (const auto* v = std::any_cast<uint64_t>(value)) return {key, *v};
  if (const auto* v = std::any_cast<int8_t>(value)) return {key, static_cast<int64_t>(*v)};
  if (const auto* v = std::any_cast<bool>(value)) return {key, *v};
  if (const auto* v = std::any_cast<double>(value)) return {key, *v};
  return {key, nullptr};
}

}  // namespace

HandlerFunc Logger(logger::Logger log, SkipPathFunc skip, bool record_bodies,
                   std::vector<LogAttrsFunc> extras) {
  return [log = std::move(log), skip = std::move(skip), record_bodies,
          extras = std::move(extras)](Context& c) {
    if (skip && skip(c.Path())) {
      c.Next();
      return;
    }
    std::string request_excerpt;
    auto response_excerpt = std::make_shared<std::string>();
    std::optional<BodyLogWriter> body_writer;
    // Declared after body_writer so that it is destroyed first: the context gets its previous
    // writer back before the decorating one is gone.
    std::optional<WriterRestore> restore;
    if (record_bodies) {
      request_excerpt = c.Body().substr(0, kBodyExcerptBytes);
      // Must run before SetWriter, since it remembers the writer that is current at this moment.
      restore.emplace(c);
      body_writer.emplace(c.Writer(), response_excerpt);
      c.SetWriter(&*body_writer);
    }
    const auto start = std::chrono::steady_clock::now();
    // Stored before the chain runs, so that handlers and error replies can carry the same ID as
    // the line.
    SetTraceID(c, NewTraceID());
    c.Next();
    const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start);

    const int status = c.Status();
    std::vector<logger::Attr> attrs;
    attrs.reserve(12 + extras.size());
    attrs.push_back(ValueAttr("uid", c.Value("uid")));
    attrs.emplace_back("method", c.Method());
    attrs.emplace_back("path", c.Path());
    attrs.emplace_back("query", c.RawQuery());
    attrs.emplace_back("remoteaddr", c.ClientIP());
    attrs.emplace_back("statuscode", status);
    attrs.emplace_back("since", static_cast<int64_t>(since.count()));
    attrs.emplace_back("trace_id", TraceID(c));
    if (record_bodies) {
      attrs.emplace_back("request_body", MaskSecrets(request_excerpt));
      attrs.emplace_back("response_body", MaskSecrets(*response_excerpt));
    }
    for (const auto& extra : extras) {
      for (auto& attr : extra(c)) attrs.push_back(std::move(attr));
    }
    if (status >= 200 && status < 400) {
      log.Log(logger::Level::kInfo, "OK", attrs);
      return;
    }
    if (status != 401 && status != 404) attrs.push_back(ValueAttr("err", c.Value(kResponseErrKey)));
    log.Log(logger::Level::kWarn, "Bad", attrs);
  };
}

}  // namespace morvane::web
