/*
 * Turns console requests into calls on the shared dictionary Core and writes the replies. A
 * handler first decodes its body, query or path ID and returns at once if that step has already
 * answered with a failure; it then makes one Core call and passes its error to web::Fail.
 * Successful edits and deletions of types, and deletions of entries, answer with just the ID,
 * while the other operations send back what the Core returned. The full listing is the exception
 * in form: its JSON is assembled as text and sent raw.
 */
#include "internal/api/dict_handlers.h"

#include <map>
#include <optional>

#include "pkg/json/escape.h"
#include "pkg/json/json.h"
#include "pkg/web/bind.h"
#include "pkg/web/json_error.h"
#include "pkg/web/pager.h"
#include "pkg/web/reply.h"

namespace morvane::api {
namespace {

// The reply of operations that have nothing to send back but the ID; ID is written under the key
// "id".
struct IDOutput {
#define MORVANE_API_DICT_ID_FIELDS(F, E) F(std::string, ID, .Key("id"))
  MORVANE_FIELDS(IDOutput, MORVANE_API_DICT_ID_FIELDS)
#undef MORVANE_API_DICT_ID_FIELDS
};

// Answers the decoding failure reply when there is a decoding text; true when it answered.
bool FailDecoding(web::Context& c, const std::optional<std::string>& text) {
  if (!text) return false;
  web::Fail(
      c, web::ErrBadRequest.With({*text}).Withf("请检查请求类型 {}", c.GetHeader("Content-Type")));
  return true;
}

// True means that `out` is filled and the handler may go on. False means that a reply has already
// been written, so the caller must return without writing another.
template <class T>
bool DecodeBody(web::Context& c, T& out) {
  return !FailDecoding(c, web::HanddleJSONErr(web::BindJSON(c, out)));
}

void SuccessID(web::Context& c, std::string id) {
  IDOutput out;
  out.ID = std::move(id);
  web::Success(c, out);
}

}  // namespace

void Dict::createDictType(web::Context& c) const {
  dict::AddDictTypeInput in;
  if (!DecodeBody(c, in)) return;
  auto type = core_->AddDictType(in.Code, in.Name);
  if (!type) return web::Fail(c, type.error());
  web::Success(c, *type);
}

void Dict::editDictType(web::Context& c) const {
  dict::EditDictTypeInput in;
  if (!DecodeBody(c, in)) return;
  // The record to change is named by the path, not the body. The local copy serves the Core call
  // first and is moved into the reply afterwards.
  std::string id = c.Param("id");
  if (auto st = core_->EditDictType(id, in.Name); !st) return web::Fail(c, st.error());
  SuccessID(c, std::move(id));
}

void Dict::findDictType(web::Context& c) const {
  auto filter = web::BindPagerFilter(c);
  if (!filter) {
    FailDecoding(c, filter.error().text());
    return;
  }
  dict::FindDictTypeInput in{c.Query("name"), *filter};
  auto found = core_->FindDictType(in.Name, in.Filter);
  if (!found) return web::Fail(c, found.error());
  web::SuccessPage(c, found->total, found->items);
}

void Dict::deleteDictType(web::Context& c) const {
  std::string id = c.Param("id");
  // Stops an empty ID before it reaches the Core's delete.
  if (id.empty()) return web::Fail(c, web::ErrBadRequest.Msg(std::string(dict::kMsgIDEmpty)));
  if (auto st = core_->DeleteDictType(id); !st) return web::Fail(c, st.error());
  SuccessID(c, std::move(id));
}

void Dict::CreateDictData(web::Context& c) const {
  dict::CreateDictDataInput in;
  if (!DecodeBody(c, in)) return;
  auto entry = core_->AddDictData(in);
  if (!entry) return web::Fail(c, entry.error());
  web::Success(c, *entry);
}

void Dict::FindDictData(web::Context& c) const {
  dict::FindDictDataInput in;
  if (FailDecoding(c, web::HanddleJSONErr(web::BindQuery(c, in)))) return;
  auto found = core_->FindDictData(in);
  if (!found) return web::Fail(c, found.error());
  web::SuccessPage(c, found->total, found->items);
}

void Dict::EditDictData(web::Context& c) const {
  dict::EditDictDataInput in;
  if (!DecodeBody(c, in)) return;
  auto entry = core_->EditDictData(c.Param("id"), in);
  if (!entry) return web::Fail(c, entry.error());
  web::Success(c, *entry);
}

void Dict::DeleteDictData(web::Context& c) const {
  std::string id = c.Param("id");
  if (auto st = core_->DeleteDictData(id); !st) return web::Fail(c, st.error());
  SuccessID(c, std::move(id));
}

void Dict::FindDictDatas(web::Context& c) const {
  auto found = core_->FindDictDatas();
  if (!found) return web::Fail(c, found.error());
  // The text is already JSON; RawJSON keeps it from being encoded again as a quoted string.
  web::Success(c, web::RawJSON{GroupedDictDatas(found->items, found->total)});
}

std::string GroupedDictDatas(const std::vector<dict::DictData>& entries, int64_t total) {
  // Both maps borrow from `entries`: the code keys are views and the values are pointers, so
  // `entries` must stay unchanged until the text is built. Sort keys are compared as text, so 10
  // is written before 2.
  std::map<std::string_view, std::map<std::string, const dict::DictData*>> groups;
  for (const auto& entry : entries) groups[entry.Code][std::to_string(entry.Sort)] = &entry;
  std::string out = "{\"datas\":{";
  bool first_code = true;
  for (const auto& [code, by_sort] : groups) {
    if (!first_code) out += ',';
    first_code = false;
    json::AppendString(out, code);
    out += ":{";
    bool first = true;
    for (const auto& [sort, entry] : by_sort) {
      if (!first) out += ',';
      first = false;
      json::AppendString(out, sort);
      out += ':';
      json::EncodeTo(out, *entry);
    }
    out += '}';
  }
  // The total is the caller's number, not a count of what was written: it can be higher when
  // entries share a code and sort.
  out += "},\"total\":" + std::to_string(total) + '}';
  return out;
}

void RegisterDictRoutes(web::RouterGroup& router, std::shared_ptr<const Dict> h,
                        const web::HandlerFunc& token) {
  auto& types = router.Group("/dicts/types", token);
  // Each lambda holds its own shared_ptr copy, so the handler record lives as long as any route
  // that uses it.
  types.POST("", [h](web::Context& c) { h->createDictType(c); });
  types.PUT("/:id", [h](web::Context& c) { h->editDictType(c); });
  types.GET("", [h](web::Context& c) { h->findDictType(c); });
  types.DELETE("/:id", [h](web::Context& c) { h->deleteDictType(c); });
  auto& datas = router.Group("/dicts/datas", token);
  datas.POST("", [h](web::Context& c) { h->CreateDictData(c); });
  datas.GET("", [h](web::Context& c) { h->FindDictData(c); });
  datas.PUT("/:id", [h](web::Context& c) { h->EditDictData(c); });
  datas.DELETE("/:id", [h](web::Context& c) { h->DeleteDictData(c); });
  datas.GET("/all", [h](web::Context& c) { h->FindDictDatas(c); });
}

}  // namespace morvane::api
