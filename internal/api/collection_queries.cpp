// The query and deletion endpoints of stored objects, behind the console's token.
#include <utility>

#include "internal/api/collection.h"
#include "internal/core/gat1400/objects/image_ops.h"
#include "pkg/logger/logger.h"
#include "pkg/web/bind.h"

namespace morvane::api {
namespace {

using gat1400::ResponseStatus;

// The query's filters and paging; on failure answers the error reply and returns false.
template <class Input>
bool BindFind(web::Context& c, Input& in, page::Filter& filter) {
  Status st = web::BindQuery(c, in);
  if (st) {
    auto paging = web::BindFilter(c);
    if (paging) {
      filter = *paging;
    } else {
      st = Unexpected(paging.error());
    }
  }
  if (!st) {
    web::Fail(c, web::ErrBadRequest.With({st.error().text()}));
    return false;
  }
  return true;
}

// A failed query: 400 with one status that carries the error's text.
void AnswerFindError(web::Context& c, const logger::Logger& logger, std::string_view what,
                     const Error& err) {
  logger.Error(what, {{"err", err}});
  ResponseStatus reply;
  reply.ResponseStatusObject.StatusCode = 1;
  reply.ResponseStatusObject.StatusString = err.text();
  c.JSON(400, json::Encode(reply));
}

// The common road of the four object queries: the page goes under the reply's list member,
// and the stored paths of its images become URLs of the image route.
template <class Kind>
void FindObjects(web::Context& c, const gat1400::Core& core, const logger::Logger& logger,
                 std::string_view what) {
  typename Kind::FindInput in;
  page::Filter filter;
  if (!BindFind(c, in, filter)) return;
  auto found = core.objects().Find(in, filter);
  if (!found) return AnswerFindError(c, logger, what, found.error());
  typename Kind::UploadList reply;
  auto& list = Kind::Listed(reply);
  list = std::move(*found);
  for (auto& object : Kind::Items(list)) {
    gat1400::ConcatenateURIList(object->SubImageList, core.socket().host, core.socket().port);
  }
  web::Success(c, reply);
}

// The IDs of a deletion: the query key "IDList".
std::vector<std::string> QueryIDs(const web::Context& c) { return SplitIDList(c.Query("IDList")); }

void AnswerStatusList(web::Context& c, gat1400::ResponseStatusListOutput out) {
  for (auto& entry : out.ResponseStatusListObject.ResponseStatusObject) entry.RequestURL = c.Path();
  web::Success(c, out);
}

// One deleted object: Id, StatusCode and an empty RequestURL; no status text or time.
void AnswerOne(web::Context& c, const gat1400::ResponseStatusObject& entry) {
  ResponseStatus reply;
  reply.ResponseStatusObject.Id = entry.Id;
  reply.ResponseStatusObject.StatusCode = entry.StatusCode;
  web::Success(c, reply);
}

}  // namespace

void Collection::findFaces(web::Context& c) const {
  FindObjects<gat1400::kinds::Faces>(c, view_, log_, "FindFaces");
}
void Collection::findPersons(web::Context& c) const {
  FindObjects<gat1400::kinds::Persons>(c, view_, log_, "findPersons");
}
void Collection::findMotorVehicles(web::Context& c) const {
  FindObjects<gat1400::kinds::MotorVehicles>(c, view_, log_, "FindMotorVehicles");
}
void Collection::findNonMotorVehicles(web::Context& c) const {
  FindObjects<gat1400::kinds::NonMotorVehicles>(c, view_, log_, "findNonMotorVehicles");
}

void Collection::findTollgates(web::Context& c) const {
  gat1400::FindTollgateInput in;
  page::Filter filter;
  if (!BindFind(c, in, filter)) return;
  auto found = view_.objects().FindTollgates(in, filter);
  if (!found) return AnswerFindError(c, log_, "findTollgate", found.error());
  gat1400::TollgatesListInput reply;
  reply.TollgateListObject = std::move(*found);
  web::Success(c, reply);
}

void Collection::delFaces(web::Context& c) const {
  AnswerStatusList(c, view_.objects().Delete<gat1400::kinds::Faces>(QueryIDs(c)));
}
void Collection::delPersons(web::Context& c) const {
  AnswerStatusList(c, view_.objects().Delete<gat1400::kinds::Persons>(QueryIDs(c)));
}
void Collection::delMotorVehicles(web::Context& c) const {
  AnswerStatusList(c, view_.objects().Delete<gat1400::kinds::MotorVehicles>(QueryIDs(c)));
}
void Collection::delNonMotorVehicles(web::Context& c) const {
  AnswerStatusList(c, view_.objects().Delete<gat1400::kinds::NonMotorVehicles>(QueryIDs(c)));
}
void Collection::delDispositionNotifications(web::Context& c) const {
  // The IDs come from the form of the body; the query string is not read.
  AnswerStatusList(
      c, view_.objects().DelDispositionNotificationList(SplitIDList(c.PostForm("IDList"))));
}

void Collection::delFace(web::Context& c) const {
  AnswerOne(c, view_.objects().DeleteOne<gat1400::kinds::Faces>(c.Param("id")));
}
void Collection::delPerson(web::Context& c) const {
  AnswerOne(c, view_.objects().DeleteOne<gat1400::kinds::Persons>(c.Param("id")));
}
void Collection::delMotorVehicle(web::Context& c) const {
  AnswerOne(c, view_.objects().DeleteOne<gat1400::kinds::MotorVehicles>(c.Param("id")));
}
void Collection::delNonMotorVehicle(web::Context& c) const {
  AnswerOne(c, view_.objects().DeleteOne<gat1400::kinds::NonMotorVehicles>(c.Param("id")));
}

std::vector<std::string> SplitIDList(std::string_view list) {
  std::vector<std::string> ids;
  size_t start = 0;
  while (true) {
    const size_t comma = list.find(',', start);
    ids.emplace_back(
        list.substr(start, comma == std::string_view::npos ? list.npos : comma - start));
    if (comma == std::string_view::npos) return ids;
    start = comma + 1;
  }
}

}  // namespace morvane::api
