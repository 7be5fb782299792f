// The digest client transport: answers HTTP digest challenges (RFC 7616 / RFC 2617, MD5) of
// the peer for the requests of the client above it. Used to register with and unregister
// from upper platforms.
//
// Every request is first sent as given; when the peer answers 401 with a digest challenge,
// the credentials for that challenge are computed and the same request (same body) is sent
// once more with an "Authorization" header. Whatever the second send returns (a second 401
// included) goes back to the caller: there is never a third send. Nothing is remembered
// between requests, so each authenticated request costs two exchanges.
//
// Thread-safety: a Transport holds only constant data; any number of threads may use one.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "pkg/errors/error.h"
#include "pkg/httpclient/client.h"

namespace morvane::digest {

inline constexpr std::string_view kErrTransportNil = "Transport is nil";

class Transport final : public httpclient::RoundTripper {
 public:
  // `next` really sends the requests (normally a httpclient::CurlTransport). `timeout`
  // bounds the whole round trip, both sends together, unless the request brings its own
  // deadline.
  Transport(std::string username, std::string password,
            std::shared_ptr<const httpclient::RoundTripper> next,
            std::chrono::milliseconds timeout = std::chrono::seconds(5));

  // The reply of the first send when it is not 401, else the reply of the authenticated
  // second send. Fails with "Transport is nil" without an underlying transport, with the
  // underlying error when a send fails, with "Challenge is bad" when the 401 carries no
  // usable digest challenge, and with "Alg not implemented" for an algorithm other than MD5
  // or a qop offer without "auth".
  Result<httpclient::Response> RoundTrip(const httpclient::Request& request) const override;

 private:
  const std::string username_;
  const std::string password_;
  const std::shared_ptr<const httpclient::RoundTripper> next_;
  const std::chrono::milliseconds timeout_;
};

}  // namespace morvane::digest
