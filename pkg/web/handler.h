// The handler types of the web engine.
//
// A handler (or middleware: there is no difference) takes the request's Context. A route keeps
// the chain of handlers it was registered with, middleware first; chains are immutable once
// registered and shared by every request that matches.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pkg/server/http.h"

namespace morvane::web {

class Context;

using HandlerFunc = std::function<void(Context&)>;
using HandlersChain = std::vector<HandlerFunc>;
using ChainPtr = std::shared_ptr<const HandlersChain>;

// Decides about a request of one route from its head alone, before its body is read: a reply
// refuses it (the engine's middleware still runs and logs it; the route's own chain does not).
// Runs on a transport I/O thread: it must be quick and must not wait.
using HeadGate = std::function<std::optional<server::Response>(const server::Request& head)>;

// What a route admits before its body is read.
struct HeadRule {
  size_t max_body = 0;  // the largest body; 0 for the engine's kMaxBodyBytes
  HeadGate gate;        // may be empty
};

// One registered route: its chain and its head rule.
struct Route {
  ChainPtr chain;
  HeadRule head;
};

// One path parameter of the matched route: ":id" gives key "id".
struct Param {
  std::string key;
  std::string value;
};
using ParamList = std::vector<Param>;

}  // namespace morvane::web
