// IDs that this server makes for what it sends to a lower platform without one.
//
// An ID is the owner's ID (the lower platform's) followed by the Unix seconds of the request
// in decimal; when that is taken, a sequence number follows as well (1, 2, ...), so the ID
// stays all digits for a digit-only owner. An ID counts as taken while a request of this
// process holds it (from its issue until its lease ends, after the row was saved or the
// request failed) and while a stored row has it. Two requests in the same second, at once or
// one after the other, and a request after a restart within that second therefore never get
// the same ID, which would make the later row replace the earlier one.
//
// Thread-safety: thread-safe. Issue checks and holds an ID under one lock, the stored-row
// lookup included; a lease must end before the issuer does.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_set>

#include "pkg/errors/error.h"

namespace morvane::gat1400 {

class IssuedIDs {
 public:
  // Holds an issued ID until it is destroyed; an empty lease holds nothing. Movable only.
  class Lease {
   public:
    Lease() = default;
    Lease(Lease&& other) noexcept;
    Lease& operator=(Lease&& other) noexcept;
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    ~Lease();

    const std::string& id() const { return id_; }

   private:
    friend class IssuedIDs;
    Lease(IssuedIDs* owner, std::string id) : owner_(owner), id_(std::move(id)) {}
    void Release();

    IssuedIDs* owner_ = nullptr;
    std::string id_;
  };

  // Whether a stored row has `id`; a failure stops the issue.
  using StoredFn = std::function<Result<bool>(const std::string& id)>;

  // The first free ID of `owner` at `unix_seconds`, held by the lease. Fails with the
  // lookup's error when `stored` fails, and when no sequence number up to 1000 is free.
  Result<Lease> Issue(std::string_view owner, int64_t unix_seconds, const StoredFn& stored);

 private:
  void Release(const std::string& id);

  std::mutex mu_;
  std::unordered_set<std::string> held_;  // GUARDED_BY(mu_)
};

}  // namespace morvane::gat1400
