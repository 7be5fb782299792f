// Transport-neutral HTTP request and reply types.
//
// The transport (server.cpp) turns each incoming message into a Request and hands it, with a
// Responder, to the program's handler on a worker thread. Nothing outside pkg/server sees the
// transport's own types, which keeps its heavy headers in one file.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pkg/server/file_body.h"

namespace morvane::server {

struct HeaderField {
  std::string name;
  std::string value;
};
using HeaderList = std::vector<HeaderField>;

// First value of the header `name` (matched without case), or nullopt.
std::optional<std::string_view> FindHeader(const HeaderList& headers, std::string_view name);

// The standard reason phrase of an HTTP status code ("Not Found"); "Unknown" for codes
// without one here.
std::string_view ReasonPhrase(int status);

struct Response {
  int status = 200;
  HeaderList headers;
  std::string body;
};

struct Request {
  std::string method;  // "GET", "POST", ...
  std::string target;  // request target as received: path, '?', query
  std::string path;    // path part of the target, still percent-encoded
  std::string query;   // raw query string without '?'
  HeaderList headers;
  std::string body;
  std::string remote_ip;  // peer address of the connection; IPv4-mapped IPv6 as plain IPv4
  uint16_t remote_port = 0;
  // Set when the request was answered from its head (by the head check, or by the transport
  // for a body over its limit or too slow): the body was not kept, and the handler sends this
  // reply unchanged, after whatever it logs. The connection closes after it.
  std::optional<Response> head_reply;

  std::optional<std::string_view> Header(std::string_view name) const {
    return FindHeader(headers, name);
  }
};

// What the head check decided about a request, before any byte of its body was read.
struct HeadVerdict {
  // The largest body the request may carry: a larger declared length is answered 413 at once,
  // a chunked body when its bytes pass it. 0 keeps the server's own limit (MaxBodySize).
  uint64_t max_body = 0;
  // A reply that answers the request from its head: its body is thrown away as it arrives.
  std::optional<Response> reply;
  // The route's own check of the sender passed (an admitted device, a valid token): its
  // declared body is given its whole length at once instead of growing with what arrives.
  bool admitted = false;
};

// Decides about a request from its head alone (the body is still empty). Runs on an I/O
// thread: it must be quick and must not wait.
using HeadCheck = std::function<HeadVerdict(const Request& head)>;

// A reply body sent in pieces (chunked transfer coding): event streams, long downloads.
// The status line and headers are sent when the stream opens. Write may be called from any
// thread (one call at a time is served), also after the handler has returned: a handler may
// hand its stream to another task and end, freeing its worker. While the stream is open the
// connection is watched for the client's close. The reply ends when the writer is destroyed,
// or when the server shuts down, after which writes fail.
class StreamWriter {
 public:
  virtual ~StreamWriter() = default;
  // Queues one piece and sends it at once. False when the connection is gone (a failed
  // earlier write is learnt here) or the server has shut down.
  virtual bool Write(std::string_view data) = 0;
  // True once writes can no longer succeed: the client closed the connection (seen without
  // writing), a write failed, or the server shut down.
  virtual bool Closed() const = 0;
};

// A reply that a handler hands to another thread, to be sent after the handler has returned:
// work that waits its turn (a resize) then holds no worker. Safe to use from any thread, one
// call at a time; the first Send or SendFile wins and later ones are ignored. While it is
// pending the connection is watched for the client's close. Destroyed unsent, it answers 500;
// still unsent when the server shuts down (after the grace that requests in flight get), 503.
class LaterReply {
 public:
  virtual ~LaterReply() = default;
  virtual void Send(Response response) = 0;
  virtual void SendFile(int status, HeaderList headers, FileBody file) = 0;
  // True once the reply would reach no one: the client closed the connection, or the server
  // shut down.
  virtual bool Gone() const = 0;
};

// The one reply of a request. Use exactly one of Send, SendFile, Stream or Defer; the first
// call wins and later ones are ignored. Safe to use from the worker thread that runs the
// handler.
class Responder {
 public:
  virtual ~Responder() = default;
  virtual void Send(Response response) = 0;
  // Sends `file` whole as the body, with its size as the length.
  virtual void SendFile(int status, HeaderList headers, FileBody file) = 0;
  virtual std::unique_ptr<StreamWriter> Stream(int status, HeaderList headers) = 0;
  // Hands the reply over to be sent later (LaterReply); the handler may then return without
  // replying. Nullptr when a reply was already sent.
  virtual std::unique_ptr<LaterReply> Defer() = 0;
  virtual bool Replied() const = 0;
};

}  // namespace morvane::server
