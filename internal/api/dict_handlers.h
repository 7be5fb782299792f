// The console's endpoints for data dictionaries: types ("/dicts/types") and their entries
// ("/dicts/datas"), all behind the bearer token.
//
// Each handler binds its input, calls one operation of the dictionary Core and answers 200
// with JSON or the error reply; a body or query that cannot be decoded is answered with
// ErrBadRequest, the decoding text and the request's Content-Type as details.
//
// Thread-safety: the handler record is built once at set-up and then only read; handlers run
// on any request thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "internal/core/dict/core.h"
#include "pkg/web/context.h"
#include "pkg/web/engine.h"

namespace morvane::api {

class Dict {
 public:
  explicit Dict(std::shared_ptr<const dict::Core> core) : core_(std::move(core)) {}

  // Types.
  void createDictType(web::Context& c) const;
  void editDictType(web::Context& c) const;
  void findDictType(web::Context& c) const;
  void deleteDictType(web::Context& c) const;

  // Entries.
  void CreateDictData(web::Context& c) const;
  void FindDictData(web::Context& c) const;
  void EditDictData(web::Context& c) const;
  void DeleteDictData(web::Context& c) const;
  void FindDictDatas(web::Context& c) const;

 private:
  const std::shared_ptr<const dict::Core> core_;
};

// The reply of the grouped listing: {"datas": {code: {sort: entry, ...}, ...}, "total": n}.
// Entries are taken in list order; of two entries of one code with the same sort the later
// one is kept. Codes and sort keys are written in byte order of their texts.
std::string GroupedDictDatas(const std::vector<dict::DictData>& entries, int64_t total);

// POST, PUT "/:id", GET and DELETE "/:id" of "/dicts/types"; POST, GET, PUT "/:id",
// DELETE "/:id" and GET "/all" of "/dicts/datas"; every one behind `token`.
void RegisterDictRoutes(web::RouterGroup& router, std::shared_ptr<const Dict> h,
                        const web::HandlerFunc& token);

}  // namespace morvane::api
