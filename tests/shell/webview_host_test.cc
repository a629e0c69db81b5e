#include "shell/webview_host.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace vantor::shell {
namespace {

TEST(BindScriptTest, DefinesTheFunctionInTheTopDocumentOnly) {
  auto script = BindScript("__call", "window.chrome.webview.postMessage");
  ASSERT_TRUE(script) << script.error().Message();
  EXPECT_EQ(*script,
            "if (window.top === window) { window.__call = function (id, method, args) { "
            "window.chrome.webview.postMessage(JSON.stringify({id: id, method: method, args: "
            "args})); }; }");
}

TEST(BindScriptTest, RefusesNamesThatWouldChangeTheScript) {
  struct Row {
    const char* name;
    bool ok;
  } rows[] = {
      {"__call", true}, {"call2", true},         {"", false},    {"2call", false},
      {"a.b", false},   {"x=alert(1);y", false}, {"a b", false}, {"ção", false},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(BindableName(row.name), row.ok) << row.name;
    EXPECT_EQ(BindScript(row.name, "post").has_value(), row.ok) << row.name;
  }
}

TEST(DispatchQueueTest, RunsInOrderAndWakesOncePerBatch) {
  int wakes = 0;
  DispatchQueue queue([&] { return ++wakes, true; });
  std::vector<int> ran;
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(queue.Push([&ran, i] { ran.push_back(i); }));
  EXPECT_EQ(wakes, 1);
  queue.RunQueued();
  EXPECT_EQ(ran, (std::vector<int>{0, 1, 2}));
  // A function may dispatch again; that is the next batch, with its own
  // wake-up.
  EXPECT_TRUE(queue.Push([&] { queue.Push([&ran] { ran.push_back(9); }); }));
  queue.RunQueued();
  EXPECT_EQ(wakes, 3);
  queue.RunQueued();
  EXPECT_EQ(ran.back(), 9);
}

TEST(DispatchQueueTest, AWakeUpThatCouldNotBePostedIsTriedAgain) {
  bool can_post = false;
  int wakes = 0;
  DispatchQueue queue([&] { return ++wakes, can_post; });
  queue.Push([] {});
  can_post = true;
  queue.Push([] {});
  EXPECT_EQ(wakes, 2);
  queue.Push([] {});
  EXPECT_EQ(wakes, 2);
}

TEST(DispatchQueueTest, ClosedDropsWhatWaitsAndWhatComes) {
  DispatchQueue queue([] { return true; });
  bool ran = false;
  auto token = std::make_shared<int>(0);
  queue.Push([&ran, token] { ran = true; });
  queue.Close();
  EXPECT_EQ(token.use_count(), 1) << "the dropped function was destroyed";
  EXPECT_FALSE(queue.Push([&ran] { ran = true; }));
  queue.RunQueued();
  EXPECT_FALSE(ran);
  EXPECT_TRUE(queue.Closed());
}

TEST(DispatchQueueTest, PushesFromManyThreadsAllRun) {
  std::atomic<int> wakes = 0;
  DispatchQueue queue([&] { return ++wakes, true; });
  std::atomic<int> ran = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 1000; ++i) queue.Push([&ran] { ++ran; });
    });
  }
  while (ran < 4000) queue.RunQueued();
  for (auto& t : threads) t.join();
  queue.RunQueued();
  EXPECT_EQ(ran, 4000);
}

// What the rule lets through, on both hosts' origins: only our page's own
// address, whatever comes first and whatever load the host started.
TEST(PageRuleTest, OnlyOurPagesAddress) {
  struct Row {
    const char* origin;
    const char* uri;
    bool page;         // navigations to it go through, its messages are taken
    const char* path;  // its path at our origin; null: not at our origin
  } rows[] = {
      {"https://app.localhost", "https://app.localhost/", true, "/"},
      {"https://app.localhost", "https://app.localhost/#top", true, "/"},
      {"https://app.localhost", "https://app.localhost", false, "/"},
      {"https://app.localhost", "https://app.localhost/?x=1", false, "/"},
      {"https://app.localhost", "https://app.localhost/hunt.js", false, "/hunt.js"},
      {"https://app.localhost", "https://app.localhost/fonts/sans.woff2?v#f", false,
       "/fonts/sans.woff2"},
      {"https://app.localhost", "https://app.localhost/x.html", false, "/x.html"},
      {"https://app.localhost", "https://app.localhost.evil.example/", false, nullptr},
      {"https://app.localhost", "https://app.localhost@evil.example/", false, nullptr},
      {"https://app.localhost", "https://app.localhost:8443/", false, nullptr},
      {"https://app.localhost", "http://app.localhost/", false, nullptr},
      {"https://app.localhost", "https://evil.example/", false, nullptr},
      {"https://app.localhost", "about:blank", false, nullptr},
      {"https://app.localhost", "data:text/html,x", false, nullptr},
      {"https://app.localhost", "", false, nullptr},
      {"vantor://app", "vantor://app/", true, "/"},
      {"vantor://app", "vantor://app/hunt.js", false, "/hunt.js"},
      {"vantor://app", "vantor://application/", false, nullptr},
      {"vantor://app", "vantor://other/", false, nullptr},
      {"vantor://app", "file:///etc/passwd", false, nullptr},
      {"vantor://app", "javascript:alert(1)", false, nullptr},
  };
  for (const auto& row : rows) {
    PageRule rule(row.origin);
    EXPECT_EQ(rule.Address(), std::string(row.origin) + "/");
    EXPECT_EQ(rule.IsPage(row.uri), row.page) << row.uri;
    EXPECT_EQ(rule.Navigation(row.uri), row.page) << row.uri;
    EXPECT_EQ(rule.Message(row.uri), row.page) << row.uri;
    auto path = rule.PathAt(row.uri);
    EXPECT_EQ(path.has_value(), row.path != nullptr) << row.uri;
    if (path && row.path != nullptr) {
      EXPECT_EQ(*path, row.path) << row.uri;
    }
    // Every refusal is counted.
    EXPECT_EQ(rule.Counts().navigations, row.page ? 0 : 1) << row.uri;
    EXPECT_EQ(rule.Counts().messages, row.page ? 0 : 1) << row.uri;
  }
}

TEST(PageRuleTest, OurPageIsBroughtBackAFewTimesInARow) {
  PageRule rule("https://app.localhost");
  for (int i = 0; i < PageRule::kReloadTries; ++i) EXPECT_TRUE(rule.Reload()) << i;
  EXPECT_FALSE(rule.Reload()) << "it never showed: the window gives up";
  rule.Shown();
  EXPECT_TRUE(rule.Reload()) << "shown again: the tries count anew";
}

TEST(ServedPageTest, FilesByPathAndTheirHeaders) {
  ServedPage page{{{"/", "text/html; charset=utf-8", "<p>"}, {"/a.js", "text/javascript", "1"}},
                  "default-src 'none'"};
  ASSERT_NE(page.Find("/a.js"), nullptr);
  EXPECT_EQ(page.Find("/a.js")->body, "1");
  EXPECT_EQ(page.Find("/b.js"), nullptr);
  EXPECT_EQ(page.Find("a.js"), nullptr);
  using Headers = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(ResponseHeaders(page.Find("/"), page.policy),
            (Headers{{"Content-Type", "text/html; charset=utf-8"},
                     {"X-Content-Type-Options", "nosniff"},
                     {"Cache-Control", "no-store"},
                     {"Content-Security-Policy", "default-src 'none'"}}));
  EXPECT_EQ(ResponseHeaders(nullptr, page.policy)[0],
            (std::pair<std::string, std::string>{"Content-Type", "text/plain; charset=utf-8"}))
      << "a file not found is plain text";
}

// A page that stopped answering, step by step: what the watch tells the host.
TEST(HangWatchTest, ReloadsOnlyAHangThatOutlastsTheLimit) {
  HangWatch watch;
  EXPECT_EQ(watch.Loaded(), "") << "nothing to tell before any reload";
  uint64_t first = watch.Stopped();
  EXPECT_NE(first, 0u);
  EXPECT_EQ(watch.Stopped(), 0u) << "the runtime says it again: already timed";
  watch.Answered(first);
  EXPECT_FALSE(watch.Overdue(first)) << "it answered in time";
  EXPECT_EQ(watch.Loaded(), "");

  uint64_t second = watch.Stopped();
  EXPECT_NE(second, first);
  watch.Answered(first);  // a late answer to the earlier hang's probe
  EXPECT_TRUE(watch.Timing());
  EXPECT_TRUE(watch.Overdue(second));
  EXPECT_FALSE(watch.Overdue(second)) << "reloaded once";
  EXPECT_EQ(watch.Loaded(),
            "window.__reloaded && window.__reloaded(\"A tela travou e foi recarregada.\")");
  EXPECT_EQ(watch.Loaded(), "") << "told once";

  uint64_t third = watch.Stopped();
  watch.Answered();  // the renderer ended: whichever hang it was is over
  EXPECT_FALSE(watch.Overdue(third));
}

TEST(PageMessagesTest, HandsOverThenWipes) {
  PageMessages messages;
  std::string message = "{\"method\":\"unlock\",\"args\":[\"hunter2\"]}";
  const char* buffer = message.data();
  size_t size = message.size();
  std::string seen;
  messages.Bind([&](std::string_view m) { seen.assign(m); });
  messages.Deliver(message);
  EXPECT_EQ(seen, "{\"method\":\"unlock\",\"args\":[\"hunter2\"]}");
  EXPECT_TRUE(message.empty());
  // The buffer is still the string's (emptied, not freed): nothing of the
  // text is left in it.
  EXPECT_EQ(std::string(buffer, size).find("hunter2"), std::string::npos);
}

TEST(PageMessagesTest, UnboundStillWipes) {
  PageMessages messages;
  EXPECT_FALSE(messages.Bound());
  std::string message = "{\"args\":[\"hunter2\"]}";
  messages.Deliver(message);
  EXPECT_TRUE(message.empty());
}

}  // namespace
}  // namespace vantor::shell
