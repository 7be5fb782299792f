/*
 * Stores patterns as a tree with one level per path segment and looks paths up in it. Add walks
 * down from the root and creates the nodes it lacks; Find hands over to Match, which recurses and
 * backs out of branches that fail; Registered follows a pattern literally, wildcards by name. In
 * all of them a non-null chain is what marks a route as present. A trailing '/' yields an empty
 * last segment, so "/x" and "/x/" are different routes.
 */
#include "pkg/web/tree.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace morvane::web {

// Holds what may follow at the next segment. There is one parameter child, so all patterns through
// it share its name. The catch-all is a route and not a child node, because nothing can follow it.
struct RouteTree::Node {
  std::vector<std::pair<std::string, std::unique_ptr<Node>>> statics;
  std::string param_name;
  std::unique_ptr<Node> param;
  std::string catchall_name;
  Route catchall;
  Route route;  // the route that ends at this node (a null chain when none)
};

namespace {

using Node = RouteTree::Node;

// The path must begin with '/', which the callers check first. "/a/" gives "a" and "", and "/"
// gives a single "". The views point into `path` and must not outlive it.
std::vector<std::string_view> SplitSegments(std::string_view path) {
  std::vector<std::string_view> out;
  size_t pos = 1;
  while (true) {
    const size_t slash = path.find('/', pos);
    if (slash == std::string_view::npos) {
      out.push_back(path.substr(pos));
      return out;
    }
    out.push_back(path.substr(pos, slash - pos));
    pos = slash + 1;
  }
}

// Children are held by pointer, so a returned reference stays good when the vector grows.
Node& StaticChild(Node& node, std::string_view segment) {
  for (auto& [key, child] : node.statics) {
    if (key == segment) return *child;
  }
  node.statics.emplace_back(std::string(segment), std::make_unique<Node>());
  return *node.statics.back().second;
}

// `pos` is the index of the first byte of the segment to match; path[pos - 1] is '/'.
const Route* Match(const Node& node, std::string_view path, size_t pos, ParamList& params) {
  size_t end = path.find('/', pos);
  const bool last = end == std::string_view::npos;
  if (last) end = path.size();
  const std::string_view segment = path.substr(pos, end - pos);

  auto descend = [&](const Node& child) -> const Route* {
    // A node that is only a step on the way to longer patterns has a null chain and counts as no
    // match, so the caller goes on to the next kind.
    if (last) return child.route.chain ? &child.route : nullptr;
    return Match(child, path, end + 1, params);
  };
  for (const auto& [key, child] : node.statics) {
    if (key != segment) continue;
    if (const Route* found = descend(*child)) return found;
    // Keys are unique within a node, so no other static child can fit; the parameter and the
    // catch-all still get their turn.
    break;
  }
  if (node.param && !segment.empty()) {
    // Added before descending, so that parameters stand in path order, and taken off again when
    // the branch fails.
    params.push_back({node.param_name, std::string(segment)});
    if (const Route* found = descend(*node.param)) return found;
    params.pop_back();
  }
  if (node.catchall.chain) {
    params.push_back({node.catchall_name, std::string(path.substr(pos - 1))});
    return &node.catchall;
  }
  return nullptr;
}

}  // namespace

// These members are defined here because destroying the root needs the complete Node, which the
// header only declares.
RouteTree::RouteTree() : root_(std::make_unique<Node>()) {}
RouteTree::~RouteTree() = default;
RouteTree::RouteTree(RouteTree&&) noexcept = default;
RouteTree& RouteTree::operator=(RouteTree&&) noexcept = default;

Status RouteTree::Add(std::string_view pattern, ChainPtr chain) {
  if (pattern.empty() || pattern.front() != '/') {
    return Errorf("path must begin with '/' in path '{}'", pattern);
  }
  const auto segments = SplitSegments(pattern);
  Node* node = root_.get();
  for (size_t i = 0; i < segments.size(); ++i) {
    const std::string_view segment = segments[i];
    const bool last = i + 1 == segments.size();
    if (!segment.empty() && (segment.front() == ':' || segment.front() == '*')) {
      const std::string_view name = segment.substr(1);
      if (name.empty()) return Errorf("wildcards must be named in path '{}'", pattern);
      if (segment.front() == '*') {
        if (!last)
          return Errorf("catch-all routes are only allowed at the end of the path in path '{}'",
                        pattern);
        if (node->catchall.chain) {
          return Errorf("handlers are already registered for path '{}'", pattern);
        }
        node->catchall_name = std::string(name);
        node->catchall.chain = std::move(chain);
        return {};
      }
      // Match reports the name stored in the node, so a second name here could not be told apart
      // from the first.
      if (node->param && node->param_name != name) {
        return Errorf("':{}' in new path '{}' conflicts with existing wildcard ':{}'", name,
                      pattern, node->param_name);
      }
      if (!node->param) {
        node->param_name = std::string(name);
        node->param = std::make_unique<Node>();
      }
      node = node->param.get();
      continue;
    }
    node = &StaticChild(*node, segment);
  }
  if (node->route.chain) return Errorf("handlers are already registered for path '{}'", pattern);
  node->route.chain = std::move(chain);
  return {};
}

const Route* RouteTree::Find(std::string_view path, ParamList& params) const {
  if (path.empty() || path.front() != '/') return nullptr;
  return Match(*root_, path, 1, params);
}

// Takes a pattern, not a request path: ":id" matches only a parameter registered as "id". The
// pointer leads into the tree itself, so changes made through it affect later lookups.
Route* RouteTree::Registered(std::string_view pattern) {
  if (pattern.empty() || pattern.front() != '/') return nullptr;
  Node* node = root_.get();
  for (const std::string_view segment : SplitSegments(pattern)) {
    if (segment.starts_with('*')) {
      const bool same = node->catchall.chain && node->catchall_name == segment.substr(1);
      return same ? &node->catchall : nullptr;
    }
    if (segment.starts_with(':')) {
      if (!node->param || node->param_name != segment.substr(1)) return nullptr;
      node = node->param.get();
      continue;
    }
    const auto it = std::find_if(node->statics.begin(), node->statics.end(),
                                 [&](const auto& child) { return child.first == segment; });
    if (it == node->statics.end()) return nullptr;
    node = it->second.get();
  }
  return node->route.chain ? &node->route : nullptr;
}

}  // namespace morvane::web
