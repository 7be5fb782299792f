/*
 * Lets a subscription's owner delete it, and the console delete any stored row with IsUP set.
 */
#include "internal/core/gat1400/ownership.h"

namespace morvane::gat1400 {

bool MayDeleteSubscribe(const Subscribe& stored, const Subscribe& deleter) {
  if (SameOwner(stored, deleter)) return true;
  const bool console = deleter.IsUP && deleter.FormID.empty();
  return console && stored.IsUP;
}

}  // namespace morvane::gat1400
