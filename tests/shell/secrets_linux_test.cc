// After the vault is locked, no copy is left in this process of the vault
// password, nor of the e-mail and password of a credential opened while it was
// open: not in the heap, not in any thread's stack (workers' stacks stay
// mapped for reuse after they end), not in any other private writable
// mapping. The proof reads the process's memory from outside its own data
// structures, through /proc/self/mem.
//
// The secrets are made in a child process, which also builds the vault and
// seals the credential; this process only ever holds them masked, and unmasks
// a secret only into the buffer it hands to the code under test. The search
// compares against the masked form byte by byte, so the needle itself is never
// in memory.
#include <fcntl.h>
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>

#include "app/app.h"
#include "clients/clients.h"
#include "shell/bridge.h"
#include "shell/calls.h"
#include "shell/login_calls.h"
#include "support/call_fakes.h"
#include "support/fake_api.h"
#include "support/fake_client.h"
#include "support/plain_protector.h"
#include "support/substitute_login.h"
#include "support/temp_dir.h"
#include "support/test_crypto.h"
#include "typer/run.h"

namespace vantor::shell {
namespace {

using namespace std::chrono_literals;

constexpr uint8_t kMask = 0xA5;

// A secret held only masked.
struct Masked {
  std::vector<uint8_t> bytes;

  void AppendTo(std::string& out) const {
    for (uint8_t b : bytes) out.push_back(static_cast<char>(b ^ kMask));
  }
  bool Equals(std::string_view s) const {
    if (s.size() != bytes.size()) return false;
    for (size_t i = 0; i < s.size(); ++i) {
      if (static_cast<uint8_t>(s[i]) != (bytes[i] ^ kMask)) return false;
    }
    return true;
  }
  size_t size() const { return bytes.size(); }
};

Json MaskedJson(std::string_view secret) {
  Json out = Json::array();
  for (char c : secret) out.push_back(static_cast<uint8_t>(c) ^ kMask);
  return out;
}

Masked FromJson(const Json& j) {
  Masked m;
  for (const auto& b : j) m.bytes.push_back(b.get<uint8_t>());
  return m;
}

// Random letters and digits.
std::string RandomText(size_t n) {
  static constexpr char kAlphabet[] = "abcdefghijkmnopqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
  std::string out;
  for (uint8_t b : testing::RandomBytes(n)) out.push_back(kAlphabet[b % (sizeof kAlphabet - 1)]);
  return out;
}

// Runs in a child process: makes the three secrets, the vault that opens with
// the first and the credential sealed with the other two; returns them with
// the secrets masked.
Json MakeMaterialElsewhere(std::string_view password_tail = {}) {
  int fds[2];
  EXPECT_EQ(pipe(fds), 0);
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    // A short vault password and game password (kept inside a string object)
    // and a longer e-mail (kept in a buffer of its own).
    std::string vault_password = RandomText(11);
    // Lower case: a folded copy of it (a case-blind comparison's) is the
    // very same text, and found.
    std::string email = RandomText(14) + "@example.com";
    for (char& c : email) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string password = RandomText(13) + std::string(password_tail);
    const auto& rsa = testing::TestRsa();
    auto v = testing::MakeVault(vault_password, rsa.private_pkcs8);
    auto sealed = testing::SealCredentials(rsa.public_b64, email, password, "");
    Json out = Json::object();
    out["keys"] = {{"kdf_salt", v.keys.kdf_salt},
                   {"kdf_iterations", v.keys.kdf_iterations},
                   {"wrapped_vault_key", v.keys.wrapped_vault_key},
                   {"wrapped_private_key", v.keys.wrapped_private_key}};
    out["sealed"] = {{"email_ct", sealed.email_ct},
                     {"password_ct", sealed.password_ct},
                     {"account_key", sealed.account_key}};
    out["vault_password"] = MaskedJson(vault_password);
    out["email"] = MaskedJson(email);
    out["password"] = MaskedJson(password);
    std::string text = WriteJson(out);
    size_t done = 0;
    while (done < text.size()) {
      ssize_t n = write(fds[1], text.data() + done, text.size() - done);
      if (n <= 0) _exit(1);
      done += static_cast<size_t>(n);
    }
    _exit(0);
  }
  close(fds[1]);
  std::string text;
  char buf[4096];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;)
    text.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  return ParseJson(text).value_or(Json());
}

// The private writable mappings (heap, stacks, anonymous memory) that hold
// the secret, by name and address.
std::vector<std::string> WhereInMemory(const Masked& needle) {
  std::vector<std::string> found;
  int mem = ::open("/proc/self/mem", O_RDONLY);
  EXPECT_GE(mem, 0);
  std::ifstream maps("/proc/self/maps");
  std::vector<uint8_t> buf((1 << 20) + needle.size());
  const uint8_t first = needle.bytes[0] ^ kMask;
  for (std::string line; std::getline(maps, line);) {
    std::istringstream fields(line);
    std::string range, perms, offset, dev, inode, path;
    fields >> range >> perms >> offset >> dev >> inode;
    std::getline(fields >> std::ws, path);
    bool private_rw = perms.size() == 4 && perms[0] == 'r' && perms[1] == 'w' && perms[3] == 'p';
    bool ours = path.empty() || path == "[heap]" || path.starts_with("[stack");
    if (!private_rw || !ours) continue;
    uint64_t start = std::stoull(range.substr(0, range.find('-')), nullptr, 16);
    uint64_t end = std::stoull(range.substr(range.find('-') + 1), nullptr, 16);
    for (uint64_t at = start; at < end; at += 1 << 20) {
      size_t want = static_cast<size_t>(std::min<uint64_t>(end - at, buf.size()));
      ssize_t n = pread(mem, buf.data(), want, static_cast<off_t>(at));
      if (n < static_cast<ssize_t>(needle.size())) continue;
      for (size_t i = 0; i + needle.size() <= static_cast<size_t>(n); ++i) {
        if (buf[i] != first) continue;
        size_t k = 1;
        while (k < needle.size() && buf[i + k] == (needle.bytes[k] ^ kMask)) ++k;
        if (k == needle.size()) {
          std::ostringstream where;
          where << (path.empty() ? "anonymous" : path) << " at 0x" << std::hex << (at + i);
          found.push_back(where.str());
        }
      }
    }
  }
  close(mem);
  return found;
}

// Memory given back unwiped is caught the moment it is given back: freed
// blocks are soon reused, so a search after the fact misses most of them.
// While a watch is on, every block the program deletes is looked through for
// the watched secrets (masked, as everywhere here) before it goes.
struct FreedWatch {
  std::atomic<bool> on = false;
  const Masked* needles = nullptr;
  size_t count = 0;
  std::atomic<int> hits[8] = {};
};
FreedWatch freed_watch;

bool Holds(const uint8_t* p, size_t n, const Masked& needle) {
  if (needle.size() == 0 || n < needle.size()) return false;
  for (size_t i = 0; i + needle.size() <= n; ++i) {
    size_t k = 0;
    while (k < needle.size() && p[i + k] == (needle.bytes[k] ^ kMask)) ++k;
    if (k == needle.size()) return true;
  }
  return false;
}

void LookThrough(void* p) {
  if (p == nullptr || !freed_watch.on.load(std::memory_order_relaxed)) return;
  size_t n = malloc_usable_size(p);
  for (size_t i = 0; i < freed_watch.count; ++i) {
    if (Holds(static_cast<const uint8_t*>(p), n, freed_watch.needles[i])) ++freed_watch.hits[i];
  }
}

// Answers on the calling thread and keeps the scripts.
class InlineHost final : public WebviewHost {
 public:
  void Dispatch(std::function<void()> fn) override { fn(); }
  void Evaluate(const std::string& script) override {
    std::lock_guard lock(mu_);
    scripts_.push_back(script);
    cv_.notify_all();
  }
  std::string Wait(size_t n) {
    std::unique_lock lock(mu_);
    EXPECT_TRUE(cv_.wait_for(lock, 20s, [&] { return scripts_.size() >= n; }));
    return scripts_.size() >= n ? scripts_[n - 1] : "";
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::string> scripts_;
};

class CheckingRunner final : public typer::Runner {
 public:
  CheckingRunner(const Masked& email, const Masked& password)
      : email_(email), password_(password) {}
  Result<void> Run(const Context&, typer::Request request) override {
    typed = email_.Equals(request.email.str()) && password_.Equals(request.password.str());
    return Ok();
  }
  Result<typer::Spots> Calibrate(const Context&, const clients::Profile&, std::chrono::milliseconds,
                                 std::function<void(const std::string&)>) override {
    return typer::ErrNoClick;
  }
  std::atomic<bool> typed = false;

 private:
  const Masked& email_;
  const Masked& password_;
};

// The vault opened with the material's password, one login of its account
// through `runner`, then the vault locked again: through the bridge, as the
// page calls.
void UnlockLoginLock(const Json& material, const Masked& vault_password,
                     std::shared_ptr<typer::Runner> runner) {
  testing::TempDir dir;
  auto store = std::shared_ptr<store::Store>(
      store::Store::Open(dir / "settings.json", std::make_shared<testing::PlainProtector>())
          .value());
  ASSERT_TRUE(store->AcceptRisk());
  auto api = std::make_shared<testing::FakeAPI>();
  api::VaultRecord v;
  v.has_accounts = true;
  v.keys.emplace();
  v.keys->kdf_salt = material["keys"]["kdf_salt"].get<std::string>();
  v.keys->kdf_iterations = material["keys"]["kdf_iterations"].get<int64_t>();
  v.keys->wrapped_vault_key = material["keys"]["wrapped_vault_key"].get<std::string>();
  v.keys->wrapped_private_key = material["keys"]["wrapped_private_key"].get<std::string>();
  api::AccountRecord account;
  account.id = "a1";
  account.server = "Global";
  account.access = "owner";
  account.has_email = account.has_password = true;
  v.accounts.push_back(account);
  api->vault.Always(v);
  api::Sealed sealed;
  sealed.email_ct = material["sealed"]["email_ct"].get<std::string>();
  sealed.password_ct = material["sealed"]["password_ct"].get<std::string>();
  sealed.account_key = material["sealed"]["account_key"].get<std::string>();
  api->credentials.Always(sealed);
  std::shared_ptr<app::App> app = app::App::New(api, store, runner).value();

  InlineHost host;
  CallTable table;
  Tasks tasks;
  auto window = std::make_shared<testing::StillWindow>();
  AddGeneralCalls(table, {.app = app,
                          .window = window,
                          .open = [](const std::string&) { return Ok(); },
                          .copy = [](const std::string&) { return Ok(); },
                          .updates = testing::NoUpdates(),
                          .site = {.domain = "vantor.test"},
                          .tasks = &tasks,
                          .paired = [](const std::optional<Error>&) {}});
  AddLoginCalls(table, {.app = app, .window = window, .tasks = &tasks});
  Bridge bridge(host, std::move(table));

  // The page's unlock call, as the host hands it over.
  std::string message;
  message.reserve(128);
  message += R"({"id":1,"method":"unlock","args":[")";
  vault_password.AppendTo(message);
  message += R"("]})";
  bridge.OnMessage(std::move(message));
  ASSERT_EQ(host.Wait(1), R"(window.__reply(1, {"code":"","error":"","ok":true,"result":null}))");

  bridge.OnMessage(R"({"id":2,"method":"login","args":["a1",""]})");
  ASSERT_EQ(host.Wait(2), R"(window.__reply(2, {"code":"","error":"","ok":true,"result":null}))");

  bridge.OnMessage(R"({"id":3,"method":"lock","args":[]})");
  ASSERT_EQ(host.Wait(3), R"(window.__reply(3, {"code":"","error":"","ok":true,"result":null}))");
  EXPECT_FALSE(app->GetView().unlocked);
}

void ExpectNowhere(const char* name, const Masked& secret) {
  auto where = WhereInMemory(secret);
  std::string list;
  for (const auto& w : where) list += "\n  " + w;
  EXPECT_TRUE(where.empty()) << "the " << name << " is still in memory:" << list;
}

TEST(SecretsTest, NothingLeftInMemoryAfterLock) {
  // Before any thread exists: the child of a one-thread process is sound.
  Json material = MakeMaterialElsewhere();
  ASSERT_TRUE(material.is_object());
  const Masked vault_password = FromJson(material["vault_password"]);
  const Masked email = FromJson(material["email"]);
  const Masked password = FromJson(material["password"]);

  // The search finds a secret that is there.
  {
    std::string visible;
    visible.reserve(64);
    email.AppendTo(visible);
    EXPECT_FALSE(WhereInMemory(email).empty()) << "the search must see a plain copy";
    WipeString(visible);
  }

  auto runner = std::make_shared<CheckingRunner>(email, password);
  UnlockLoginLock(material, vault_password, runner);
  EXPECT_TRUE(runner->typed) << "the opened credential reached the login run";

  ExpectNowhere("vault password", vault_password);
  ExpectNowhere("e-mail", email);
  ExpectNowhere("password", password);
}

// Characters rare enough to be nowhere else in this process, each held
// masked: the password ends with them, and a copy of any one of them (a
// character typed from a copy of its own) is found on its own.
const Masked kRareCharacters[] = {
    {{0xF0 ^ kMask, 0x9D ^ kMask, 0x94 ^ kMask, 0x98 ^ kMask}},  // U+1D518
    {{0xEA ^ kMask, 0x99 ^ kMask, 0xAE ^ kMask}},                // U+A66E
};

// The same, with the login typed for real into the substitute client through
// the X11 desktop (run under with-x): a non-ASCII password, character by
// character, and a lower-case e-mail that a folded copy would match.
TEST(SecretsTest, NothingLeftAfterALoginTypedThroughTheX11Desktop) {
  std::string tail;
  for (const Masked& m : kRareCharacters) m.AppendTo(tail);
  Json material = MakeMaterialElsewhere(tail);
  WipeString(tail);
  ASSERT_TRUE(material.is_object());
  const Masked vault_password = FromJson(material["vault_password"]);
  const Masked email = FromJson(material["email"]);
  const Masked password = FromJson(material["password"]);

  testing::TempDir dir;
  testing::FakeClient client(dir, "client", {});
  auto system = desktop::OpenSystemDesktop();
  ASSERT_TRUE(system.has_value()) << system.error().Message();
  auto found = testing::WaitForWindow(*system->desktop, *clients::ForServer(""), 5s);
  ASSERT_NE(found, 0u);
  auto runner = std::make_shared<typer::Typer>(*system);
  const Masked watched[] = {email, password, kRareCharacters[0], kRareCharacters[1]};
  const char* names[] = {"e-mail", "password", "first rare character", "second rare character"};
  freed_watch.needles = watched;
  freed_watch.count = std::size(watched);
  freed_watch.on = true;
  UnlockLoginLock(material, vault_password, runner);
  freed_watch.on = false;
  for (size_t i = 0; i < std::size(watched); ++i) {
    EXPECT_EQ(freed_watch.hits[i], 0) << "the " << names[i] << " was in memory given back unwiped";
  }

  ExpectNowhere("vault password", vault_password);
  ExpectNowhere("e-mail", email);
  ExpectNowhere("password", password);
  for (const Masked& c : kRareCharacters) ExpectNowhere("password's rare character", c);

  // Only now, with the search done, is the client's record read: it holds
  // what was typed.
  Json rec = client.WaitFor([](const Json& j) { return !j["submitted"].is_null(); });
  EXPECT_TRUE(password.Equals(rec["submitted"]["password"].get<std::string>()));
}

}  // namespace
}  // namespace vantor::shell

// The program's deletes, looked through while a watch is on. The standard
// library's operator new takes its memory from malloc, so free gives it back;
// the compiler cannot see that pairing and would warn of a mismatch.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept {
  vantor::shell::LookThrough(p);
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  vantor::shell::LookThrough(p);
  std::free(p);
}
#pragma GCC diagnostic pop
