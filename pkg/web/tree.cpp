#include "pkg/web/tree.h"

#include <utility>
#include <vector>

namespace morvane::web {

struct RouteTree::Node {
  std::vector<std::pair<std::string, std::unique_ptr<Node>>> statics;
  std::string param_name;
  std::unique_ptr<Node> param;
  std::string catchall_name;
  ChainPtr catchall;
  ChainPtr chain;  // the route that ends at this node
};

namespace {

using Node = RouteTree::Node;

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

Node& StaticChild(Node& node, std::string_view segment) {
  for (auto& [key, child] : node.statics) {
    if (key == segment) return *child;
  }
  node.statics.emplace_back(std::string(segment), std::make_unique<Node>());
  return *node.statics.back().second;
}

// `pos` is the index of the first byte of the segment to match; path[pos - 1] is '/'.
const HandlersChain* Match(const Node& node, std::string_view path, size_t pos, ParamList& params) {
  size_t end = path.find('/', pos);
  const bool last = end == std::string_view::npos;
  if (last) end = path.size();
  const std::string_view segment = path.substr(pos, end - pos);

  auto descend = [&](const Node& child) -> const HandlersChain* {
    if (last) return child.chain.get();
    return Match(child, path, end + 1, params);
  };
  for (const auto& [key, child] : node.statics) {
    if (key != segment) continue;
    if (const HandlersChain* found = descend(*child)) return found;
    break;
  }
  if (node.param && !segment.empty()) {
    params.push_back({node.param_name, std::string(segment)});
    if (const HandlersChain* found = descend(*node.param)) return found;
    params.pop_back();
  }
  if (node.catchall) {
    params.push_back({node.catchall_name, std::string(path.substr(pos - 1))});
    return node.catchall.get();
  }
  return nullptr;
}

}  // namespace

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
        if (node->catchall) return Errorf("handlers are already registered for path '{}'", pattern);
        node->catchall_name = std::string(name);
        node->catchall = std::move(chain);
        return {};
      }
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
  if (node->chain) return Errorf("handlers are already registered for path '{}'", pattern);
  node->chain = std::move(chain);
  return {};
}

const HandlersChain* RouteTree::Find(std::string_view path, ParamList& params) const {
  if (path.empty() || path.front() != '/') return nullptr;
  return Match(*root_, path, 1, params);
}

}  // namespace morvane::web
