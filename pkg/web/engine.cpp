/*
 * Builds the route trees during set-up and answers each request from them. A route call on a group
 * passes through JoinPath and Combine into Engine::Register, which stores the complete handler
 * chain with the route. ServeHTTP then decodes the request path, looks the route up and runs that
 * stored chain, or falls back to a redirect and last to the no-route chain. CheckHead does the
 * same lookup from the request's head alone. The serving methods are const and read what
 * registration wrote, so registration has to come first.
 */
#include "pkg/web/engine.h"

#include <cstdio>
#include <cstdlib>

#include "pkg/web/static_files.h"
#include "pkg/web/urlpath.h"

namespace morvane::web {

// A method's index here is also the index of its tree in trees_, and the lookup loops run to
// Engine::kMethods, so the length of this array and that constant have to change together.
const std::array<std::string_view, 9> kAnyMethods = {
    "GET", "POST", "PUT", "PATCH", "HEAD", "OPTIONS", "DELETE", "CONNECT", "TRACE"};

namespace {

[[noreturn]] void RegistrationFault(const std::string& text) {
  std::fprintf(stderr, "%s\n", text.c_str());
  std::exit(1);
}

// Copies `first`, since a group's handlers_ is needed again for its next route, but moves the
// handlers out of `second`. The result is independent of the group, which is why a later Use
// leaves existing routes alone.
HandlersChain Combine(const HandlersChain& first, HandlersChain second) {
  HandlersChain out;
  out.reserve(first.size() + second.size());
  out.insert(out.end(), first.begin(), first.end());
  for (auto& h : second) out.push_back(std::move(h));
  return out;
}

}  // namespace

RouterGroup::RouterGroup(Engine* engine, std::string prefix, HandlersChain handlers)
    : handlers_(std::move(handlers)), engine_(engine), prefix_(std::move(prefix)) {}

void RouterGroup::AddMiddleware(HandlersChain middleware) {
  for (auto& h : middleware) handlers_.push_back(std::move(h));
}

// Puts exactly one '/' at the seam when `path` starts with at most one: "/api/" with "users" gives
// "/api/users", and the root "/" with "/x" gives "/x". An empty path returns the prefix as it is,
// while "/" on "/api" gives "/api/", which is a different route.
std::string RouterGroup::JoinPath(std::string_view path) const {
  if (path.empty()) return prefix_.empty() ? "/" : prefix_;
  std::string out = prefix_;
  while (!out.empty() && out.back() == '/') out.pop_back();
  if (path.front() != '/') out.push_back('/');
  out.append(path);
  return out;
}

RouterGroup& RouterGroup::NewGroup(std::string_view prefix, HandlersChain middleware) {
  // The constructor is protected, so std::make_unique could not call it. Holding groups by pointer
  // keeps the returned reference valid while groups_ grows.
  auto group = std::unique_ptr<RouterGroup>(
      new RouterGroup(engine_, JoinPath(prefix), Combine(handlers_, std::move(middleware))));
  engine_->groups_.push_back(std::move(group));
  return *engine_->groups_.back();
}

void RouterGroup::AddRoute(std::string_view method, std::string_view path, HandlersChain handlers) {
  engine_->Register(method, JoinPath(path), Combine(handlers_, std::move(handlers)));
}

void RouterGroup::AddAnyRoute(std::string_view path, HandlersChain handlers) {
  // `handlers` is copied for each method; moving it would leave the methods after the first with
  // an empty chain.
  for (std::string_view method : kAnyMethods) AddRoute(method, path, handlers);
}

void RouterGroup::LimitBody(std::string_view method, std::string_view path, HeadRule rule) {
  engine_->SetHeadRule(method, JoinPath(path), std::move(rule));
}

void RouterGroup::Static(std::string_view prefix, std::filesystem::path folder) {
  // The file handler runs inside a route chain that already holds the group's middleware, so a
  // miss goes to ServeNotFound; the full no-route chain would run the engine's middleware again.
  const Engine* engine = engine_;
  auto handler =
      StaticHandler(std::move(folder), [engine](Context& c) { engine->ServeNotFound(c); });
  std::string pattern(prefix);
  while (!pattern.empty() && pattern.back() == '/') pattern.pop_back();
  pattern += "/*filepath";
  AddRoute("GET", pattern, {handler});
  AddRoute("HEAD", pattern, {handler});
}

// The engine is its own root group. The base constructor runs before trees_ and groups_ exist, so
// it may store this pointer but not use it.
Engine::Engine() : RouterGroup(this, "/", {}) {}
Engine::~Engine() = default;

void Engine::AddMiddleware(HandlersChain middleware) {
  RouterGroup::AddMiddleware(std::move(middleware));
  // Has to follow the append, because the rebuild reads handlers_.
  RebuildNoRoute();
}

void Engine::SetNoRoute(HandlersChain handlers) {
  no_route_ = std::move(handlers);
  RebuildNoRoute();
}

void Engine::RebuildNoRoute() {
  all_no_route_ = Combine(handlers_, no_route_);
  // Dereferences head_reply without a check; ServeHTTP runs this chain only when it is set.
  head_answered_ = Combine(handlers_, {[](Context& c) { c.Reply(*c.Request().head_reply); }});
}

void Engine::SetHeadRule(std::string_view method, const std::string& path, HeadRule rule) {
  for (size_t i = 0; i < kMethods; ++i) {
    if (kAnyMethods[i] != method) continue;
    // Looks up the pattern as it was registered, not a request path: with "/x/:id" registered,
    // "/x/:name" finds nothing and stops the program.
    Route* route = trees_[i].Registered(path);
    if (route == nullptr) {
      RegistrationFault("no route " + std::string(method) + " '" + path + "' to limit");
    }
    // Replaces the whole rule, so a second call for the same route drops the earlier limit and
    // gate.
    route->head = std::move(rule);
    return;
  }
  RegistrationFault("unknown HTTP method " + std::string(method) + " for path '" + path + "'");
}

void Engine::Register(std::string_view method, const std::string& path, HandlersChain chain) {
  for (size_t i = 0; i < kMethods; ++i) {
    if (kAnyMethods[i] != method) continue;
    auto status = trees_[i].Add(path, std::make_shared<const HandlersChain>(std::move(chain)));
    if (!status) RegistrationFault(status.error().text());
    return;
  }
  RegistrationFault("unknown HTTP method " + std::string(method) + " for path '" + path + "'");
}

const RouteTree* Engine::TreeFor(std::string_view method) const {
  for (size_t i = 0; i < kMethods; ++i) {
    if (kAnyMethods[i] == method) return &trees_[i];
  }
  return nullptr;
}

// Looks for the path with its trailing '/' toggled, in the tree of the request's own method:
// "/health/" tries "/health", "/folder" tries "/folder/". Returns false, with nothing sent, when
// that is no route either.
bool Engine::Redirect(Context& c, const RouteTree& tree) const {
  const std::string& path = c.Path();
  std::string other = path.ends_with('/') ? path.substr(0, path.size() - 1) : path + "/";
  // Keeps parameters matched by this trial lookup out of the context.
  ParamList scratch;
  if (other.empty() || tree.Find(other, scratch) == nullptr) return false;
  // The path was decoded for routing and has to be escaped again for the header; the raw query
  // below is still encoded and goes in unchanged.
  std::string location = EscapePath(other);
  // "//host" would name another site: a redirect stays on this one.
  while (location.starts_with("//")) location.erase(0, 1);
  if (!c.RawQuery().empty()) location += "?" + c.RawQuery();
  // 307 makes the client repeat the same method and body, which a 301 does not guarantee for a
  // POST.
  c.Redirect(c.Method() == "GET" ? 301 : 307, location);
  return true;
}

// Gives a reply when the no-route handlers wrote none. A status they changed from 404 is sent with
// their headers and an empty body.
void Engine::FinishNoRoute(Context& c) const {
  if (c.Written()) return;
  if (c.Status() == 404) {
    c.String(404, "404 page not found");
  } else {
    c.Writer().Send(server::Response{c.Status(), c.reply_headers_, {}});
  }
}

void Engine::ServeNotFound(Context& c) const {
  c.SetStatus(404);
  c.Run(&no_route_);
  FinishNoRoute(c);
}

void Engine::ServeHTTP(server::Request& request, server::Responder& responder) const {
  auto decoded = UnescapePath(request.path);
  // No Context exists yet, so a path refused here is answered without any middleware running.
  if (!decoded || decoded->empty() || decoded->front() != '/') {
    responder.Send(request.head_reply
                       ? *request.head_reply
                       : server::Response{400,
                                          {{"Content-Type", "text/plain; charset=utf-8"}},
                                          "400 Bad Request"});
    return;
  }
  Context c(request, responder, std::move(*decoded));
  if (request.head_reply) {
    c.Run(&head_answered_);
    return;
  }
  const RouteTree* tree = TreeFor(request.method);
  if (tree != nullptr) {
    if (const Route* route = tree->Find(c.Path(), c.params_)) {
      c.Run(route->chain.get());
      // A chain may set only a status: AbortWithStatus(403) without a body ends here as an empty
      // 403.
      if (!c.Written()) {
        c.Writer().Send(server::Response{c.Status(), c.reply_headers_, {}});
      }
      return;
    }
    // Tried only after the lookup failed, so "/cascades/share" goes to "/cascades/:id" even though
    // "/cascades/share/" exists. The redirect is sent before any middleware runs.
    if (request.method != "CONNECT" && c.Path() != "/" && Redirect(c, *tree)) return;
  }
  c.SetStatus(404);
  c.Run(&all_no_route_);
  FinishNoRoute(c);
}

server::HeadVerdict Engine::CheckHead(const server::Request& head) const {
  server::HeadVerdict verdict{kMaxBodyBytes, std::nullopt};
  const RouteTree* tree = TreeFor(head.method);
  auto decoded = UnescapePath(head.path);
  // An unknown method or undecodable path keeps the default limit and gets no reply here;
  // ServeHTTP answers it later.
  if (tree == nullptr || !decoded) return verdict;
  ParamList params;
  const Route* route = tree->Find(*decoded, params);
  if (route == nullptr) return verdict;
  // Zero means that the rule names no limit, so a rule with only a gate keeps kMaxBodyBytes.
  if (route->head.max_body != 0) verdict.max_body = route->head.max_body;
  if (route->head.gate) {
    verdict.reply = route->head.gate(head);
    verdict.admitted = !verdict.reply;
  }
  return verdict;
}

server::HeadCheck Engine::HeadCheck() const {
  return [this](const server::Request& head) { return CheckHead(head); };
}

server::Handler Engine::Handler() const {
  return [this](server::Request& request, server::Responder& responder) {
    ServeHTTP(request, responder);
  };
}

}  // namespace morvane::web
