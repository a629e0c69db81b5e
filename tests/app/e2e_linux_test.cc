// The account core end to end against the local stand-in service over HTTPS:
// an owner pairs, unlocks, sees the accounts, fetches a code, opens a
// credential and grants an account to a reader; the reader's app then opens
// the same credential with the key the owner's app shared.
#include <gtest/gtest.h>

#include "app/app.h"
#include "support/devservice.h"
#include "support/service_app.h"
#include "support/temp_dir.h"

namespace vantor::app {
namespace {

using namespace std::chrono_literals;

class RecordingRunner final : public typer::Runner {
 public:
  std::vector<typer::Request> runs;
  Result<void> Run(const Context&, typer::Request request) override {
    runs.push_back(std::move(request));
    return Ok();
  }
  Result<typer::Spots> Calibrate(const Context&, const clients::Profile&, std::chrono::milliseconds,
                                 std::function<void(const std::string&)>) override {
    return typer::ErrNoClick;
  }
};

struct Side {
  testing::TempDir dir;
  std::shared_ptr<RecordingRunner> runner = std::make_shared<RecordingRunner>();
  std::unique_ptr<App> app;

  explicit Side(const testing::DevService& service)
      : app(testing::NewServiceApp(service, dir, runner)) {}
};

TEST(EndToEndTest, OwnerSharesAnAccountWithAReader) {
  testing::DevService service({"--poll-interval", "1", "--auto-confirm", "ana@vantor.test"});
  const Json& world = service.World();
  auto account = [&](const char* key) { return world["accounts"][key]["id"].get<std::string>(); };
  const Context ctx = Context::Background();

  Side owner(service);
  auto ready = testing::PairAndUnlock(ctx, *owner.app, service, "Windows · owner-pc", "owner");
  ASSERT_TRUE(ready) << ready.error().Message();

  View view = owner.app->GetView();
  EXPECT_TRUE(view.paired);
  EXPECT_TRUE(view.unlocked);
  ASSERT_EQ(view.accounts.size(), 5u);
  EXPECT_EQ(view.accounts[0].id, account("main"));
  EXPECT_TRUE(view.accounts[0].can_login);
  EXPECT_EQ(view.accounts[0].characters[0].base_vocation, "Knight");
  EXPECT_EQ(view.accounts[3].reason, "unsupported");
  EXPECT_EQ(view.accounts[4].reason, "waiting_owner");

  auto code = owner.app->FreshCode(ctx, account("main"));
  ASSERT_TRUE(code) << code.error().Message();
  EXPECT_EQ(code->size(), 6u);

  ASSERT_TRUE(owner.app->AcceptRisk());
  auto login = owner.app->Login(ctx, account("main"), "Sir Hal");
  ASSERT_TRUE(login) << login.error().Message();
  ASSERT_EQ(owner.runner->runs.size(), 1u);
  EXPECT_EQ(owner.runner->runs[0].email.str(),
            world["accounts"]["main"]["email"].get<std::string>());
  EXPECT_EQ(owner.runner->runs[0].password.str(),
            world["accounts"]["main"]["password"].get<std::string>());
  EXPECT_TRUE(owner.runner->runs[0].code) << "the account has an authenticator";

  auto [granted, result] =
      owner.app->Grant(ctx, {.email = "bruno@vantor.test"}, "login", {account("main")});
  EXPECT_EQ(granted, 1);
  ASSERT_TRUE(result) << result.error().Message();
  auto access = owner.app->Access(ctx);
  ASSERT_TRUE(access) << access.error().Message();
  bool found = false;
  for (const auto& e : access->entries) found |= e.kind == "person" && e.name == "Bruno Lima";
  EXPECT_TRUE(found);

  Side reader(service);
  auto rstart = reader.app->Pair(ctx, "Windows · reader-pc");
  ASSERT_TRUE(rstart);
  service.Control("/dev/confirm",
                  {{"user_code", rstart->user_code}, {"email", "bruno@vantor.test"}});
  ASSERT_TRUE(reader.app->WaitPaired(ctx, *rstart));
  ASSERT_TRUE(
      reader.app->Unlock(ctx, world["users"]["reader"]["vault_password"].get<std::string>()));
  ASSERT_TRUE(reader.app->AcceptRisk());
  auto read = reader.app->Login(ctx, account("main"), "");
  ASSERT_TRUE(read) << read.error().Message();
  ASSERT_EQ(reader.runner->runs.size(), 1u);
  EXPECT_EQ(reader.runner->runs[0].email.str(),
            world["accounts"]["main"]["email"].get<std::string>());
  EXPECT_EQ(reader.runner->runs[0].position, -1);
  // The key of the RubinOT account was pending for the reader since the
  // seed; the owner's unlock shared it too.
  ASSERT_TRUE(reader.app->Login(ctx, account("rubinot"), ""));
}

}  // namespace
}  // namespace vantor::app
