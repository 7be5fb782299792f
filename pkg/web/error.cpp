/*
 * Creates error values and keeps their reasons unique within the process. NewError enters a reason
 * in a locked registry before it builds the Error, and the constants at the end take that same
 * path during static initialisation. With and Msg then derive new errors from existing ones
 * without touching the registry, so a derived error shares its origin's reason.
 */
#include "pkg/web/error.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>

namespace morvane::web {
namespace {

struct Registry {
  std::mutex mu;
  std::map<std::string, std::string> messages;  // GUARDED_BY(mu)
};

// Built on the first call, so it is ready whichever static initialiser needs it first, and never
// deleted, so it outlasts static destruction.
Registry& TheRegistry() {
  static auto* registry = new Registry();
  return *registry;
}

}  // namespace

// Depends on the reason alone: ErrNotFound and ErrServer both give 400, whatever their names
// suggest.
int Error::HTTPCode() const {
  if (reason_.empty()) return 200;
  if (reason_ == "ErrUnauthorizedToken") return 401;
  return 400;
}

Error Error::With(std::initializer_list<std::string_view> texts) const {
  Error copy = *this;
  for (std::string_view t : texts) copy.details_.emplace_back(t);
  return copy;
}

Error Error::Msg(std::string msg) const {
  Error copy = *this;
  copy.msg_ = std::move(msg);
  return copy;
}

std::string Error::text() const { return ErrorText(*this); }

std::string ErrorText(const Errorer& err) {
  std::string out = err.Message();
  for (const auto& detail : err.Details()) {
    // Details are not escaped, so one that contains ';' reads like two in the log.
    out.push_back(';');
    out.append(detail);
  }
  return out;
}

Error NewError(std::string reason, std::string msg) {
  Registry& registry = TheRegistry();
  {
    std::lock_guard lock(registry.mu);
    // emplace checks and inserts in one step under the lock, so of two threads with the same
    // reason only one succeeds. Both strings are copied here because the return below moves them.
    if (!registry.messages.emplace(reason, msg).second) {
      const std::string text = "错误码 " + reason + " 已经存在，请更换一个";
      std::fprintf(stderr, "%s\n", text.c_str());
      std::exit(1);
    }
  }
  return Error(std::move(reason), std::move(msg));
}

const Error UnKnow = NewError("UnKnow", "未知错误");
const Error ErrBadRequest = NewError("ErrBadRequest", "请求参数有误");
const Error ErrStore = NewError("ErrStore", "数据发生错误");
const Error ErrServer = NewError("ErrServer", "服务器发生错误");
const Error ErrUnauthorizedToken = NewError("ErrUnauthorizedToken", "用户已过期或错误");
const Error ErrUnmarshal = NewError("ErrUnmarshal", "JSON 编解码出错");
const Error ErrNotFound = NewError("ErrNotFound", "资源未找到");
const Error ErrUsedLogic = NewError("ErrUsedLogic", "使用逻辑错误");
const Error ErrLoginLimiter = NewError("ErrLoginLimiter", "触发登录限制");
const Error ErrPermissionDenied = NewError("ErrPermissionDenied", "没有该资源的权限");
const Error ErrTimeout = NewError("ErrTimeout", "请求超时");
const Error ErrDevice = NewError("ErrDevice", "设备异常");
const Error ErrDeviceOffline = NewError("ErrDeviceOffline", "设备离线");
const Error ErrAddNewDevice = NewError("ErrAddNewDevice", "请重新添加此设备");
const Error ErrNameOrPasswd = NewError("ErrNameOrPasswd", "用户名或密码错误");
const Error ErrCaptchaWrong = NewError("ErrCaptchaWrong", "验证码错误");
const Error ErrAccountDisabled = NewError("ErrAccountDisabled", "登录限制");

}  // namespace morvane::web
