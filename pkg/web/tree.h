// The route tree of one HTTP method.
//
// Patterns are split into segments at '/'. A segment is static text, a parameter ":name"
// (one non-empty segment) or, as the last segment only, a catch-all "*name" (the rest of the
// path including its leading '/', possibly just "/"). At each segment a static child is tried
// first, then the parameter, then the catch-all; when a branch fails further down, the next
// kind is tried, so "/cascades/share/" and "/cascades/:id" live side by side.
//
// Thread-safety: Add only during set-up; Find from any number of threads afterwards.
#pragma once

#include <memory>
#include <string_view>

#include "pkg/errors/error.h"
#include "pkg/web/handler.h"

namespace morvane::web {

class RouteTree {
 public:
  RouteTree();
  ~RouteTree();
  RouteTree(RouteTree&&) noexcept;
  RouteTree& operator=(RouteTree&&) noexcept;

  // Registers `pattern` (beginning with '/'). Fails on a route registered twice, a parameter
  // of another name at the same place, a catch-all before the last segment, or an empty name.
  Status Add(std::string_view pattern, ChainPtr chain);

  // The route registered for the decoded `path`, with its parameters appended to `params`;
  // nullptr when nothing matches (then `params` is as it was).
  const Route* Find(std::string_view path, ParamList& params) const;

  // The route registered with exactly `pattern` (parameters named as registered), or nullptr.
  Route* Registered(std::string_view pattern);

  struct Node;  // defined in tree.cpp

 private:
  std::unique_ptr<Node> root_;
};

}  // namespace morvane::web
