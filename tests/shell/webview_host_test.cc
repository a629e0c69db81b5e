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

// What the gate decides, step by step: each row is one navigation event and
// what the gate must say after it.
TEST(PageGateTest, OnlyOurOwnLoadGoesThrough) {
  enum Kind { kExpect, kStart, kCommit, kLost, kMessage };
  struct Step {
    const char* what;
    Kind kind;
    uint64_t navigation;
    const char* address;
    bool want;  // admitted, or the message taken
  };
  const Step steps[] = {
      {"a navigation before ours is refused", kStart, 1, "https://evil.example/", false},
      {"nothing is ours before our page", kMessage, 0, "about:blank", false},
      {"our load is marked", kExpect, 0, "", true},
      {"the first to start is ours, whatever its address", kStart, 2, "data:text/html,x", true},
      {"its redirect keeps its id", kStart, 2, "data:text/html,x", true},
      {"not ours before it is shown", kMessage, 0, "about:blank", false},
      {"shown", kCommit, 2, "about:blank", true},
      {"a message from our page", kMessage, 0, "about:blank", true},
      {"a message from another address", kMessage, 0, "https://evil.example/", false},
      {"a link to a site", kStart, 3, "https://evil.example/", false},
      {"a file", kStart, 4, "file:///C:/x.html", false},
      {"a script address", kStart, 5, "javascript:alert(1)", false},
      {"the same address as ours", kStart, 6, "about:blank", false},
      {"our page is still shown", kMessage, 0, "about:blank", true},
      {"a foreign document arrived anyway", kCommit, 7, "about:blank", false},
      {"its messages are refused", kMessage, 0, "about:blank", false},
      {"reloaded", kExpect, 0, "", true},
      {"the reload starts", kStart, 8, "data:text/html,x", true},
      {"and is shown", kCommit, 8, "about:blank", true},
      {"taken again", kMessage, 0, "about:blank", true},
      {"the renderer ended", kLost, 0, "", false},
      {"nothing from the error page", kMessage, 0, "about:blank", false},
      {"the old id no longer goes through", kStart, 8, "about:blank", false},
  };
  PageGate gate;
  for (const auto& s : steps) {
    bool got = true;
    switch (s.kind) {
      case kExpect:
        gate.ExpectOwnLoad();
        break;
      case kStart:
        got = gate.Admit(s.navigation);
        break;
      case kCommit:
        gate.Committed(s.navigation, s.address);
        got = gate.Showing();
        break;
      case kLost:
        gate.Lost();
        got = gate.Showing();
        break;
      case kMessage:
        got = gate.FromPage(s.address);
        break;
    }
    EXPECT_EQ(got, s.want) << s.what;
  }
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
