// The web engine: routes, route groups, middleware and the dispatch of each request.
//
// Routing rules:
//   - one route tree per method; a static segment beats a parameter (see tree.h);
//   - a route keeps the middleware chain of its group as it was when the route was
//     registered, so middleware installed later applies only to routes registered later;
//   - a path without a route, and a routed path asked with another method, both get the
//     no-route handlers (there is no 405 reply);
//   - when a path is not found but the same method has it with or without a trailing '/',
//     the client is redirected there (301 for GET, 307 otherwise, query kept); never for "/".
//
// Before a body is read, the engine's head check (HeadCheck) finds the route the same way, on
// the decoded path, and applies its head rule: the route's body limit (kMaxBodyBytes unless
// LimitBody gave it another, also for a path without a route) and its gate. A request that the
// transport or a gate answered from its head runs the engine's middleware (the request log)
// and then gets that answer; the route's own chain does not run.
//
// Thread-safety: register every route during set-up, before serving; afterwards the engine is
// read-only and ServeHTTP may run on any number of threads at once.
//
//   web::Engine engine;
//   engine.Use(web::Recovery());
//   auto& api = engine.Group("/api", auth);
//   api.GET("/users/:id", show_user);
//   auto server = server::Server::New(engine.Handler());
#pragma once

#include <array>
#include <deque>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "pkg/server/server.h"
#include "pkg/web/context.h"
#include "pkg/web/handler.h"
#include "pkg/web/tree.h"

namespace morvane::web {

class Engine;

class RouterGroup {
 public:
  RouterGroup(const RouterGroup&) = delete;
  RouterGroup& operator=(const RouterGroup&) = delete;
  virtual ~RouterGroup() = default;

  // A group below this one: its prefix is appended to this group's, and its chain is this
  // group's chain now followed by `middleware`. The engine owns the group.
  template <class... H>
  RouterGroup& Group(std::string_view prefix, H&&... middleware) {
    return NewGroup(prefix, HandlersChain{HandlerFunc(std::forward<H>(middleware))...});
  }

  // Appends middleware for the routes and groups registered after this call.
  template <class... H>
  void Use(H&&... middleware) {
    AddMiddleware(HandlersChain{HandlerFunc(std::forward<H>(middleware))...});
  }

  // Registers a route of `method`. Registration faults (a duplicate route, a conflicting
  // parameter) are programming errors: the program stops with the reason.
  template <class... H>
  void Handle(std::string_view method, std::string_view path, H&&... handlers) {
    AddRoute(method, path, HandlersChain{HandlerFunc(std::forward<H>(handlers))...});
  }
  template <class... H>
  void GET(std::string_view path, H&&... h) {
    Handle("GET", path, std::forward<H>(h)...);
  }
  template <class... H>
  void POST(std::string_view path, H&&... h) {
    Handle("POST", path, std::forward<H>(h)...);
  }
  template <class... H>
  void PUT(std::string_view path, H&&... h) {
    Handle("PUT", path, std::forward<H>(h)...);
  }
  template <class... H>
  void PATCH(std::string_view path, H&&... h) {
    Handle("PATCH", path, std::forward<H>(h)...);
  }
  template <class... H>
  void DELETE(std::string_view path, H&&... h) {
    Handle("DELETE", path, std::forward<H>(h)...);
  }
  template <class... H>
  void HEAD(std::string_view path, H&&... h) {
    Handle("HEAD", path, std::forward<H>(h)...);
  }
  template <class... H>
  void OPTIONS(std::string_view path, H&&... h) {
    Handle("OPTIONS", path, std::forward<H>(h)...);
  }
  // Registers the route for every method the engine knows.
  template <class... H>
  void Any(std::string_view path, H&&... handlers) {
    AddAnyRoute(path, HandlersChain{HandlerFunc(std::forward<H>(handlers))...});
  }

  // GET and HEAD on "<prefix>/*filepath" serve the files of `folder` (see static_files.h).
  void Static(std::string_view prefix, std::filesystem::path folder);

  // Gives the route registered as `method` `path` (in this group) its head rule. A route that
  // is not registered is a programming error: the program stops with the reason.
  void LimitBody(std::string_view method, std::string_view path, HeadRule rule);

  const std::string& BasePath() const { return prefix_; }

 protected:
  RouterGroup(Engine* engine, std::string prefix, HandlersChain handlers);

  // Engine overrides it: its middleware also runs before the no-route handlers.
  virtual void AddMiddleware(HandlersChain middleware);
  HandlersChain handlers_;

 private:
  RouterGroup& NewGroup(std::string_view prefix, HandlersChain middleware);
  void AddRoute(std::string_view method, std::string_view path, HandlersChain handlers);
  void AddAnyRoute(std::string_view path, HandlersChain handlers);
  std::string JoinPath(std::string_view path) const;

  Engine* engine_;
  const std::string prefix_;
};

class Engine final : public RouterGroup {
 public:
  // The largest body of a route without a limit of its own, and of a path without a route.
  static constexpr size_t kMaxBodyBytes = 1 << 20;

  Engine();
  ~Engine() override;

  // Handlers for a path or method without a route. They run after the engine's middleware
  // (all of it, also middleware installed later with Use). When they write nothing, the reply is
  // 404 "404 page not found".
  template <class... H>
  void NoRoute(H&&... handlers) {
    SetNoRoute(HandlersChain{HandlerFunc(std::forward<H>(handlers))...});
  }

  // Serves one request: routing, then the matched chain.
  void ServeHTTP(server::Request& request, server::Responder& responder) const;

  // The engine as the transport's handler. The engine must outlive the server.
  server::Handler Handler() const;

  // What the route of a request's head admits before its body is read (see above).
  server::HeadVerdict CheckHead(const server::Request& head) const;
  // CheckHead as the transport's head check. The engine must outlive the server.
  server::HeadCheck HeadCheck() const;

  // Runs the bare no-route handlers (without middleware) on a request that already is in a
  // chain, as the static file handler does for a missing file.
  void ServeNotFound(Context& c) const;

 private:
  friend class RouterGroup;
  static constexpr size_t kMethods = 9;

  void AddMiddleware(HandlersChain middleware) override;
  void SetNoRoute(HandlersChain handlers);
  void RebuildNoRoute();
  void SetHeadRule(std::string_view method, const std::string& path, HeadRule rule);
  void Register(std::string_view method, const std::string& path, HandlersChain chain);
  const RouteTree* TreeFor(std::string_view method) const;
  bool Redirect(Context& c, const RouteTree& tree) const;
  void FinishNoRoute(Context& c) const;

  std::array<RouteTree, kMethods> trees_;
  std::deque<std::unique_ptr<RouterGroup>> groups_;
  HandlersChain no_route_;
  HandlersChain all_no_route_;   // engine middleware followed by no_route_
  HandlersChain head_answered_;  // engine middleware followed by sending the head's reply
};

// The methods Any() registers, in the order of the engine's trees.
extern const std::array<std::string_view, 9> kAnyMethods;

}  // namespace morvane::web
