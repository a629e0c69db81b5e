// The platform transport's limits, against a loopback listener that accepts
// connections and never says a word (so the TLS handshake hangs).
#include "http/http.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
using Socket = SOCKET;
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
using Socket = int;
#define closesocket close
#endif

#include <thread>

namespace vantor::http {
namespace {

using namespace std::chrono_literals;

class SilentServer {
 public:
  SilentServer() {
#ifdef _WIN32
    WSADATA wsa;
    WSAStartup(MAKEWORD(2, 2), &wsa);
#endif
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    listen(fd_, 16);
    socklen_t len = sizeof addr;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
  }
  ~SilentServer() { closesocket(fd_); }
  std::string Url() const { return "https://127.0.0.1:" + std::to_string(port_) + "/x"; }

 private:
  Socket fd_;
  int port_ = 0;
};

HttpRequest Get(const std::string& url) { return {"GET", url, {}, ""}; }

TEST(HttpTest, OverallLimit) {
  SilentServer server;
  auto http = NewHttpClient({.timeout = 700ms});
  auto start = std::chrono::steady_clock::now();
  auto r = http->Do(Context::Background(), Get(server.Url()), 1024);
  ASSERT_FALSE(r);
  EXPECT_TRUE(Is(r.error(), ErrTimeout)) << r.error().Message();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

TEST(HttpTest, CancelAndDeadline) {
  SilentServer server;
  auto http = NewHttpClient({.timeout = 20s});
  auto [ctx, cancel] = WithCancel(Context::Background());
  std::thread canceller([cancel = cancel] {
    std::this_thread::sleep_for(300ms);
    cancel();
  });
  auto r = http->Do(ctx, Get(server.Url()), 1024);
  canceller.join();
  ASSERT_FALSE(r);
  EXPECT_TRUE(Is(r.error(), ErrCanceled)) << r.error().Message();

  auto [short_ctx, unused] = WithTimeout(Context::Background(), 400ms);
  r = http->Do(short_ctx, Get(server.Url()), 1024);
  ASSERT_FALSE(r);
  EXPECT_TRUE(Is(r.error(), ErrDeadlineExceeded)) << r.error().Message();

  auto done = WithCancel(Context::Background());
  done.cancel();
  r = http->Do(done.ctx, Get(server.Url()), 1024);
  ASSERT_FALSE(r);
  EXPECT_TRUE(Is(r.error(), ErrCanceled)) << "nothing starts on a cancelled context";
}

TEST(HttpTest, StreamLimitAndCancel) {
  SilentServer server;
  int calls = 0;
  HttpStream stream{[&](int, int64_t) -> Result<void> {
                      ++calls;
                      return Ok();
                    },
                    [&](std::string_view) -> Result<void> {
                      ++calls;
                      return Ok();
                    }};
  auto http = NewHttpClient({.timeout = 700ms});
  auto start = std::chrono::steady_clock::now();
  auto r = http->Stream(Context::Background(), Get(server.Url()), stream);
  ASSERT_FALSE(r);
  EXPECT_TRUE(Is(r.error(), ErrTimeout)) << r.error().Message();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);

  auto [ctx, cancel] = WithCancel(Context::Background());
  std::thread canceller([cancel = cancel] {
    std::this_thread::sleep_for(300ms);
    cancel();
  });
  r = NewHttpClient({.timeout = 20s})->Stream(ctx, Get(server.Url()), stream);
  canceller.join();
  ASSERT_FALSE(r);
  EXPECT_TRUE(Is(r.error(), ErrCanceled)) << r.error().Message();
  EXPECT_EQ(calls, 0) << "nothing arrived, so nothing was handed on";
}

TEST(HttpTest, OnlyHttps) {
  auto http = NewHttpClient({.timeout = 2s});
  auto r = http->Do(Context::Background(), Get("http://127.0.0.1:9/x"), 1024);
  EXPECT_FALSE(r);
}

}  // namespace
}  // namespace vantor::http
