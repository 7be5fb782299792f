// The handler types of the web engine.
//
// A handler (or middleware: there is no difference) takes the request's Context. A route keeps
// the chain of handlers it was registered with, middleware first; chains are immutable once
// registered and shared by every request that matches.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace morvane::web {

class Context;

using HandlerFunc = std::function<void(Context&)>;
using HandlersChain = std::vector<HandlerFunc>;
using ChainPtr = std::shared_ptr<const HandlersChain>;

// One path parameter of the matched route: ":id" gives key "id".
struct Param {
  std::string key;
  std::string value;
};
using ParamList = std::vector<Param>;

}  // namespace morvane::web
