// The context of one HTTP request: what was asked, the handler chain, a key-value store and
// the reply.
//
// The engine makes one Context per request on the worker thread that runs the request and
// passes it by reference to every handler of the matched chain. It is not thread-safe: only
// that thread may use it, and nothing may keep a reference after the request ends.
//
// Every reply goes through Writer(), a server::Responder. A layer may put its own Responder in
// front (SetWriter) to see the bytes of every write; the request log does so in debug mode.
#pragma once

#include <any>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pkg/errors/error.h"
#include "pkg/server/http.h"
#include "pkg/web/deferred_reply.h"
#include "pkg/web/handler.h"
#include "pkg/web/multipart.h"
#include "pkg/web/response_writer.h"

namespace morvane::web {

class Context final : public ResponseWriter {
 public:
  // `decoded_path` is the request path with its percent escapes decoded.
  Context(server::Request& request, server::Responder& responder, std::string decoded_path);
  ~Context() override;

  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  // ---- The request ----
  const server::Request& Request() const { return request_; }
  const std::string& Method() const { return request_.method; }
  // The decoded path ("/a b" for "/a%20b").
  const std::string& Path() const { return path_; }
  // The path as received, still percent-encoded.
  const std::string& RawPath() const { return request_.path; }
  const std::string& RawQuery() const { return request_.query; }
  // The first value of the query parameter `key`; nullopt when absent.
  std::optional<std::string> GetQuery(std::string_view key) const;
  // The first value of `key`, or empty text.
  std::string Query(std::string_view key) const;
  // The first value of `key`, or `fallback` when the key is absent.
  std::string DefaultQuery(std::string_view key, std::string_view fallback) const;
  // The integer value of `key`: 0 when absent or empty, an error when it is not an integer.
  Result<int64_t> QueryInt(std::string_view key) const;
  // The value of the route parameter `name` (":id", "*filepath"), or empty text.
  std::string Param(std::string_view name) const;
  const ParamList& Params() const { return params_; }
  // The first request header `name` (without case), or empty text.
  std::string GetHeader(std::string_view name) const;
  const std::string& Body() const { return request_.body; }
  // The peer address of the connection. Forwarding headers are never consulted.
  const std::string& ClientIP() const { return request_.remote_ip; }
  // The uploaded file of the multipart form field `name`. Fails when the body is not a
  // multipart form, cannot be parsed, or has no file under that name.
  Result<FormPart> FormFile(std::string_view name);
  // The value of a form field of an urlencoded or multipart body, or empty text.
  std::string PostForm(std::string_view name);

  // ---- The handler chain ----
  // Runs the remaining handlers of the chain; returns when they all have run or one aborted.
  void Next();
  // Stops the chain: handlers after the current one do not run.
  void Abort();
  bool IsAborted() const;

  // ---- The key-value store ----
  void Set(std::string key, std::any value) override;
  const std::any* Value(std::string_view key) const override;
  // The value under `key` if it holds a T, else nullptr.
  template <class T>
  const T* Get(std::string_view key) const {
    const std::any* value = Value(key);
    return value ? std::any_cast<T>(value) : nullptr;
  }

  // ---- The reply ----
  // The reply's status: what a reply wrote, else what SetStatus set (200 at first).
  int Status() const { return status_; }
  // Sets the status used when the chain ends without a reply.
  void SetStatus(int status) { status_ = status; }
  // Adds a reply header, sent with whatever reply follows.
  void Header(std::string name, std::string value);
  // True once a reply was sent.
  bool Written() const { return writer_->Replied(); }

  void JSON(int status, std::string_view json) override;
  void Data(int status, std::string_view content_type, std::string body);
  void String(int status, std::string_view text);
  // Sends the file with a type chosen by its extension; 404 when it cannot be opened.
  void File(const std::string& path) override;
  // Sends `file` whole with `status`, and `content_type` unless a Content-Type header was set.
  void SendFile(int status, std::string_view content_type, server::FileBody file);
  void Redirect(int status, std::string_view location);
  // Sends `response` as it is, after the headers set with Header.
  void Reply(server::Response response);
  // Sends `status` with an empty body and stops the chain.
  void AbortWithStatus(int status);
  void AbortWithStatusJSON(int status, std::string_view json) override;

  // Chunked reply: opens the stream with the current status and headers on first use, then
  // calls `step` until it returns false or the client is gone. Returns true when the client
  // went away.
  bool Stream(const std::function<bool(server::StreamWriter&)>& step);
  // Opens a chunked reply with the current status and headers and hands it over: the caller
  // may write from any thread and keep it after the request has ended (the reply ends when
  // the writer is destroyed). Writer hooks do not see it, since it outlives the request they
  // watch. Nullptr when a reply was already sent.
  std::unique_ptr<server::StreamWriter> TakeStream();
  // Takes the reply, to be sent later from any thread (DeferredReply), with the headers set
  // and the values stored so far; the handler may then return, freeing its worker. Nullptr
  // when a reply was already sent.
  std::unique_ptr<DeferredReply> Defer();
  // Writes one server-sent event ("event:<event>\ndata:<line>\n...\n"), opening an event
  // stream on first use. False when the client is gone.
  bool SSEvent(std::string_view event, std::string_view data);

  // The request is cancelled only when its client is seen to be gone (a failed stream write);
  // there is no deadline.
  std::optional<std::chrono::system_clock::time_point> Deadline() const override;
  bool Done() const override { return client_gone_; }
  morvane::Status Err() const override;

  // ---- Writer hook ----
  server::Responder& Writer() { return *writer_; }
  // Puts `writer` in front of the transport's Responder (nullptr restores the transport's).
  // The caller keeps `writer` alive until it restores the previous one.
  void SetWriter(server::Responder* writer);

 private:
  friend class Engine;
  class TrackedStream;

  // Runs `chain` from its first handler.
  void Run(const HandlersChain* chain);
  void EnsureContentType(std::string_view type);
  server::StreamWriter* OpenStream();
  morvane::Status ParseForm();

  server::Request& request_;
  server::Responder& transport_;
  server::Responder* writer_;
  const std::string path_;
  ParamList params_;

  const HandlersChain* chain_ = nullptr;
  size_t index_ = 0;
  bool aborted_ = false;

  int status_ = 200;
  server::HeaderList reply_headers_;
  std::unique_ptr<server::StreamWriter> stream_;
  bool client_gone_ = false;

  DeferredReply::Values values_;

  mutable std::optional<std::vector<std::pair<std::string, std::string>>> query_;
  std::optional<std::vector<FormPart>> form_;
  std::vector<std::pair<std::string, std::string>> urlencoded_form_;
};

}  // namespace morvane::web
