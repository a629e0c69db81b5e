// The client against the local stand-in service over real HTTPS. The service
// seals, wraps and verifies with its own crypto implementation, so these also
// check the vault against a second implementation.
#include <gtest/gtest.h>

#include <thread>

#include "api/client.h"
#include "base/base64.h"
#include "support/devservice.h"
#include "vault/vault.h"

namespace vantor::api {
namespace {

using namespace std::chrono_literals;
using testing::DevService;

const Context& Bg() {
  static Context c = Context::Background();
  return c;
}

class LiveTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    service = new DevService({"--poll-interval", "1", "--device-ttl", "4", "--scripted-failures",
                              "--slow-seconds", "3"});
  }
  static void TearDownTestSuite() { delete service; }

  std::unique_ptr<Client> NewClient(std::chrono::milliseconds timeout = 20s,
                                    const std::string& base = "") {
    auto http = std::shared_ptr<http::HttpClient>(
        http::NewHttpClient({.timeout = timeout, .extra_ca_file = service->CaFile()}));
    return std::make_unique<Client>(base.empty() ? service->Origin() : base, "VantorLogin/test",
                                    http);
  }

  const Json& User(const char* key) { return service->World()["users"][key]; }
  std::string AccountId(const char* key) {
    return service->World()["accounts"][key]["id"].get<std::string>();
  }

  // Pairs a client as `user`, confirming through the service's own page.
  std::unique_ptr<Client> Paired(const char* user, std::string* token_out = nullptr) {
    auto c = NewClient();
    auto start = c->StartDevice(Bg(), "Windows · test-pc");
    EXPECT_TRUE(start);
    service->Control("/dev/confirm",
                     {{"user_code", start->user_code}, {"email", User(user)["email"]}});
    auto token = c->PollDevice(Bg(), start->device_code);
    EXPECT_TRUE(token) << token.error().Message();
    c->SetToken(*token);
    if (token_out != nullptr) *token_out = *token;
    return c;
  }

  // Unlocks `user`'s vault and signs this client's POSTs with it.
  std::shared_ptr<vault::Unlocked> Unlock(Client& c, const char* user) {
    auto v = c.Vault(Bg());
    EXPECT_TRUE(v) << v.error().Message();
    auto u = vault::Unlock(User(user)["vault_password"].get<std::string>(), *v->keys);
    EXPECT_TRUE(u) << u.error().Message();
    std::shared_ptr<vault::Unlocked> unlocked = std::move(*u);
    c.SetSigner([unlocked](std::span<const uint8_t> m) { return unlocked->Sign(m); });
    return unlocked;
  }

  static DevService* service;
};
DevService* LiveTest::service = nullptr;

// The service takes exactly one path form per endpoint: the escaped ID for
// credentials, the ID as given for grant actions. A request signed over the
// other form is refused, so a client that ever signed the wrong one fails here.
TEST_F(LiveTest, ProofsCoverExactlyTheProtocolsPathForm) {
  std::string token;
  auto c = Paired("owner", &token);
  auto unlocked = Unlock(*c, "owner");
  auto http = http::NewHttpClient({.timeout = 20s, .extra_ca_file = service->CaFile()});
  // An ID that escaping changes; no account has it, so a proof that verifies
  // ends in an answer about the account, not about the proof.
  const std::string id = "a/b";
  const struct {
    const char* name;
    std::string wire;
    std::string signed_path;
    std::string body;
    bool accepted;
  } rows[] = {
      {"credentials signed escaped", "/accounts/a%2Fb/credentials", "/accounts/a%2Fb/credentials",
       "{}", true},
      {"credentials signed unescaped", "/accounts/a%2Fb/credentials", "/accounts/a/b/credentials",
       "{}", false},
      {"grant action signed unescaped", "/accounts/a%2Fb/grants/actions",
       "/accounts/a/b/grants/actions", R"({"action":"revoke","grant_id":"g"})", true},
      {"grant action signed escaped", "/accounts/a%2Fb/grants/actions",
       "/accounts/a%2Fb/grants/actions", R"({"action":"revoke","grant_id":"g"})", false},
  };
  ASSERT_EQ(EscapeSegment(id), "a%2Fb");
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    int64_t t = std::chrono::duration_cast<std::chrono::seconds>(
                    std::chrono::system_clock::now().time_since_epoch())
                    .count();
    std::string message = ProofMessage(t, "POST", row.signed_path, row.body);
    auto signature =
        unlocked->Sign(std::span(reinterpret_cast<const uint8_t*>(message.data()), message.size()));
    ASSERT_TRUE(signature);
    http::HttpRequest req{"POST",
                          service->Origin() + kPathPrefix + row.wire,
                          {{"Content-Type", "application/json"},
                           {"Authorization", "Bearer " + token},
                           {"X-Vault-Proof", std::to_string(t) + "." + Base64Encode(*signature)}},
                          row.body};
    auto res = http->Do(Bg(), req, kMaxAnswerBytes);
    ASSERT_TRUE(res) << res.error().Message();
    bool proof_refused = res->status == 403 && res->body.find("PROOF_INVALID") != std::string::npos;
    EXPECT_EQ(proof_refused, !row.accepted) << res->status << " " << res->body;
    EXPECT_GE(res->status, 400) << "no account has that ID";
  }
}

TEST_F(LiveTest, PairingPendingRateLimitedConfirmedExpired) {
  auto c = NewClient();
  auto start = c->StartDevice(Bg(), "Windows · test-pc");
  ASSERT_TRUE(start) << start.error().Message();
  EXPECT_EQ(start->interval, 1);
  EXPECT_EQ(start->expires_in, 4);
  EXPECT_NE(start->verification_url.find(start->user_code), std::string::npos);

  auto poll = c->PollDevice(Bg(), start->device_code);
  ASSERT_FALSE(poll);
  EXPECT_TRUE(IsServiceError(poll.error(), 400, "DEVICE_PENDING")) << poll.error().Message();
  poll = c->PollDevice(Bg(), start->device_code);
  EXPECT_TRUE(IsServiceError(poll.error(), 429, "RATE_LIMITED")) << poll.error().Message();

  service->Control("/dev/confirm",
                   {{"user_code", start->user_code}, {"email", User("owner")["email"]}});
  std::this_thread::sleep_for(1s);
  poll = c->PollDevice(Bg(), start->device_code);
  ASSERT_TRUE(poll) << poll.error().Message();
  EXPECT_FALSE(poll->empty());

  auto late = NewClient()->StartDevice(Bg(), "late");
  ASSERT_TRUE(late);
  std::this_thread::sleep_for(4200ms);
  poll = c->PollDevice(Bg(), late->device_code);
  EXPECT_TRUE(IsServiceError(poll.error(), 400, "DEVICE_EXPIRED")) << poll.error().Message();
}

TEST_F(LiveTest, VaultUnlockAndCredentialsAcrossImplementations) {
  auto c = Paired("owner");
  auto v = c->Vault(Bg());
  ASSERT_TRUE(v) << v.error().Message();
  ASSERT_TRUE(v->keys);
  EXPECT_EQ(v->keys->kdf_iterations, vault::kMinIterations);
  ASSERT_GE(v->accounts.size(), 5u);

  // Without a proof the service refuses credentials.
  auto refused = c->Credentials(Bg(), AccountId("main"));
  ASSERT_FALSE(refused);
  EXPECT_TRUE(IsServiceError(refused.error(), 403, "PROOF_INVALID"));

  auto unlocked = Unlock(*c, "owner");
  auto sealed = c->Credentials(Bg(), AccountId("main"));
  ASSERT_TRUE(sealed) << sealed.error().Message();
  auto login = unlocked->Open(*sealed);
  ASSERT_TRUE(login) << login.error().Message();
  EXPECT_EQ(login->email.str(), service->World()["accounts"]["main"]["email"].get<std::string>());
  EXPECT_EQ(login->password.str(),
            service->World()["accounts"]["main"]["password"].get<std::string>());
  EXPECT_EQ(login->notes.str(), "Conta Principal");

  auto code = c->Code(Bg(), AccountId("main"));
  ASSERT_TRUE(code) << code.error().Message();
  EXPECT_EQ(code->code.size(), 6u);
  EXPECT_GE(code->seconds_remaining, 1);
  EXPECT_LE(code->seconds_remaining, 30);

  auto legacy = c->Credentials(Bg(), AccountId("legacy"));
  EXPECT_TRUE(IsServiceError(legacy.error(), 409, "LEGACY_LOGIN"));

  auto newcomer = Paired("newcomer")->Vault(Bg());
  ASSERT_TRUE(newcomer);
  EXPECT_FALSE(newcomer->keys) << "no vault password yet";
}

TEST_F(LiveTest, SharingAKeyWithAReader) {
  auto owner = Paired("owner");
  auto owner_key = Unlock(*owner, "owner");
  auto reader = Paired("reader");
  auto reader_key = Unlock(*reader, "reader");
  std::string rubinot = AccountId("rubinot");

  auto pending = reader->Credentials(Bg(), rubinot);
  EXPECT_TRUE(IsServiceError(pending.error(), 409, "KEY_PENDING"));

  auto v = owner->Vault(Bg()).value();
  const PendingKey* want = nullptr;
  for (const auto& p : v.pending_keys) {
    if (p.account_id == rubinot && p.user_id == User("reader")["id"].get<std::string>()) want = &p;
  }
  ASSERT_NE(want, nullptr) << "the reader's key is pending";
  std::string wrapped_own;
  for (const auto& a : v.accounts) {
    if (a.id == rubinot) wrapped_own = a.account_key;
  }
  auto account_key = owner_key->AccountKey(wrapped_own);
  ASSERT_TRUE(account_key) << account_key.error().Message();
  auto for_reader = vault::WrapFor(account_key->Span(), want->public_key);
  ASSERT_TRUE(for_reader);
  auto shared = owner->ShareKeys(Bg(), rubinot, {{want->user_id, *for_reader}});
  ASSERT_TRUE(shared) << shared.error().Message();

  // The service unwraps both copies with its own code: same key.
  Json check = service->Control("/dev/shared-key-matches",
                                {{"account_id", rubinot},
                                 {"email", User("reader")["email"]},
                                 {"password", User("reader")["vault_password"]},
                                 {"owner_password", User("owner")["vault_password"]}});
  EXPECT_EQ(check["match"], true);

  auto sealed = reader->Credentials(Bg(), rubinot);
  ASSERT_TRUE(sealed) << sealed.error().Message();
  auto login = reader_key->Open(*sealed);
  ASSERT_TRUE(login) << login.error().Message();
  EXPECT_EQ(login->email.str(),
            service->World()["accounts"]["rubinot"]["email"].get<std::string>());

  auto approval = reader->Credentials(Bg(), AccountId("deusot"));
  EXPECT_TRUE(IsServiceError(approval.error(), 404, "NOT_FOUND")) << "no access yet";
}

TEST_F(LiveTest, GrantsAndTeams) {
  auto owner = Paired("owner");
  Unlock(*owner, "owner");
  std::string deusot = AccountId("deusot");
  auto grants_of = [&](const std::string& id) {
    auto v = owner->Vault(Bg());
    EXPECT_TRUE(v);
    for (const auto& a : v->accounts) {
      if (a.id == id) return a.grants;
    }
    return std::vector<Grant>{};
  };

  ASSERT_TRUE(owner->GrantAction(
      Bg(), deusot, {.action = "set", .user_email = User("reader")["email"], .level = "code"}));
  ASSERT_TRUE(owner->GrantAction(
      Bg(), deusot, {.action = "set", .user_email = User("reader")["email"], .level = "login"}));
  auto grants = grants_of(deusot);
  ASSERT_EQ(grants.size(), 1u) << "set updates the one grant per person";
  EXPECT_EQ(grants[0].level, "login");
  EXPECT_EQ(grants[0].user_name, User("reader")["name"].get<std::string>());

  auto reader = Paired("reader");
  Unlock(*reader, "reader");
  auto approval = reader->Credentials(Bg(), deusot);
  EXPECT_TRUE(IsServiceError(approval.error(), 403, "APPROVAL_REQUIRED"));

  struct Row {
    const char* name;
    GrantRequest request;
    int status;
    const char* code;
  } rows[] = {
      {"unknown person",
       {.action = "set", .user_email = "nobody@vantor.test", .level = "login"},
       404,
       "USER_NOT_FOUND"},
      {"oneself",
       {.action = "set", .user_email = User("owner")["email"], .level = "login"},
       400,
       "INVALID_INPUT"},
      {"team not owned",
       {.action = "set", .team_id = "t_not_mine", .level = "login"},
       400,
       "INVALID_INPUT"},
  };
  for (const auto& row : rows) {
    auto r = owner->GrantAction(Bg(), deusot, row.request);
    ASSERT_FALSE(r) << row.name;
    EXPECT_TRUE(IsServiceError(r.error(), row.status, row.code))
        << row.name << ": " << r.error().Message();
  }

  auto teams = owner->Teams(Bg()).value();
  ASSERT_EQ(teams.size(), 1u);
  EXPECT_EQ(teams[0].my_role, "owner");
  EXPECT_EQ(teams[0].members.size(), 2u);
  EXPECT_EQ(reader->Teams(Bg()).value()[0].my_role, "member");
  ASSERT_TRUE(
      owner->GrantAction(Bg(), deusot, {.action = "set", .team_id = teams[0].id, .level = "code"}));
  EXPECT_EQ(grants_of(deusot).size(), 2u);

  auto revoked = owner->GrantAction(Bg(), deusot, {.action = "revoke", .grant_id = grants[0].id});
  ASSERT_TRUE(revoked) << revoked.error().Message();
  EXPECT_EQ(grants_of(deusot).size(), 1u);

  // A reader may not grant.
  auto not_owner = reader->GrantAction(Bg(), AccountId("rubinot"),
                                       {.action = "set", .user_email = "x@y", .level = "login"});
  EXPECT_TRUE(IsServiceError(not_owner.error(), 403, "FORBIDDEN"));
}

TEST_F(LiveTest, RevokedTokenIsUnpaired) {
  auto c = Paired("teammate");
  ASSERT_TRUE(c->Vault(Bg()));
  service->Control("/dev/revoke", {{"email", User("teammate")["email"]}});
  auto v = c->Vault(Bg());
  EXPECT_TRUE(IsServiceError(v.error(), 401, "DEVICE_UNPAIRED")) << v.error().Message();
  c->SetToken("");
  v = c->Vault(Bg());
  EXPECT_TRUE(IsServiceError(v.error(), 401, "DEVICE_UNPAIRED"));
}

TEST_F(LiveTest, ScriptedFailureAnswers) {
  auto c = NewClient(1500ms);
  struct Row {
    const char* id;
    int status;  // 0: not a service error
    const char* code;
  } rows[] = {
      {"fail-html404", 404, ""},     {"fail-proof403", 403, "PROOF_INVALID"},
      {"fail-empty200", 0, nullptr}, {"fail-huge", 0, nullptr},
      {"fail-cut", 0, nullptr},
  };
  for (const auto& row : rows) {
    auto r = c->Code(Bg(), row.id);
    ASSERT_FALSE(r) << row.id;
    if (row.status) {
      EXPECT_TRUE(IsServiceError(r.error(), row.status, row.code))
          << row.id << ": " << r.error().Message();
      if (row.status == 404) {
        EXPECT_EQ(r.error().Message(), "api: 404 ");
      }
    } else {
      EXPECT_EQ(AsServiceError(r.error()), nullptr) << row.id << ": " << r.error().Message();
    }
  }

  auto start = std::chrono::steady_clock::now();
  auto slow = c->Code(Bg(), "fail-slow");
  ASSERT_FALSE(slow);
  EXPECT_TRUE(Is(slow.error(), http::ErrTimeout)) << slow.error().Message();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2900ms) << "gave up at its limit";

  auto patient = NewClient(20s);
  auto [ctx, cancel] = WithCancel(Context::Background());
  std::thread canceller([cancel = cancel] {
    std::this_thread::sleep_for(300ms);
    cancel();
  });
  auto cancelled = patient->Code(ctx, "fail-slow");
  canceller.join();
  ASSERT_FALSE(cancelled);
  EXPECT_TRUE(Is(cancelled.error(), ErrCanceled)) << cancelled.error().Message();

  auto [short_ctx, unused] = WithTimeout(Context::Background(), 500ms);
  auto deadline = patient->Code(short_ctx, "fail-slow");
  ASSERT_FALSE(deadline);
  EXPECT_TRUE(Is(deadline.error(), ErrDeadlineExceeded)) << deadline.error().Message();
}

TEST_F(LiveTest, EndpointsNotOfferedAreA404WithoutCode) {
  auto c = NewClient(20s, service->Origin() + "/old");
  auto v = c->Vault(Bg());
  ASSERT_FALSE(v);
  EXPECT_TRUE(IsServiceError(v.error(), 404, "")) << v.error().Message();
}

TEST_F(LiveTest, OnlyTheTrustedCaIsAccepted) {
  auto http = std::shared_ptr<http::HttpClient>(http::NewHttpClient({}));  // system CAs only
  Client c(service->Origin(), "VantorLogin/test", http);
  auto v = c.Vault(Bg());
  ASSERT_FALSE(v);
  EXPECT_EQ(AsServiceError(v.error()), nullptr) << v.error().Message();

  Client plain("http://127.0.0.1:1", "VantorLogin/test", http);
  EXPECT_FALSE(plain.Vault(Bg())) << "plain HTTP is refused";
}

}  // namespace
}  // namespace vantor::api
