// Decoding and encoding a large face upload, against simdjson parsing the same bytes.
//
// The body is a face list of about 2 MB: four faces, each with one 500 KB Base64 image, the
// shape of a camera's upload (argument 4); argument 1 is the same with one face (500 KB), a
// size for which each thread keeps its parser between calls. Baseline: simdjson's DOM parser over
// the same (already padded) bytes, in the same run; the decoder on top of it also copies the input
// into a padded buffer, matches keys without case, copies every text into the records and checks
// skipped values. Encoding is measured against copying the finished text once (the floor of writing
// it).
#include <benchmark/benchmark.h>
#include <simdjson.h>

#include <string>

#include "internal/core/gat1400/records/face.h"
#include "pkg/json/json.h"

namespace {

using morvane::gat1400::FaceList;
using morvane::gat1400::FaceObject;

std::string Base64Image(size_t bytes, unsigned seed) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out(bytes, 'A');
  unsigned x = seed;
  for (auto& c : out) {
    x = x * 1103515245u + 12345u;
    c = kAlphabet[(x >> 16) & 63];
  }
  out.replace(out.size() - 2, 2, "==");
  return out;
}

FaceList MakeFaces(unsigned count) {
  FaceList list;
  for (unsigned i = 0; i < count; ++i) {
    auto face = std::make_shared<FaceObject>();
    const std::string n = std::to_string(i);
    face->FaceID = "3402000000119000000102201712191005159998306565" + n;
    face->InfoKind = 1;
    face->SourceID = "34020000001190000001022017121910051599983" + n;
    face->DeviceID = "34020000001190000001";
    face->LeftTopX = 120, face->LeftTopY = 80, face->RightBtmX = 360, face->RightBtmY = 420;
    face->FaceAppearTime = face->FaceDisAppearTime = "20171219100515";
    face->GenderCode = "1";
    face->Similaritydegree = 0.93;
    morvane::gat1400::SubImageInfo image;
    image.ImageID = face->SourceID;
    image.EventSort = 10;
    image.DeviceID = face->DeviceID;
    image.Type = "11";
    image.FileFormat = "Jpeg";
    image.ShotTime = "20171219100515";
    image.Width = 1920, image.Height = 1080;
    image.Data = Base64Image(500 * 1024, i + 1);
    face->SubImageList.SubImageInfoObject.push_back(std::move(image));
    list.FaceListObject.FaceObject.push_back(std::move(face));
  }
  list.FaceListObject.TotalNum = count;
  return list;
}

std::string Body(const benchmark::State& state) {
  return morvane::json::Encode(MakeFaces(static_cast<unsigned>(state.range(0))));
}

void BM_SimdjsonDomParse(benchmark::State& state) {
  const std::string body = Body(state);
  const simdjson::padded_string padded(body);
  simdjson::dom::parser parser;
  for (auto _ : state) {
    simdjson::dom::element root;
    if (parser.parse(padded).get(root)) state.SkipWithError("parse failed");
    benchmark::DoNotOptimize(root);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_SimdjsonDomParse)->Arg(1)->Arg(4)->Unit(benchmark::kMicrosecond);

void BM_DecodeFaceList(benchmark::State& state) {
  const std::string body = Body(state);
  for (auto _ : state) {
    FaceList faces;
    if (!morvane::json::Decode(body, faces)) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(faces);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_DecodeFaceList)->Arg(1)->Arg(4)->Unit(benchmark::kMicrosecond);

void BM_CopyBody(benchmark::State& state) {
  const std::string body = Body(state);
  std::string out;
  for (auto _ : state) {
    out.assign(body);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_CopyBody)->Arg(1)->Arg(4)->Unit(benchmark::kMicrosecond);

void BM_EncodeFaceList(benchmark::State& state) {
  const FaceList faces = MakeFaces(static_cast<unsigned>(state.range(0)));
  std::string out;
  for (auto _ : state) {
    out.clear();
    morvane::json::EncodeTo(out, faces);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * out.size()));
}
BENCHMARK(BM_EncodeFaceList)->Arg(1)->Arg(4)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
