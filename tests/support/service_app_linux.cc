#include "support/service_app.h"

#include <string>
#include <utility>

#include "api/client.h"
#include "store/store.h"
#include "support/plain_protector.h"

namespace vantor::testing {

using namespace std::chrono_literals;

std::unique_ptr<app::App> NewServiceApp(const DevService& service, const TempDir& dir,
                                        std::shared_ptr<typer::Runner> runner) {
  auto http = std::shared_ptr<http::HttpClient>(
      http::NewHttpClient({.timeout = 20s, .extra_ca_file = service.CaFile()}));
  auto client = std::make_shared<api::Client>(service.Origin(), "VantorLogin/test", http);
  auto store = std::shared_ptr<store::Store>(
      store::Store::Open(dir / "settings.json", std::make_shared<PlainProtector>()).value());
  return app::App::New(client, store, std::move(runner)).value();
}

Result<void> PairAndUnlock(const Context& ctx, app::App& app, const DevService& service,
                           std::string_view device, std::string_view user) {
  auto start = app.Pair(ctx, device);
  if (!start) return Wrap(start.error(), "pairing");
  if (auto paired = app.WaitPaired(ctx, *start); !paired) {
    return Wrap(paired.error(), "waiting for the pairing");
  }
  const Json& users = service.World()["users"];
  std::string password = users[std::string(user)]["vault_password"].get<std::string>();
  if (auto unlocked = app.Unlock(ctx, password); !unlocked) {
    return Wrap(unlocked.error(), "unlocking");
  }
  return Ok();
}

}  // namespace vantor::testing
