// Packages: libcurl4-openssl-dev.
#include <curl/curl.h>

#include <algorithm>
#include <mutex>
#include <optional>
#include <vector>

#include "base/strings.h"
#include "http/http.h"

namespace vantor::http {
namespace {

// A collecting transfer stopped at its limit (not a failure of Do).
const vantor::Error ErrTruncated = NewSentinel("answer longer than the limit");

struct EasyFree {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistFree {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// What one transfer's callbacks share. A transfer either collects the body up
// to a limit (Do) or hands it on piece by piece (Stream).
struct CurlTransfer {
  const Context* ctx;
  CURL* easy;
  // Collecting.
  size_t max_body = 0;
  HttpResponse response;
  // Streaming.
  const HttpStream* stream = nullptr;
  bool headed = false;
  std::optional<vantor::Error> stream_error;
};

size_t OnBody(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<CurlTransfer*>(user);
  size_t n = size * count;
  size_t room = t->max_body - t->response.body.size();
  if (n > room) {
    // Keep what fits and stop reading: returning short makes curl stop.
    t->response.body.append(data, room);
    t->response.truncated = true;
    return room;
  }
  t->response.body.append(data, n);
  return n;
}

// The status and announced length, once, before the first piece of the body.
Result<void> Head(CurlTransfer& t) {
  if (t.headed) return Ok();
  t.headed = true;
  long status = 0;
  curl_off_t length = -1;
  curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_getinfo(t.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  return t.stream->head(static_cast<int>(status), length < 0 ? -1 : static_cast<int64_t>(length));
}

size_t OnStreamBody(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<CurlTransfer*>(user);
  size_t n = size * count;
  auto r = Head(*t);
  if (r) r = t->stream->body(std::string_view(data, n));
  if (!r) {
    // Returning short makes curl stop with a write error; ours is kept.
    t->stream_error = r.error();
    return n == 0 ? CURL_WRITEFUNC_ERROR : 0;
  }
  return n;
}

int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* t = static_cast<CurlTransfer*>(user);
  return t->ctx->Done() ? 1 : 0;
}

class CurlClient final : public HttpClient {
 public:
  explicit CurlClient(HttpOptions options) : options_(std::move(options)) {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  }

  Result<HttpResponse> Do(const Context& ctx, const HttpRequest& req, size_t max_body) override {
    CurlTransfer t{&ctx, nullptr};
    t.max_body = max_body;
    auto r = Perform(ctx, req, t, OnBody);
    if (!r && !(t.response.truncated && Is(r.error(), ErrTruncated))) return r.error();
    return std::move(t.response);
  }

  Result<void> Stream(const Context& ctx, const HttpRequest& req,
                      const HttpStream& stream) override {
    CurlTransfer t{&ctx, nullptr};
    t.stream = &stream;
    return Perform(ctx, req, t, OnStreamBody);
  }

 private:
  // Runs one request with `write` taking the body. A collecting transfer
  // that stopped at its limit ends with ErrTruncated.
  Result<void> Perform(const Context& ctx, const HttpRequest& req, CurlTransfer& t,
                       curl_write_callback write) {
    if (auto err = ctx.Err()) return *err;
    std::unique_ptr<CURL, EasyFree> easy = Take();
    if (!easy) return Errorf("http: cannot start a transfer");
    CURL* c = easy.get();
    t.easy = c;

    auto timeout = options_.timeout;
    bool deadline_binds = false;  // the caller's deadline comes before our own limit
    if (auto deadline = ctx.Deadline()) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          *deadline - std::chrono::steady_clock::now());
      if (left < timeout) {
        timeout = std::max(left, std::chrono::milliseconds(1));
        deadline_binds = true;
      }
    }

    std::unique_ptr<curl_slist, SlistFree> headers;
    for (const auto& [name, value] : req.headers) {
      std::string line = name + ": " + value;
      headers.reset(curl_slist_append(headers.release(), line.c_str()));
    }
    // No "Expect: 100-continue" round trip before bodies.
    headers.reset(curl_slist_append(headers.release(), "Expect:"));

    curl_easy_setopt(c, CURLOPT_URL, req.url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, write);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, OnProgress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);
    curl_easy_setopt(c, CURLOPT_NOPROXY, "localhost,127.0.0.1,::1");
    if (!options_.extra_ca_file.empty()) {
      // The extra CA file, plus the system's hashed CA folder.
      curl_easy_setopt(c, CURLOPT_CAINFO, options_.extra_ca_file.c_str());
      curl_easy_setopt(c, CURLOPT_CAPATH, "/etc/ssl/certs");
    }
    if (req.method == "GET") {
      curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    } else {
      curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, req.method.c_str());
      curl_easy_setopt(c, CURLOPT_POSTFIELDS, req.body.data());
      curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(req.body.size()));
    }

    CURLcode rc = curl_easy_perform(c);
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    if (rc == CURLE_OK && t.stream != nullptr) {
      // An empty body never reached the write callback; the head goes now,
      // while the handle is still ours.
      if (auto r = Head(t); !r) t.stream_error = r.error();
    }
    Give(std::move(easy));
    t.easy = nullptr;
    t.response.status = static_cast<int>(status);
    if (t.stream_error) return *t.stream_error;
    if (rc == CURLE_WRITE_ERROR && t.response.truncated) return ErrTruncated;
    if (rc == CURLE_ABORTED_BY_CALLBACK) {
      if (auto err = ctx.Err()) return *err;
    }
    if (rc == CURLE_OPERATION_TIMEDOUT) {
      if (auto err = ctx.Err()) return *err;
      if (deadline_binds) return ErrDeadlineExceeded;
      return Wrapf(ErrTimeout, "%s %s", req.method.c_str(), req.url.c_str());
    }
    if (rc != CURLE_OK) {
      return Errorf("%s %s: %s", req.method.c_str(), req.url.c_str(), curl_easy_strerror(rc));
    }
    return Ok();
  }

  // Handles are kept between requests: each one keeps its open connection and
  // TLS session, so a request to the service rarely pays for a handshake.
  std::unique_ptr<CURL, EasyFree> Take() {
    {
      std::lock_guard lock(mu_);
      if (!idle_.empty()) {
        auto easy = std::move(idle_.back());
        idle_.pop_back();
        curl_easy_reset(easy.get());  // options go, connections stay
        return easy;
      }
    }
    return std::unique_ptr<CURL, EasyFree>(curl_easy_init());
  }
  void Give(std::unique_ptr<CURL, EasyFree> easy) {
    std::lock_guard lock(mu_);
    if (idle_.size() < kMaxIdle) idle_.push_back(std::move(easy));
  }

  static constexpr size_t kMaxIdle = 4;
  HttpOptions options_;
  std::mutex mu_;
  std::vector<std::unique_ptr<CURL, EasyFree>> idle_;
};

}  // namespace

std::unique_ptr<HttpClient> NewHttpClient(const HttpOptions& options) {
  return std::make_unique<CurlClient>(options);
}

}  // namespace vantor::http
