/*
 * Sends a request and, on a 401, sends it once more with an Authorization header built from the
 * reply's challenge. Finding and parsing the challenge, deriving the target and computing the
 * credentials run in that order, and a failure in one of them returns before the second send.
 */
#include "pkg/digest/transport.h"

#include "pkg/digest/challenge.h"
#include "pkg/digest/credentials.h"

namespace morvane::digest {

Transport::Transport(std::string username, std::string password,
                     std::shared_ptr<const httpclient::RoundTripper> next,
                     std::chrono::milliseconds timeout)
    : username_(std::move(username)),
      password_(std::move(password)),
      next_(std::move(next)),
      timeout_(timeout) {}

Result<httpclient::Response> Transport::RoundTrip(const httpclient::Request& request) const {
  if (!next_) return Unexpected(std::string(kErrTransportNil));
  httpclient::Request first_send = request;
  // Fixed once as a point in time, so the retry gets only the time the first send left over.
  if (!first_send.deadline) first_send.deadline = std::chrono::steady_clock::now() + timeout_;
  auto first = next_->RoundTrip(first_send);
  if (!first || first->status != 401) return first;

  auto challenge = ParseChallenge(FindDigestChallenge(first->headers));
  if (!challenge) return Unexpected(challenge.error());
  auto target = httpclient::RequestTarget(request.url);
  if (!target) return Unexpected(target.error());
  Credentials credentials =
      NewCredentials(username_, password_, request.method, std::move(*target), *challenge);
  auto authorization = credentials.Authorize();
  if (!authorization) return Unexpected(authorization.error());

  // Built from first_send rather than request, to keep that deadline.
  httpclient::Request retry = std::move(first_send);
  retry.SetHeader("Authorization", std::move(*authorization));
  return next_->RoundTrip(retry);
}

}  // namespace morvane::digest
