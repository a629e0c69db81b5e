// Packages: none beyond the system (winhttp.dll and crypt32.dll, bound at run
// time from the system folder). One file, longer than most: WinHTTP's
// asynchronous callbacks, the request they drive and the check of the
// service's certificate against our extra CA run on the same handles and
// locks, and splitting them would spread one state machine over files.
#include <windows.h>
// After windows.h, whose types they use.
#include <wincrypt.h>
#include <winhttp.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

#include "base/files.h"
#include "base/strings.h"
#include "base/utf.h"
#include "base/win32.h"
#include "http/http.h"

namespace vantor::http {
namespace {

// Do's reading stopped at its limit (not a failure of Do).
const vantor::Error ErrTruncated = NewSentinel("answer longer than the limit");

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
  decltype(&::WinHttpQueryOption) QueryOption;
  decltype(&::WinHttpSetStatusCallback) SetStatusCallback;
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
           bind(a.SetOption, "WinHttpSetOption") && bind(a.SetTimeouts, "WinHttpSetTimeouts") &&
           bind(a.QueryOption, "WinHttpQueryOption") &&
           bind(a.SetStatusCallback, "WinHttpSetStatusCallback");
    return a;
  }();
  return api;
}

// The certificate procedures the extra CA needs, bound by name once.
struct Crypt32 {
  decltype(&::CryptStringToBinaryA) StringToBinary;
  decltype(&::CertCreateCertificateContext) CreateContext;
  decltype(&::CertFreeCertificateContext) FreeContext;
  decltype(&::CertOpenStore) OpenStore;
  decltype(&::CertCloseStore) CloseStore;
  decltype(&::CertAddCertificateContextToStore) AddToStore;
  decltype(&::CertGetCertificateChain) GetChain;
  decltype(&::CertFreeCertificateChain) FreeChain;
  decltype(&::CertCompareCertificate) Compare;
  bool ok = false;
};

const Crypt32& Crypt() {
  static const Crypt32 api = [] {
    Crypt32 a{};
    auto bind = [](auto& slot, const char* name) {
      slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(
          SystemProc(L"crypt32.dll", name));
      return slot != nullptr;
    };
    a.ok = bind(a.StringToBinary, "CryptStringToBinaryA") &&
           bind(a.CreateContext, "CertCreateCertificateContext") &&
           bind(a.FreeContext, "CertFreeCertificateContext") &&
           bind(a.OpenStore, "CertOpenStore") && bind(a.CloseStore, "CertCloseStore") &&
           bind(a.AddToStore, "CertAddCertificateContextToStore") &&
           bind(a.GetChain, "CertGetCertificateChain") &&
           bind(a.FreeChain, "CertFreeCertificateChain") &&
           bind(a.Compare, "CertCompareCertificate");
    return a;
  }();
  return api;
}

struct CertFree {
  void operator()(const CERT_CONTEXT* c) const { Crypt().FreeContext(c); }
};
using CertPtr = std::unique_ptr<const CERT_CONTEXT, CertFree>;

// A server certificate is the server's when it chains to a CA the system
// trusts, or to the one extra CA this build was given (a development build's
// local stand-in). WinHTTP itself still checks the name, the dates and the
// usage; only "unknown CA" is left to this check.
class ExtraTrust {
 public:
  static Result<std::shared_ptr<const ExtraTrust>> Load(const std::string& pem_file) {
    const Crypt32& c = Crypt();
    if (!c.ok) return WinError("binding crypt32.dll", ERROR_PROC_NOT_FOUND);
    auto pem = ReadFile(pem_file);
    if (!pem) return Wrapf(pem.error(), "reading the extra CA %s", pem_file.c_str());
    DWORD size = 0;
    if (!c.StringToBinary(pem->data(), static_cast<DWORD>(pem->size()), CRYPT_STRING_BASE64HEADER,
                          nullptr, &size, nullptr, nullptr)) {
      return Errorf("the extra CA %s is not a PEM certificate", pem_file.c_str());
    }
    std::string der(size, '\0');
    if (!c.StringToBinary(pem->data(), static_cast<DWORD>(pem->size()), CRYPT_STRING_BASE64HEADER,
                          reinterpret_cast<BYTE*>(der.data()), &size, nullptr, nullptr)) {
      return Errorf("the extra CA %s is not a PEM certificate", pem_file.c_str());
    }
    auto trust = std::make_shared<ExtraTrust>();
    trust->ca_.reset(
        c.CreateContext(X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(der.data()), size));
    if (!trust->ca_) return WinError("CertCreateCertificateContext", GetLastError());
    return std::shared_ptr<const ExtraTrust>(std::move(trust));
  }

  // Whether the certificate the request's connection presented is trusted.
  Result<void> Check(const WinHttp& w, HINTERNET request) const {
    const Crypt32& c = Crypt();
    const CERT_CONTEXT* raw = nullptr;
    DWORD size = sizeof raw;
    if (!w.QueryOption(request, WINHTTP_OPTION_SERVER_CERT_CONTEXT, &raw, &size) ||
        raw == nullptr) {
      return WinError("reading the server's certificate", GetLastError());
    }
    CertPtr server(raw);
    // The extra CA goes in as an additional store: the chain may end there.
    HCERTSTORE store = c.OpenStore(CERT_STORE_PROV_MEMORY, 0, 0, 0, nullptr);
    if (store == nullptr) return WinError("CertOpenStore", GetLastError());
    struct StoreClose {
      HCERTSTORE s;
      ~StoreClose() { Crypt().CloseStore(s, 0); }
    } store_close{store};
    if (!c.AddToStore(store, ca_.get(), CERT_STORE_ADD_ALWAYS, nullptr)) {
      return WinError("CertAddCertificateContextToStore", GetLastError());
    }
    CERT_CHAIN_PARA para{};
    para.cbSize = sizeof para;
    const CERT_CHAIN_CONTEXT* chain = nullptr;
    if (!c.GetChain(nullptr, server.get(), nullptr, store, &para, 0, nullptr, &chain)) {
      return WinError("CertGetCertificateChain", GetLastError());
    }
    struct ChainFree {
      const CERT_CHAIN_CONTEXT* c;
      ~ChainFree() { Crypt().FreeChain(c); }
    } chain_free{chain};
    DWORD status = chain->TrustStatus.dwErrorStatus;
    if (status == CERT_TRUST_NO_ERROR) return Ok();  // the system's own trust
    if (status == CERT_TRUST_IS_UNTRUSTED_ROOT && chain->cChain > 0) {
      const CERT_SIMPLE_CHAIN* simple = chain->rgpChain[0];
      const CERT_CONTEXT* root = simple->rgpElement[simple->cElement - 1]->pCertContext;
      if (c.Compare(X509_ASN_ENCODING, root->pCertInfo, ca_->pCertInfo)) return Ok();
    }
    return Errorf("the server's certificate is not trusted (chain status 0x%lx)",
                  static_cast<unsigned long>(status));
  }

 private:
  CertPtr ca_;
};

// Closes a WinHTTP handle on every path.
class InternetHandle {
 public:
  explicit InternetHandle(HINTERNET h = nullptr) : h_(h) {}
  InternetHandle(const InternetHandle&) = delete;
  InternetHandle& operator=(const InternetHandle&) = delete;
  ~InternetHandle() { Reset(); }
  HINTERNET get() const { return h_; }
  explicit operator bool() const { return h_ != nullptr; }
  void Reset(HINTERNET h = nullptr) {
    if (h_ != nullptr) Api().CloseHandle(h_);
    h_ = h;
  }

 private:
  HINTERNET h_;
};

class WinHttpClient final : public HttpClient {
 public:
  explicit WinHttpClient(HttpOptions options) : options_(std::move(options)) {
    if (!options_.extra_ca_file.empty()) trust_ = ExtraTrust::Load(options_.extra_ca_file);
  }

  Result<HttpResponse> Do(const Context& ctx, const HttpRequest& req, size_t max_body) override {
    const WinHttp& w = Api();
    if (!w.ok) return WinError("binding winhttp.dll", ERROR_PROC_NOT_FOUND);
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
    InternetHandle session, connection, request;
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
    // The extra CA, when the build has one; then nothing is sent before the
    // server's certificate passed Check.
    std::shared_ptr<const ExtraTrust> trust;
    bool cert_checked = false;
    std::optional<vantor::Error> cert_error;
  };

  // WinHTTP reports here, among other things, that the connection is up and
  // the request is about to be sent: the moment to look at the certificate.
  // A certificate that fails closes the request, which stops the send on
  // Windows. Workaround (Wine): Wine's WinHTTP sends anyway, so Perform also
  // reads nothing of the answer once the certificate failed; that part can
  // go when Wine stops a request closed in this callback as Windows does.
  static void CALLBACK OnStatus(HINTERNET request, DWORD_PTR context, DWORD status, LPVOID, DWORD) {
    if (status != WINHTTP_CALLBACK_STATUS_SENDING_REQUEST || context == 0) return;
    auto& ex = *reinterpret_cast<Exchange*>(context);
    if (!ex.trust || ex.cert_checked) return;
    ex.cert_checked = true;
    if (auto r = ex.trust->Check(Api(), request); !r) {
      std::lock_guard lock(ex.mu);
      ex.cert_error = r.error();
      ex.aborted = true;
      ex.request.Reset();
    }
  }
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
    bool sent = w.SendRequest(h, ex.headers.c_str(), static_cast<DWORD>(ex.headers.size()),
                              ex.body.data(), static_cast<DWORD>(ex.body.size()),
                              static_cast<DWORD>(ex.body.size()), reinterpret_cast<DWORD_PTR>(&ex));
    DWORD send_error = GetLastError();
    {
      std::lock_guard lock(ex.mu);
      if (ex.cert_error) return *ex.cert_error;
    }
    if (!sent) return WinError("WinHttpSendRequest", send_error);
    if ((h = handle()) == nullptr) return Errorf("cancelled");
    if (ex.trust && !ex.cert_checked) {
      // No word from WinHTTP before the send: check now, and read nothing
      // from a server that is not trusted.
      ex.cert_checked = true;
      RETURN_IF_ERROR(ex.trust->Check(w, h));
    }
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

    if (trust_ && !*trust_) return trust_->error();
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
    if (trust_) {
      // The system does not know the extra CA: WinHTTP is told to let an
      // unknown root pass (names, dates and usage are still its to check),
      // and OnStatus decides on the chain before anything is sent.
      ex->trust = **trust_;
      DWORD flags = SECURITY_FLAG_IGNORE_UNKNOWN_CA;
      if (!w.SetOption(ex->request.get(), WINHTTP_OPTION_SECURITY_FLAGS, &flags, sizeof flags)) {
        return WinError("WinHttpSetOption(SECURITY_FLAGS)", GetLastError());
      }
      if (w.SetStatusCallback(ex->request.get(), OnStatus, WINHTTP_CALLBACK_FLAG_SEND_REQUEST, 0) ==
          WINHTTP_INVALID_STATUS_CALLBACK) {
        return WinError("WinHttpSetStatusCallback", GetLastError());
      }
    }
    for (const auto& [name, value] : req.headers) ex->headers += Wide(name + ": " + value + "\r\n");
    ex->body = req.body;
    return ex;
  }

  HttpOptions options_;
  // Loaded once with the client; its failure fails every request.
  std::optional<Result<std::shared_ptr<const ExtraTrust>>> trust_;
};

}  // namespace

std::unique_ptr<HttpClient> NewHttpClient(const HttpOptions& options) {
  return std::make_unique<WinHttpClient>(options);
}

}  // namespace vantor::http
