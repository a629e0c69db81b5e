#include "channel.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstdlib>
#include <mutex>
#include <thread>

namespace fakewebview2 {
namespace {

std::mutex send_mu;
SOCKET sock = INVALID_SOCKET;

// One line from the socket, without its end; false at the end of the stream.
bool ReadLine(std::string& pending, std::string& line) {
  for (;;) {
    size_t end = pending.find('\n');
    if (end != std::string::npos) {
      line = pending.substr(0, end);
      pending.erase(0, end + 1);
      return true;
    }
    char buffer[65536];
    int got = recv(sock, buffer, sizeof buffer, 0);
    if (got <= 0) return false;
    pending.append(buffer, static_cast<size_t>(got));
  }
}

}  // namespace

Json Connect(std::function<void(Json)> command) {
  static Json settings = [&] {
    const char* where = std::getenv("FAKE_WEBVIEW2_CONTROL");
    if (where == nullptr) return Json::object();
    std::string address(where);
    size_t colon = address.rfind(':');
    if (colon == std::string::npos) return Json::object();
    WSADATA wsa;
    if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0) return Json::object();
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<u_short>(std::atoi(address.c_str() + colon + 1)));
    inet_pton(AF_INET, address.substr(0, colon).c_str(), &to.sin_addr);
    sock = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (sock == INVALID_SOCKET || connect(sock, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
      sock = INVALID_SOCKET;
      return Json::object();
    }
    Record({{"t", "hello"}, {"pid", GetCurrentProcessId()}});
    auto pending = std::make_shared<std::string>();
    std::string line;
    Json first = Json::object();
    if (ReadLine(*pending, line)) first = Json::parse(line, nullptr, false);
    if (first.is_discarded()) first = Json::object();
    std::thread([pending, command] {
      std::string l;
      while (ReadLine(*pending, l)) {
        Json c = Json::parse(l, nullptr, false);
        if (!c.is_discarded()) command(std::move(c));
      }
    }).detach();
    return first;
  }();
  return settings;
}

void Record(const Json& record) {
  std::lock_guard lock(send_mu);
  if (sock == INVALID_SOCKET) return;
  std::string line = record.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
  const char* p = line.data();
  size_t left = line.size();
  while (left > 0) {
    int sent = send(sock, p, static_cast<int>(left), 0);
    if (sent <= 0) return;
    p += sent;
    left -= static_cast<size_t>(sent);
  }
}

}  // namespace fakewebview2
