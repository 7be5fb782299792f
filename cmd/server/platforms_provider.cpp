/*
 * Builds the lower-platform operations from a store, an HTTP client and parts of the view core.
 * Both callbacks keep `view` by reference and use it on later calls, long after this function has
 * returned.
 */
#include "cmd/server/platforms_provider.h"

#include <chrono>

#include "internal/core/gat1400/store/gat1400db/platform_db.h"
#include "pkg/httpclient/client.h"

namespace morvane::app {
namespace {

constexpr std::chrono::milliseconds kPlatformTimeout{5000};

}  // namespace

std::shared_ptr<gat1400::LowerPlatforms> NewLowerPlatforms(std::shared_ptr<orm::DB> db,
                                                           gat1400::Core& view,
                                                           const config::Bootstrap& config) {
  auto http = std::make_shared<const httpclient::CurlTransport>(httpclient::CurlOptions{
      .timeout = kPlatformTimeout, .max_reply_bytes = gat1400::kMaxPlatformReplyBytes});
  // The store asks the view core for the time, so both go by one clock.
  auto store =
      std::make_shared<gat1400db::PlatformDB>(std::move(db), [&view] { return view.Now(); });
  return std::make_shared<gat1400::LowerPlatforms>(
      std::move(store), view.registry(), view.filer(),
      gat1400::PlatformClient(std::move(http), config.gat1400.server_id),
      gat1400::PlatformsSocket{config.gat1400.host, config.gat1400.port},
      [&view](std::shared_ptr<gat1400::TranspondObject> entry) {
        // Moves the entry on, so the callback keeps no share of it.
        view.federation().Forward(std::move(entry));
      });
}

}  // namespace morvane::app
