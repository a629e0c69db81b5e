// The account core against the local stand-in service, as the end-to-end
// tests set it up: an App over real HTTPS with its settings in a test folder,
// and an owner's pairing and unlock in one step (Linux only, as the stand-in).
#ifndef VANTOR_TESTS_SUPPORT_SERVICE_APP_H_
#define VANTOR_TESTS_SUPPORT_SERVICE_APP_H_

#include <memory>
#include <string_view>

#include "app/app.h"
#include "base/context.h"
#include "base/error.h"
#include "support/devservice.h"
#include "support/temp_dir.h"
#include "typer/run.h"

namespace vantor::testing {

// An App talking to `service` (trusting its test CA), its settings.json in
// `dir` kept by a plain protector, logging in through `runner`.
std::unique_ptr<app::App> NewServiceApp(const DevService& service, const TempDir& dir,
                                        std::shared_ptr<typer::Runner> runner);

// Pairs `app` as `device`, waits until the pairing is confirmed (the service
// must confirm it by itself: serve with --auto-confirm) and unlocks the vault
// with the password the seed gave `user` ("owner", "reader"...). The error
// says which step failed.
Result<void> PairAndUnlock(const Context& ctx, app::App& app, const DevService& service,
                           std::string_view device, std::string_view user);

}  // namespace vantor::testing

#endif  // VANTOR_TESTS_SUPPORT_SERVICE_APP_H_
