// The client's wire behaviour against a recording transport: what it sends,
// how it signs, and how it reads answers, including the unhappy ones.
#include "api/client.h"

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <mutex>
#include <thread>

#include "base/base64.h"

namespace vantor::api {
namespace {

using Header = std::pair<std::string, std::string>;

class RecordingHttp final : public http::HttpClient {
 public:
  std::mutex mu;
  std::vector<http::HttpRequest> sent;
  std::deque<http::HttpResponse> answers;
  http::HttpResponse fallback{200, "{}", false};

  void Answer(int status, std::string body) { answers.push_back({status, std::move(body), false}); }

  Result<http::HttpResponse> Do(const Context&, const http::HttpRequest& req,
                                size_t max_body) override {
    std::lock_guard lock(mu);
    sent.push_back(req);
    http::HttpResponse res = fallback;
    if (!answers.empty()) {
      res = answers.front();
      answers.pop_front();
    }
    if (res.body.size() > max_body) {
      res.body.resize(max_body);
      res.truncated = true;
    }
    return res;
  }

  const http::HttpRequest& Last() {
    std::lock_guard lock(mu);
    return sent.back();
  }
};

std::optional<std::string> HeaderOf(const http::HttpRequest& r, const std::string& name) {
  for (const auto& [k, v] : r.headers) {
    if (k == name) return v;
  }
  return std::nullopt;
}

struct Fixture {
  std::shared_ptr<RecordingHttp> http = std::make_shared<RecordingHttp>();
  std::vector<std::string> signed_messages;
  Client client{"https://svc.test", "VantorLogin/1.2.3", http,
                [] { return WallTime{std::chrono::seconds(1700000000)}; }};

  void SignWith(std::string signature) {
    client.SetSigner([this, signature](std::span<const uint8_t> m) -> Result<std::vector<uint8_t>> {
      signed_messages.emplace_back(m.begin(), m.end());
      return std::vector<uint8_t>(signature.begin(), signature.end());
    });
  }
};

const Context& Bg() {
  static Context c = Context::Background();
  return c;
}

TEST(ClientTest, GetCarriesHeadersButNoProofEvenWithASigner) {
  Fixture f;
  f.client.SetToken("tok-1");
  f.SignWith("sig");
  f.http->Answer(200, R"({"accounts":null,"keys":null,"pending_keys":[]})");
  ASSERT_TRUE(f.client.Vault(Bg()));
  const auto& r = f.http->Last();
  EXPECT_EQ(r.method, "GET");
  EXPECT_EQ(r.url, "https://svc.test/api/vantor/authenticator/vault");
  EXPECT_EQ(r.body, "");
  EXPECT_EQ(HeaderOf(r, "Authorization"), "Bearer tok-1");
  EXPECT_EQ(HeaderOf(r, "User-Agent"), "VantorLogin/1.2.3");
  EXPECT_EQ(HeaderOf(r, "Content-Type"), "application/json");
  EXPECT_FALSE(HeaderOf(r, "X-Vault-Proof"));
  EXPECT_TRUE(f.signed_messages.empty());
}

TEST(ClientTest, CredentialsProofMatchesTheWorkedExample) {
  Fixture f;
  f.SignWith("\x01\x02\x03signature");
  f.http->Answer(200, R"({"email_ct":"","password_ct":"","notes_ct":"","account_key":"AA=="})");
  ASSERT_TRUE(f.client.Credentials(Bg(), "a1"));
  const auto& r = f.http->Last();
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.url, "https://svc.test/api/vantor/authenticator/accounts/a1/credentials");
  EXPECT_EQ(r.body, "{}");
  ASSERT_EQ(f.signed_messages.size(), 1u);
  EXPECT_EQ(f.signed_messages[0],
            "1700000000\nPOST\n/api/vantor/authenticator/accounts/a1/credentials\n"
            "44136fa355b3678a1146ad16f7e8649e94fb4fc21fe77e8310c060f61caaff8a");
  EXPECT_EQ(HeaderOf(r, "X-Vault-Proof"),
            "1700000000." + Base64Encode(std::string_view("\x01\x02\x03signature")));
  EXPECT_FALSE(HeaderOf(r, "Authorization")) << "no token, no header";
}

TEST(ClientTest, PathEscapingAndSignedPaths) {
  struct Row {
    const char* id;
    const char* escaped;
  } rows[] = {
      {"a/b", "a%2Fb"},           {"a1", "a1"},
      {"x y?z#", "x%20y%3Fz%23"}, {"keep-_.~$&+:=@", "keep-_.~$&+:=@"},
      {"ção", "%C3%A7%C3%A3o"},   {"100%", "100%25"},
  };
  for (const auto& row : rows) EXPECT_EQ(EscapeSegment(row.id), row.escaped) << row.id;

  Fixture f;
  f.SignWith("s");
  ASSERT_TRUE(f.client.GrantAction(Bg(), "a/b", {.action = "revoke", .grant_id = "g1"}));
  EXPECT_EQ(f.http->Last().url,
            "https://svc.test/api/vantor/authenticator/accounts/a%2Fb/grants/actions");
  EXPECT_EQ(f.http->Last().body, R"({"action":"revoke","grant_id":"g1"})");
  EXPECT_NE(
      f.signed_messages.back().find("\n/api/vantor/authenticator/accounts/a/b/grants/actions\n"),
      std::string::npos)
      << f.signed_messages.back();

  f.http->Answer(200, R"({"account_key":"AA=="})");
  ASSERT_TRUE(f.client.Credentials(Bg(), "a/b"));
  EXPECT_NE(f.signed_messages.back().find("/accounts/a%2Fb/credentials\n"), std::string::npos)
      << "credentials sign the escaped form";

  f.http->Answer(200, R"({"code":"123456","seconds_remaining":7})");
  auto code = f.client.Code(Bg(), "a/b");
  ASSERT_TRUE(code);
  EXPECT_EQ(code->code, "123456");
  EXPECT_EQ(f.http->Last().url, "https://svc.test/api/vantor/authenticator/accounts/a%2Fb/code");
}

TEST(RecordsTest, DurationsAreHeldToSaneBounds) {
  const struct {
    const char* name;
    const char* answer;
    int64_t expires_in, interval;
  } starts[] = {
      {"as given", R"({"expires_in":600,"interval":5})", 600, 5},
      {"huge", R"({"expires_in":9223372036854775807,"interval":9223372036854775807})",
       kMaxPairingSeconds, kMaxPollIntervalSeconds},
      {"negative", R"({"expires_in":-1,"interval":-9223372036854775808})", 0, 0},
  };
  for (const auto& row : starts) {
    DeviceStart start;
    ASSERT_TRUE(Decode(ParseJson(row.answer).value(), start)) << row.name;
    EXPECT_EQ(start.expires_in, row.expires_in) << row.name;
    EXPECT_EQ(start.interval, row.interval) << row.name;
  }
  const std::pair<const char*, int64_t> codes[] = {
      {R"({"seconds_remaining":29})", 29},
      {R"({"seconds_remaining":9223372036854775807})", kMaxCodeSeconds},
      {R"({"seconds_remaining":-5})", 0},
  };
  for (auto [answer, want] : codes) {
    Code code;
    ASSERT_TRUE(Decode(ParseJson(answer).value(), code)) << answer;
    EXPECT_EQ(code.seconds_remaining, want) << answer;
    VaultRecord v;
    ASSERT_TRUE(
        Decode(ParseJson(std::string(R"({"accounts":[{"code":)") + answer + "}]}").value(), v));
    EXPECT_EQ(v.accounts[0].code->seconds_remaining, want) << "inside the vault answer too";
  }
}

TEST(ClientTest, RequestBodies) {
  Fixture f;
  f.http->Answer(200, R"({"device_code":"d","user_code":"U","verification_url":"https://v",
                         "expires_in":600,"interval":5,"extra":true})");
  auto start = f.client.StartDevice(Bg(), "Windows · <PC&1>");
  ASSERT_TRUE(start);
  EXPECT_EQ(start->interval, 5);
  EXPECT_EQ(f.http->Last().body, R"({"name":"Windows · \u003cPC\u00261\u003e"})");

  f.http->Answer(200, R"({"token":"t0k"})");
  EXPECT_EQ(f.client.PollDevice(Bg(), "dc").value(), "t0k");
  EXPECT_EQ(f.http->Last().body, R"({"device_code":"dc"})");

  ASSERT_TRUE(f.client.ShareKeys(Bg(), "a/1", {{"u1", "AAA="}, {"u2", "BBB="}}));
  EXPECT_EQ(f.http->Last().url, "https://svc.test/api/vantor/authenticator/accounts/actions");
  EXPECT_EQ(f.http->Last().body,
            R"({"action":"share_keys","id":"a/1","keys":[{"user_id":"u1","wrapped_key":"AAA="},)"
            R"({"user_id":"u2","wrapped_key":"BBB="}]})");

  ASSERT_TRUE(f.client.GrantAction(Bg(), "a1",
                                   {.action = "set", .user_email = "b@x.com", .level = "login"}));
  EXPECT_EQ(f.http->Last().body, R"({"action":"set","user_email":"b@x.com","level":"login"})");
  ASSERT_TRUE(
      f.client.GrantAction(Bg(), "a1", {.action = "set", .team_id = "t1", .level = "code"}));
  EXPECT_EQ(f.http->Last().body, R"({"action":"set","team_id":"t1","level":"code"})");
}

TEST(ClientTest, AnswersThatFail) {
  struct Row {
    const char* name;
    int status;
    std::string body;
    int want_status;  // 0: not a service error
    const char* want_code;
    const char* want_text;
  } rows[] = {
      {"proof refused", 403, R"({"code":"PROOF_INVALID","message":"no"})", 403, "PROOF_INVALID",
       "api: 403 PROOF_INVALID"},
      {"html not found", 404, "<html><body>Not Found</body></html>", 404, "", "api: 404 "},
      {"redirect", 302, "", 302, "", "api: 302 "},
      {"code not a string", 400, R"({"code":7})", 400, "", "api: 400 "},
      {"unpaired", 401, R"({"code":"DEVICE_UNPAIRED"})", 401, "DEVICE_UNPAIRED",
       "api: 401 DEVICE_UNPAIRED"},
      {"empty 200", 200, "", 0, nullptr, nullptr},
      {"not json", 200, "<html>", 0, nullptr, nullptr},
      {"wrong shape", 200, R"({"accounts":{}})", 0, nullptr, nullptr},
      {"over 8 MiB", 200, R"({"accounts":[],"pad":")" + std::string(9 << 20, 'x') + "\"}", 0,
       nullptr, nullptr},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Fixture f;
    f.http->Answer(row.status, row.body);
    auto v = f.client.Vault(Bg());
    ASSERT_FALSE(v);
    const ServiceError* e = AsServiceError(v.error());
    if (row.want_status == 0) {
      EXPECT_EQ(e, nullptr) << v.error().Message();
      continue;
    }
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->status, row.want_status);
    EXPECT_EQ(e->code, row.want_code);
    EXPECT_EQ(v.error().Message(), row.want_text);
    EXPECT_TRUE(IsServiceError(Wrap(v.error(), "refresh"), row.want_status, row.want_code));
  }
}

TEST(ClientTest, EmptyOrNullAnswers) {
  Fixture f;
  f.http->Answer(200, "");
  EXPECT_TRUE(f.client.GrantAction(Bg(), "a1", {.action = "revoke", .grant_id = "g"}));
  f.http->Answer(200, "");
  EXPECT_TRUE(f.client.ShareKeys(Bg(), "a1", {}));
  f.http->Answer(200, "null");
  auto v = f.client.Vault(Bg());
  ASSERT_TRUE(v);
  EXPECT_TRUE(v->accounts.empty());
  EXPECT_FALSE(v->keys);
}

TEST(ClientTest, RecordsDecode) {
  Fixture f;
  f.http->Answer(200, R"({
    "accounts":[
      {"id":"a1","label":"Main","server":" RubinOT ","characters":["x"],"character_info":null,
       "access":"owner","has_secret":true,"code":{"code":"111111","next_code":"222222",
       "seconds_remaining":12},"grants":[{"id":"g","level":"login","team_id":"t","team_name":"T"}],
       "account_key":"AA==","unknown":[1,2]},
      {"id":"a2","characters":null,"character_info":[{"name":"Sir Hal","level":412,
       "vocation":"Elite Knight"}],"code":null,"key_pending":true}],
    "keys":{"kdf_salt":"c2FsdA==","kdf_iterations":600000,"wrapped_vault_key":"d","public_key":"p",
            "wrapped_private_key":"w","recovery_vault_key":"r"},
    "pending_keys":[{"account_id":"a1","user_id":"u2","public_key":"pk"}]})");
  auto v = f.client.Vault(Bg()).value();
  ASSERT_EQ(v.accounts.size(), 2u);
  EXPECT_EQ(v.accounts[0].server, " RubinOT ");
  EXPECT_FALSE(v.accounts[0].character_info) << "null stays null";
  EXPECT_EQ(v.accounts[0].characters, std::vector<std::string>{"x"});
  EXPECT_EQ(v.accounts[0].code->seconds_remaining, 12);
  EXPECT_EQ(v.accounts[0].grants[0].team_id, "t");
  ASSERT_TRUE(v.accounts[1].character_info);
  EXPECT_EQ((*v.accounts[1].character_info)[0].level, 412);
  EXPECT_FALSE(v.accounts[1].code);
  EXPECT_TRUE(v.accounts[1].key_pending);
  ASSERT_TRUE(v.keys);
  EXPECT_EQ(v.keys->kdf_iterations, 600000);
  EXPECT_EQ(v.keys->wrapped_private_key, "w");
  EXPECT_EQ(v.pending_keys[0].public_key, "pk");

  f.http->Answer(200, R"([{"id":"t1","name":"Time","my_role":"owner",
                          "members":[{"user_id":"u1","name":"Ana"}]}])");
  auto teams = f.client.Teams(Bg()).value();
  ASSERT_EQ(teams.size(), 1u);
  EXPECT_EQ(teams[0].members[0].name, "Ana");
  f.http->Answer(200, R"({"id":"t1"})");
  EXPECT_FALSE(f.client.Teams(Bg())) << "teams answer is an array";
}

TEST(ClientTest, SignerFailureStopsTheRequest) {
  Fixture f;
  f.client.SetSigner([](std::span<const uint8_t>) -> Result<std::vector<uint8_t>> {
    return Errorf("signing refused");
  });
  auto r = f.client.Credentials(Bg(), "a1");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "signing refused");
  EXPECT_TRUE(f.http->sent.empty());

  f.client.SetSigner(nullptr);  // after lock: POSTs go unsigned
  f.http->Answer(200, R"({"account_key":"AA=="})");
  ASSERT_TRUE(f.client.Credentials(Bg(), "a1"));
  EXPECT_FALSE(HeaderOf(f.http->Last(), "X-Vault-Proof"));
}

TEST(ClientTest, EmptyTokenDropsTheHeader) {
  Fixture f;
  f.client.SetToken("t");
  (void)f.client.Teams(Bg());
  EXPECT_TRUE(HeaderOf(f.http->Last(), "Authorization"));
  f.client.SetToken("");
  (void)f.client.Teams(Bg());
  EXPECT_FALSE(HeaderOf(f.http->Last(), "Authorization"));
}

TEST(ClientTest, TokenAndSignerReplacedWhileRequestsRun) {
  Fixture f;
  f.http->fallback = {200, R"({"account_key":"AA=="})", false};
  f.client.SetToken("token-0");
  std::atomic<bool> stop{false};
  std::thread changer([&] {
    for (int i = 0; !stop; ++i) {
      f.client.SetToken("token-" + std::to_string(i % 2));
      if (i % 2) {
        f.client.SetSigner(nullptr);
      } else {
        f.client.SetSigner([](std::span<const uint8_t>) -> Result<std::vector<uint8_t>> {
          return std::vector<uint8_t>{1};
        });
      }
    }
  });
  std::vector<std::thread> workers;
  for (int w = 0; w < 4; ++w) {
    workers.emplace_back([&] {
      for (int i = 0; i < 200; ++i) EXPECT_TRUE(f.client.Credentials(Bg(), "a1"));
    });
  }
  for (auto& w : workers) w.join();
  stop = true;
  changer.join();
  for (const auto& r : f.http->sent) {
    auto auth = HeaderOf(r, "Authorization");
    ASSERT_TRUE(auth);
    EXPECT_TRUE(*auth == "Bearer token-0" || *auth == "Bearer token-1") << *auth;
  }
}

}  // namespace
}  // namespace vantor::api
