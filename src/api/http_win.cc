// Packages: none beyond the system (winhttp.dll, bound at run time from the
// system folder).
#include <windows.h>
#include <winhttp.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

#include "api/http.h"
#include "base/strings.h"
#include "base/utf.h"
#include "base/win_error.h"

namespace vantor::api {
namespace {

// Do's reading stopped at its limit (not a failure of Do).
const Error ErrTruncated = NewSentinel("answer longer than the limit");

// The WinHTTP procedures we use, bound by name once.
struct WinHttp {
  decltype(&::WinHttpOpen) Open;
  decltype(&::WinHttpConnect) Connect;
  decltype(&::WinHttpOpenRequest) OpenRequest;
  decltype(&::WinHttpSendRequest) SendRequest;
  decltype(&::WinHttpReceiveResponse) ReceiveResponse;
  decltype(&::WinHttpQueryHeaders) QueryHeaders;
  decltype(&::WinHttpReadData) ReadData;
  decltype(&::WinHttpCloseHandle) CloseHandle;
  decltype(&::WinHttpCrackUrl) CrackUrl;
  decltype(&::WinHttpSetOption) SetOption;
  decltype(&::WinHttpSetTimeouts) SetTimeouts;
  bool ok = false;
};

const WinHttp& Api() {
  static const WinHttp api = [] {
    WinHttp a{};
    auto bind = [](auto& slot, const char* name) {
      slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(
          SystemProc(L"winhttp.dll", name));
      return slot != nullptr;
    };
    a.ok = bind(a.Open, "WinHttpOpen") && bind(a.Connect, "WinHttpConnect") &&
           bind(a.OpenRequest, "WinHttpOpenRequest") && bind(a.SendRequest, "WinHttpSendRequest") &&
           bind(a.ReceiveResponse, "WinHttpReceiveResponse") &&
           bind(a.QueryHeaders, "WinHttpQueryHeaders") && bind(a.ReadData, "WinHttpReadData") &&
           bind(a.CloseHandle, "WinHttpCloseHandle") && bind(a.CrackUrl, "WinHttpCrackUrl") &&
           bind(a.SetOption, "WinHttpSetOption") && bind(a.SetTimeouts, "WinHttpSetTimeouts");
    return a;
  }();
  return api;
}

// Closes a WinHTTP handle on every path.
class Handle {
 public:
  explicit Handle(HINTERNET h = nullptr) : h_(h) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() { Reset(); }
  HINTERNET get() const { return h_; }
  explicit operator bool() const { return h_ != nullptr; }
  void Reset(HINTERNET h = nullptr) {
    if (h_ != nullptr) Api().CloseHandle(h_);
    h_ = h;
  }

 private:
  HINTERNET h_;
};

std::wstring Wide(std::string_view s) {
  std::u16string u = Utf8ToUtf16(s);
  return std::wstring(u.begin(), u.end());
}

class WinHttpClient final : public HttpClient {
 public:
  explicit WinHttpClient(HttpOptions options) : options_(std::move(options)) {}

  Result<HttpResponse> Do(const Context& ctx, const HttpRequest& req, size_t max_body) override {
    const WinHttp& w = Api();
    if (!w.ok) return WinError("binding winhttp.dll", ERROR_PROC_NOT_FOUND);
    if (!options_.extra_ca_file.empty()) {
      // Trusting one more CA needs our own chain check; until then the
      // Windows build trusts the system's CAs only, and says so.
      return Errorf("http: an extra CA file is not supported on Windows");
    }
    if (auto err = ctx.Err()) return *err;
    ASSIGN_OR_RETURN(auto ex, Open(w, req));
    ex->max_body = max_body;
    ex->response.emplace();

    // The exchange runs on a worker of its own that owns every handle. The
    // caller waits for it at most until the overall limit or the context ends;
    // then it closes the request handle (which makes a blocking WinHTTP call
    // fail at once) and returns without waiting for the worker to notice.
    std::thread([ex] {
      Result<HttpResponse> result = Collect(Api(), *ex);
      std::lock_guard lock(ex->mu);
      ex->result = std::move(result);
      ex->done = true;
      ex->cv.notify_all();
    }).detach();

    auto [limit, stop] = WithTimeout(ctx, options_.timeout);
    std::unique_lock lock(ex->mu);
    while (!ex->done && !limit.Done()) ex->cv.wait_for(lock, std::chrono::milliseconds(20));
    stop();
    if (!ex->done) {
      ex->aborted = true;
      ex->request.Reset();
      if (auto err = ctx.Err()) return *err;
      return Wrapf(ErrTimeout, "%s %s", req.method.c_str(), req.url.c_str());
    }
    if (!*ex->result) {
      return Wrapf(ex->result->error(), "%s %s", req.method.c_str(), req.url.c_str());
    }
    return std::move(*ex->result);
  }

  Result<void> Stream(const Context& ctx, const HttpRequest& req,
                      const HttpStream& stream) override {
    const WinHttp& w = Api();
    if (!w.ok) return WinError("binding winhttp.dll", ERROR_PROC_NOT_FOUND);
    if (!options_.extra_ca_file.empty()) {
      return Errorf("http: an extra CA file is not supported on Windows");
    }
    if (auto err = ctx.Err()) return *err;
    ASSIGN_OR_RETURN(auto ex, Open(w, req));

    // As in Do, the exchange runs on a worker that the caller never waits
    // for (closing a handle does not always wake a blocking WinHTTP call).
    // The worker queues what arrives, a few pieces at most; the caller hands
    // it on to `stream` on its own thread.
    std::thread([ex] {
      HttpStream queue{
          [ex](int status, int64_t length) -> Result<void> {
            std::lock_guard lock(ex->mu);
            ex->status = status;
            ex->length = length;
            ex->head_ready = true;
            ex->cv.notify_all();
            return Ok();
          },
          [ex](std::string_view piece) -> Result<void> {
            std::unique_lock lock(ex->mu);
            ex->cv.wait(lock, [&] { return ex->aborted || ex->pieces.size() < kQueuedPieces; });
            if (ex->aborted) return Errorf("cancelled");
            ex->pieces.emplace_back(piece);
            ex->cv.notify_all();
            return Ok();
          }};
      auto result = Perform(Api(), *ex, queue);
      std::lock_guard lock(ex->mu);
      ex->stream_result = std::move(result);
      ex->done = true;
      ex->cv.notify_all();
    }).detach();

    auto [limit, stop] = WithTimeout(ctx, options_.timeout);
    auto abort = [&](std::unique_lock<std::mutex>& lock) {
      if (!lock.owns_lock()) lock.lock();
      ex->aborted = true;
      ex->request.Reset();
      ex->cv.notify_all();
      lock.unlock();
      stop();
    };
    bool headed = false;
    std::unique_lock lock(ex->mu);
    for (;;) {
      if (!headed && ex->head_ready) {
        headed = true;
        int status = ex->status;
        int64_t length = ex->length;
        lock.unlock();
        if (auto r = stream.head(status, length); !r) {
          abort(lock);
          return r;
        }
        lock.lock();
        continue;
      }
      if (!ex->pieces.empty()) {
        std::string piece = std::move(ex->pieces.front());
        ex->pieces.pop_front();
        ex->cv.notify_all();
        lock.unlock();
        if (auto r = stream.body(piece); !r) {
          abort(lock);
          return r;
        }
        lock.lock();
        continue;
      }
      if (ex->done) break;
      if (limit.Done()) {
        abort(lock);
        if (auto err = ctx.Err()) return *err;
        return Wrapf(ErrTimeout, "%s %s", req.method.c_str(), req.url.c_str());
      }
      ex->cv.wait_for(lock, std::chrono::milliseconds(20));
    }
    auto result = std::move(*ex->stream_result);
    lock.unlock();
    stop();
    if (!result) return Wrapf(result.error(), "%s %s", req.method.c_str(), req.url.c_str());
    return Ok();
  }

 private:
  struct Exchange {
    std::mutex mu;
    std::condition_variable cv;
    bool done = false;
    bool aborted = false;
    std::optional<Result<HttpResponse>> result;
    Handle session, connection, request;
    std::wstring headers;
    std::string body;
    size_t max_body = 0;
    std::optional<HttpResponse> response;  // what Do collects
    // What Stream's worker has received and the caller not yet handed on.
    bool head_ready = false;
    int status = 0;
    int64_t length = -1;
    std::deque<std::string> pieces;
    std::optional<Result<void>> stream_result;
  };
  static constexpr size_t kQueuedPieces = 8;

  // The request's exchange: send, read the head, then hand the body on in
  // pieces. The request handle is read under the lock because another thread
  // may close it at any moment to abort the exchange.
  static Result<void> Perform(const WinHttp& w, Exchange& ex, const HttpStream& stream) {
    auto handle = [&]() -> HINTERNET {
      std::lock_guard lock(ex.mu);
      return ex.aborted ? nullptr : ex.request.get();
    };
    HINTERNET h = handle();
    if (h == nullptr) return Errorf("cancelled");
    if (!w.SendRequest(h, ex.headers.c_str(), static_cast<DWORD>(ex.headers.size()), ex.body.data(),
                       static_cast<DWORD>(ex.body.size()), static_cast<DWORD>(ex.body.size()), 0)) {
      return WinError("WinHttpSendRequest", GetLastError());
    }
    if ((h = handle()) == nullptr) return Errorf("cancelled");
    if (!w.ReceiveResponse(h, nullptr)) return WinError("WinHttpReceiveResponse", GetLastError());
    DWORD status = 0;
    DWORD size = sizeof status;
    if ((h = handle()) == nullptr) return Errorf("cancelled");
    if (!w.QueryHeaders(h, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                        WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX)) {
      return WinError("WinHttpQueryHeaders", GetLastError());
    }
    // The announced length as text: the numeric form is 32 bits wide.
    int64_t length = -1;
    wchar_t text[32];
    DWORD text_size = sizeof text;
    if (w.QueryHeaders(h, WINHTTP_QUERY_CONTENT_LENGTH, WINHTTP_HEADER_NAME_BY_INDEX, text,
                       &text_size, WINHTTP_NO_HEADER_INDEX)) {
      wchar_t* end = nullptr;
      long long n = wcstoll(text, &end, 10);
      if (end != text && *end == 0 && n >= 0) length = n;
    }
    bool headed = false;
    auto head = [&]() -> Result<void> {
      if (headed) return Ok();
      headed = true;
      return stream.head(static_cast<int>(status), length);
    };
    int64_t received = 0;
    char buf[65536];
    for (;;) {
      if ((h = handle()) == nullptr) return Errorf("cancelled");
      DWORD got = 0;
      if (!w.ReadData(h, buf, sizeof buf, &got)) return WinError("WinHttpReadData", GetLastError());
      if (got == 0) break;
      RETURN_IF_ERROR(head());
      received += got;
      RETURN_IF_ERROR(stream.body(std::string_view(buf, got)));
    }
    if (length >= 0 && received < length) {
      return Errorf("the connection closed after %lld of %lld bytes",
                    static_cast<long long>(received), static_cast<long long>(length));
    }
    return head();
  }

  // Collects the body up to the exchange's limit; one byte past it tells that
  // the answer goes on, and reading stops there.
  static Result<HttpResponse> Collect(const WinHttp& w, Exchange& ex) {
    HttpResponse& res = *ex.response;
    HttpStream collect{[&](int status, int64_t) -> Result<void> {
                         res.status = status;
                         return Ok();
                       },
                       [&](std::string_view piece) -> Result<void> {
                         size_t room = ex.max_body - res.body.size();
                         if (piece.size() > room) {
                           res.body.append(piece.substr(0, room));
                           res.truncated = true;
                           return ErrTruncated;
                         }
                         res.body.append(piece);
                         return Ok();
                       }};
    auto r = Perform(w, ex, collect);
    if (!r && !Is(r.error(), ErrTruncated)) return r.error();
    return std::move(res);
  }

  // The handles of one exchange, ready to send.
  Result<std::shared_ptr<Exchange>> Open(const WinHttp& w, const HttpRequest& req) {
    std::wstring url = Wide(req.url);
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof parts;
    parts.dwHostNameLength = parts.dwUrlPathLength = parts.dwExtraInfoLength = 1;
    parts.dwSchemeLength = 1;
    if (!w.CrackUrl(url.c_str(), 0, 0, &parts)) return WinError("WinHttpCrackUrl", GetLastError());
    if (parts.nScheme != INTERNET_SCHEME_HTTPS) {
      return Errorf("%s %s: only https is allowed", req.method.c_str(), req.url.c_str());
    }
    std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
    std::wstring path(parts.lpszUrlPath, parts.dwUrlPathLength);
    path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);

    auto ex = std::make_shared<Exchange>();
    ex->session.Reset(w.Open(L"", WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME,
                             WINHTTP_NO_PROXY_BYPASS, 0));
    if (!ex->session) {
      // Older systems lack the automatic proxy type.
      ex->session.Reset(w.Open(L"", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                               WINHTTP_NO_PROXY_BYPASS, 0));
    }
    if (!ex->session) return WinError("WinHttpOpen", GetLastError());
    int ms = static_cast<int>(options_.timeout.count());
    w.SetTimeouts(ex->session.get(), ms, ms, ms, ms);
    ex->connection.Reset(w.Connect(ex->session.get(), host.c_str(), parts.nPort, 0));
    if (!ex->connection) return WinError("WinHttpConnect", GetLastError());
    std::wstring method = Wide(req.method);
    ex->request.Reset(w.OpenRequest(ex->connection.get(), method.c_str(), path.c_str(), nullptr,
                                    WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                    WINHTTP_FLAG_SECURE));
    if (!ex->request) return WinError("WinHttpOpenRequest", GetLastError());
    DWORD no_redirects = WINHTTP_DISABLE_REDIRECTS;
    w.SetOption(ex->request.get(), WINHTTP_OPTION_DISABLE_FEATURE, &no_redirects,
                sizeof no_redirects);
    for (const auto& [name, value] : req.headers) ex->headers += Wide(name + ": " + value + "\r\n");
    ex->body = req.body;
    return ex;
  }

  HttpOptions options_;
};

}  // namespace

std::unique_ptr<HttpClient> NewHttpClient(const HttpOptions& options) {
  return std::make_unique<WinHttpClient>(options);
}

}  // namespace vantor::api
